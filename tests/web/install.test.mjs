// Installing the page: in a normal (persistent) profile Chromium finds it installable, its manifest
// standalone, with PNG icons of the sizes it names and a file handler for .kva; the service worker
// keeps the manifest and the icons; a file handed to the page at launch opens as a dropped one
// would, and is refused while a save runs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {after, before, test} from 'node:test';
import {chromium} from 'playwright-core';
import {controlled, english, env, expected, gridRows, openArchives, pickerSeam, region, scratch, serve, shownRow, until, waitForArchives, watchPage} from './harness.mjs';

// The one seam of launches: a stand-in launch queue that keeps the page's consumer, so that the
// test can hand it files as the system would.
const launchSeam = () => {
  const consumers = [];
  Object.defineProperty(window, '__miruwavConsumers', {value: consumers});
  Object.defineProperty(window, 'launchQueue', {value: {setConsumer(consumer) { consumers.push(consumer); }}});
};

const made = {};
before(async () => {
  made.table = expected('table');
  made.many = expected('many');
  made.server = await serve();
  // Chromium calls every fresh Playwright context incognito, which is never installable.
  made.context = await chromium.launchPersistentContext(scratch('profile'), {executablePath: env.chromium, headless: true});
  await made.context.addInitScript(pickerSeam);
  await made.context.addInitScript(launchSeam);
});
after(async () => {
  await made.context?.close();
  made.server?.close();
});

async function openPage() {
  const page = await made.context.newPage();
  const problems = watchPage(page);
  await page.goto(`${made.server.origin}/`);
  await controlled(page);
  return {page, problems};
}

// The width and height of a PNG's header, or null for anything that is not a PNG.
function pngSize(bytes) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (bytes.length < 24 || !bytes.subarray(0, 8).equals(signature) || bytes.toString('latin1', 12, 16) !== 'IHDR') return null;
  return `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`;
}

// Writes `bytes` as `name` into the origin's private file system and hands its handle to the
// page's launch consumer, as a launch with that file does.
async function launchWith(page, name, bytes) {
  await until('the page to take a launch consumer', () => page.evaluate(() => window.__miruwavConsumers.length === 1));
  await page.evaluate(async ({name, bytes}) => {
    const root = await navigator.storage.getDirectory();
    const handle = await root.getFileHandle(name, {create: true});
    const writable = await handle.createWritable();
    await writable.write(new Uint8Array(bytes));
    await writable.close();
    window.__miruwavConsumers[0]({files: [handle]});
  }, {name, bytes: [...bytes]});
}

test('Chromium finds the page installable: standalone, PNG icons of their sizes, .kva handled', async () => {
  const {page, problems} = await openPage();
  const cdp = await made.context.newCDPSession(page);
  assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, [], 'installability errors');
  const answer = await cdp.send('Page.getAppManifest');
  assert.equal(answer.url, `${made.server.origin}/manifest.webmanifest`, 'the manifest the page links');
  assert.deepEqual(answer.errors, [], 'the manifest\'s errors');
  const manifest = JSON.parse(answer.data);
  assert.equal(manifest.display, 'standalone');
  assert.equal(new URL(manifest.start_url, answer.url).href, `${made.server.origin}/`, 'start_url');
  assert.equal(new URL(manifest.scope, answer.url).href, `${made.server.origin}/`, 'scope');
  assert.deepEqual(manifest.file_handlers.map((handler) => Object.values(handler.accept).flat()), [['.kva']],
                   'one file handler, for .kva');
  assert.equal(new URL(manifest.file_handlers[0].action, answer.url).href, `${made.server.origin}/`, 'the handler opens the page');
  // Chromium's own reading of the manifest, where this version gives it.
  if (answer.manifest?.fileHandlers) {
    assert.deepEqual(answer.manifest.fileHandlers.flatMap((handler) => handler.accepts.flatMap((accept) => accept.accepts)),
                     ['.kva'], 'the file handlers as Chromium reads them');
  }
  const icons = {};
  for (const icon of manifest.icons) {
    const response = await fetch(new URL(icon.src, answer.url));
    assert.equal(response.status, 200, icon.src);
    assert.equal(response.headers.get('content-type'), 'image/png', `${icon.src}'s type`);
    const size = pngSize(Buffer.from(await response.arrayBuffer()));
    assert.equal(size, icon.sizes, `${icon.src}: the PNG's own size against the manifest's`);
    icons[`${icon.purpose ?? 'any'} ${size}`] = icon.src;
  }
  assert.deepEqual(Object.keys(icons).sort(), ['any 192x192', 'any 512x512', 'maskable 512x512'], 'the icons');
  assert.deepEqual(problems, [], 'the page reported errors');
  await page.close();
});

test('the service worker keeps the manifest and its icons: offline they come from its cache', async () => {
  const {page, problems} = await openPage();
  const manifest = JSON.parse(fs.readFileSync(`${env.site}/manifest.webmanifest`, 'utf8'));
  const wanted = ['manifest.webmanifest', ...manifest.icons.map((icon) => icon.src)];
  const cached = await page.evaluate(async () => {
    const urls = [];
    for (const name of await caches.keys()) urls.push(...(await (await caches.open(name)).keys()).map((request) => request.url));
    return urls;
  });
  for (const name of wanted) assert.ok(cached.includes(`${made.server.origin}/${name}`), `${name} is kept: ${cached}`);
  await made.context.setOffline(true);
  try {
    const offline = await page.evaluate(async (wanted) => Promise.all(wanted.map(async (name) => {
      const response = await fetch(name);
      return [name, response.status, (await response.arrayBuffer()).byteLength];
    })), wanted);
    for (const [name, status, length] of offline) {
      assert.equal(status, 200, `${name} offline`);
      assert.equal(length, fs.statSync(`${env.site}/${name}`).size, `${name} offline: the build's bytes`);
    }
  } finally {
    await made.context.setOffline(false);
  }
  assert.deepEqual(problems, [], 'the page reported errors');
  await page.close();
});

test('a file the page is launched with opens as kva2wav.exe lists it; while a save runs it is refused', async () => {
  const {page, problems} = await openPage();
  const demo = made.table.byName['demo.kva'];
  await launchWith(page, 'launched.kva', fs.readFileSync(demo.path));
  await waitForArchives(page, ['launched.kva']);
  const {rows} = await gridRows(page, 'launched.kva');
  assert.deepEqual(rows.map((row) => [row['#'], row.Name, row.Kind, row.Size]),
                   demo.rows.map((row) => shownRow(row)).map((row) => [row.index, row.name, row.kind, row.size]),
                   'the launched archive\'s rows against kva2wav.exe --list');

  // A second launch while a save runs changes nothing and says why, as a drop does. What opens
  // joins what is open, so the launched archive is closed first.
  const many = made.many.archives[0];
  await page.getByRole('button', {name: english.closeAll, exact: true}).click();
  await region(page, 'launched.kva').waitFor({state: 'detached'});
  await openArchives(page, [many.path]);
  await waitForArchives(page, [many.name]);
  await page.getByRole('button', {name: english.saveAll, exact: true}).click();
  await until('the save to be under way', () => page.getByRole('button', {name: english.stop, exact: true}).isEnabled());
  await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    window.__miruwavConsumers[0]({files: [await root.getFileHandle('launched.kva')]});
  });
  await page.getByRole('alert').filter({hasText: english.busy}).waitFor({state: 'visible', timeout: 10000});
  await page.getByRole('button', {name: english.stop, exact: true}).click();
  await page.getByRole('status').filter({hasText: english.ended}).waitFor({state: 'visible', timeout: 120000});
  assert.equal(await page.getByRole('region', {name: 'launched.kva', exact: true}).count(), 0,
               'the archive launched while saving was not taken in');
  assert.deepEqual(problems, [], 'the page reported errors');
  await page.close();
});
