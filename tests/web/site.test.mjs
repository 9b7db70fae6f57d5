// The site as its server sends it and its service worker keeps it: every file with the policy and
// no-cache headers; exactly the build's files in one cache named after the version and their
// content, a rebuild replacing it; a zip never asked for dropped and said so; the download's name
// in RFC 5987's encoding.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {controlled, english, env, openPage, root, scratch, serve, setUp, until} from './harness.mjs';

const made = setUp();
const version = /project\(MiruWav VERSION (\S+)/.exec(fs.readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8'))[1];

// The files of a built site, by their names in it.
function siteFiles(dir) {
  return fs.readdirSync(dir, {recursive: true}).map((name) => name.split(path.sep).join('/'))
      .filter((name) => fs.statSync(path.join(dir, name)).isFile()).sort();
}

// Every cache of the page's origin, as {name: its requests' URLs}. Only for caches that stay:
// opening one that the service worker drops meanwhile would create it again.
const cachesOf = (page) => page.evaluate(async () => {
  const found = {};
  for (const name of await caches.keys()) {
    found[name] = (await (await caches.open(name)).keys()).map((request) => request.url).sort();
  }
  return found;
});

// The one cache a site at `origin` should have: the build's name for it, and every file of `dir`.
function keptSite(origin, dir, cache) {
  return {[`${cache} ${origin}/`]: [`${origin}/`, ...siteFiles(dir).map((name) => `${origin}/${name}`)].sort()};
}

const cacheNameOf = (dir) => /^const CACHE = '([^']+)';$/m.exec(fs.readFileSync(path.join(dir, 'sw.js'), 'utf8'))[1];

test('every file comes with the policy and Cache-Control: no-cache, the Worker\'s policy allowing it WebAssembly', async () => {
  const {origin} = made.server;
  const html = await (await fetch(`${origin}/`)).text();
  const meta = /<meta\s+http-equiv="Content-Security-Policy"\s+content="([^"]*)"/i.exec(html)[1];
  const withWasm = meta.replace("script-src 'self'", "script-src 'self' 'wasm-unsafe-eval'");
  assert.notEqual(withWasm, meta, `the page's policy has a script-src 'self': ${meta}`);
  const types = {html: 'text/html', js: 'text/javascript', wasm: 'application/wasm', css: 'text/css', svg: 'image/svg+xml',
                 png: 'image/png', webmanifest: 'application/manifest+json'};
  const asked = ['', ...siteFiles(env.site), 'no-such-file.txt', 'style.css?v=2'];
  for (const name of asked) {
    const response = await fetch(`${origin}/${name}`);
    await response.arrayBuffer();
    const file = name.split('?')[0] || 'index.html';
    assert.equal(response.status, name === 'no-such-file.txt' ? 404 : 200, `/${name}`);
    assert.equal(response.headers.get('cache-control'), 'no-cache', `Cache-Control of /${name}`);
    // A dedicated Worker takes the policy of its script's response; every other file the page's.
    assert.equal(response.headers.get('content-security-policy'), file === 'worker.js' ? withWasm : meta,
                 `Content-Security-Policy of /${name}`);
    const type = types[file.split('.').pop()];
    if (response.ok) assert.ok(response.headers.get('content-type').startsWith(type), `/${name}: ${response.headers.get('content-type')}`);
  }
});

test('after loads of /?x=1 and /?y=2 one cache, named after the version, holds exactly the site\'s files', async () => {
  const {origin, log} = made.server;
  const {page, problems} = await openPage(made.browser, origin, {at: '/?x=1'});
  await controlled(page);
  await page.goto(`${origin}/?y=2`);
  await page.getByRole('button', {name: english.open, exact: true}).waitFor();
  assert.ok(await page.evaluate(() => Boolean(navigator.serviceWorker.controller)), 'the service worker answered /?y=2');
  // What the page does not load is the server's to answer, and is not kept: a file never made, and
  // a query on a file the page loads (a cache-buster).
  assert.deepEqual(await page.evaluate(async () => [(await fetch('no-such-file.txt')).status,
                                                   (await fetch('style.css?v=2')).status]), [404, 200]);
  const cache = cacheNameOf(env.site);
  assert.match(cache, new RegExp(`^miruwav-${version.replaceAll('.', '\\.')}-[0-9a-f]{16}$`), 'the cache\'s name');
  assert.deepEqual(await cachesOf(page), keptSite(origin, env.site, cache), 'the caches of the origin');
  // The server logs in order: once it has logged the last request, it has logged every earlier one.
  await until('the server to log the file asked for with a query', () =>
    log.some((line) => line.includes('"GET /style.css?v=2 ')));
  assert.ok(!log.some((line) => line.includes('"GET /?y=2 ')), 'the page with a query came from the cache, not the server');
  assert.deepEqual(problems.filter((line) => !/status of 404\b/.test(line)), [], 'the page reported errors');
  assert.equal(problems.length, 1, `the one error is the file never made: ${problems}`);
});

test('after a rebuild the page loads the changed file, and the old cache is gone', async () => {
  const dir = scratch('rebuilt');
  fs.cpSync(env.site, dir, {recursive: true});
  const own = await serve(dir);
  try {
    const {page, problems} = await openPage(made.browser, own.origin);
    await controlled(page);
    const before = cacheNameOf(dir);
    assert.deepEqual(await cachesOf(page), keptSite(own.origin, dir, before), 'the caches before the rebuild');

    const rebuilt = `${english.tagline} (rebuilt)`;
    const texts = path.join(dir, 'texts.js');
    const source = fs.readFileSync(texts, 'utf8');
    assert.ok(source.includes(`'${english.tagline}'`), 'texts.js holds the tagline');
    fs.writeFileSync(texts, source.replace(`'${english.tagline}'`, `'${rebuilt}'`));
    // The build's own step: sw.js named afresh from the site's files.
    const stamp = spawnSync('python3', [path.join(root, 'scripts', 'stamp_sw.py'), '--version', version,
                                        '--template', path.join(dir, 'sw.js'), dir,
                                        ...siteFiles(dir).filter((name) => name !== 'sw.js')], {encoding: 'utf8'});
    assert.equal(stamp.status, 0, stamp.stderr);
    const after = cacheNameOf(dir);
    assert.notEqual(after, before, 'a changed file gives the cache a new name');
    assert.equal(stamp.stdout.trim(), after);

    // The load after the rebuild finds the new service worker, which keeps the new files and
    // drops the old cache; the load after that is the new site.
    await page.reload();
    const kept = keptSite(own.origin, dir, after);
    // The names alone, while the old cache is being dropped: see cachesOf.
    await until('the new cache alone', () => page.evaluate(async (name) =>
      JSON.stringify(await caches.keys()) === JSON.stringify([name]) && Boolean(navigator.serviceWorker.controller),
    Object.keys(kept)[0]));
    assert.deepEqual(await cachesOf(page), kept, 'the new cache holds the new site');
    await page.reload();
    await page.getByText(rebuilt, {exact: true}).waitFor({timeout: 60000});
    assert.equal(await page.getByText(english.tagline, {exact: true}).count(), 0, 'the old tagline is gone');
    assert.deepEqual(await cachesOf(page), kept, 'the caches after the rebuild');
    assert.deepEqual(problems, [], 'the page reported errors');
  } finally {
    own.close();
  }
});

// Registers a zip of no archives with the service worker, as the page does, and records what it
// answers on the zip's port in window.__heard[id]; returns its id once it is registered.
async function registerZip(page, name, extra = {}) {
  return page.evaluate(async ({name, extra}) => {
    const {BUILD, FromServiceWorker, ToServiceWorker} = await import('./protocol.js');
    const id = crypto.randomUUID();
    const heard = (window.__heard ??= {})[id] = [];
    const channel = new MessageChannel();
    const ready = new Promise((resolve) => {
      channel.port1.onmessage = ({data}) => {
        heard.push(data);
        if (data.type === FromServiceWorker.ready) resolve();
      };
    });
    navigator.serviceWorker.controller.postMessage({type: ToServiceWorker.zip, build: BUILD, id, name, jobs: [], ...extra},
                                                   [channel.port2]);
    await ready;
    return id;
  }, {name, extra});
}
const heard = (page, id) => page.evaluate((id) => window.__heard[id], id);
const answers = (page) => page.evaluate(async () => {
  const {FromServiceWorker} = await import('./protocol.js');
  return FromServiceWorker;
});

test('a zip whose download is never asked for is dropped, and the page told so', async () => {
  const {page, problems} = await openPage(made.browser, made.server.origin);
  await controlled(page);
  const said = await answers(page);
  const id = await registerZip(page, 'never.zip', {fetchWithinMs: 200});
  const got = await until('the zip to expire', async () => {
    const seen = await heard(page, id);
    return seen.some((message) => message.type === said.expired) ? seen : null;
  });
  const build = /^export const BUILD = '([^']+)';$/m.exec(fs.readFileSync(path.join(env.site, 'protocol.js'), 'utf8'))[1];
  assert.deepEqual(got, [{type: said.ready, build}, {type: said.expired, build}],
                   'ready, then expired, and nothing else, each with the service worker\'s build');
  assert.equal(await page.evaluate(async (id) => (await fetch(`zip/${id}/never.zip`)).status, id), 404,
               'the expired zip is no longer served');
  assert.deepEqual(problems.filter((line) => !/status of 404\b/.test(line)), [], 'the page reported errors');
});

test('the download is named in RFC 5987\'s encoding, with a plain ASCII name beside it', async () => {
  const {page, problems} = await openPage(made.browser, made.server.origin);
  await controlled(page);
  const said = await answers(page);
  // encodeURIComponent leaves ' ( ) * as they are; RFC 5987 does not allow them unencoded.
  const name = 'ボイス\'(1)*テスト "q"\\%~.zip';
  const id = await registerZip(page, name);
  const response = await page.evaluate(async ({id, name}) => {
    const answer = await fetch(`zip/${id}/${encodeURIComponent(name)}`);
    const body = new Uint8Array(await answer.arrayBuffer());
    return {status: answer.status, disposition: answer.headers.get('content-disposition'),
            type: answer.headers.get('content-type'), body: [...body.subarray(0, 4)]};
  }, {id, name});
  assert.equal(response.status, 200);
  assert.equal(response.type, 'application/zip');
  assert.deepEqual(response.body, [0x50, 0x4b, 0x05, 0x06], 'an empty zip: its end of central directory');
  const parts = /^attachment; filename="([\x20-\x7e]*)"; filename\*=UTF-8''([A-Za-z0-9!#$&+\-.^_`|~%]*)$/
      .exec(response.disposition);
  assert.ok(parts, `Content-Disposition: RFC 6266's form, RFC 5987's characters only: ${response.disposition}`);
  assert.doesNotMatch(parts[1], /["\\]/, 'the plain name needs no escapes');
  assert.match(parts[1], /\.zip$/, 'the plain name keeps the extension');
  assert.doesNotMatch(parts[2], /%(?![0-9A-F]{2})/, 'every % starts an escape');
  // Python's mail parser decodes the RFC 2231 parameter (which RFC 5987 profiles) on its own.
  const decoded = spawnSync('python3', ['-c', 'import email.message, sys\nm = email.message.Message()\n' +
                                        'm["Content-Disposition"] = sys.argv[1]\nsys.stdout.buffer.write(m.get_filename().encode())',
                                        `attachment; filename*=UTF-8''${parts[2]}`], {encoding: 'utf8'});
  assert.equal(decoded.status, 0, decoded.stderr);
  assert.equal(decoded.stdout, name, 'the name decoded from filename*');
  await until('the zip\'s end', async () => (await heard(page, id)).some((message) => message.type === said.done));
  assert.deepEqual((await heard(page, id)).map((message) => message.type).filter((type) => type !== said.progress),
                   [said.ready, said.done], 'a zip asked for in time does not expire');
  assert.deepEqual(problems, [], 'the page reported errors');
});
