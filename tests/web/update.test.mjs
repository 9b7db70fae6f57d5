// The page answers whatever its module does, on any build. An old tab after an update (its
// miruwav.js is the first build's, the served miruwav.wasm the second's, which that miruwav.js
// cannot link) recovers from a fault of its module and still plays and saves, and its zip, which
// the new service worker refuses, says to reload. A module that cannot be started at all, and a
// Worker that cannot be loaded, answer every open, in the page's language. A request of another
// build is answered as such, and a service worker that never installs holds a zip save only so
// long. The second build is the same code linked with stack checks (web/CMakeLists.txt's
// miruwav_updated), which add an import.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {buildOf, cacheOf, failedLine, reload, siteCopy, twoBuilds} from './builds.mjs';
import {controlled, english, env, openArchives, openPage, playedDigest, region, savedTree, scratch, serve, setUp,
        summary, until, waitForArchives, watchPage} from './harness.mjs';

const made = setUp({sets: ['table']});
const lines = async (page) => (await page.getByRole('status').innerText()).split('\n').map((line) => line.trim());
// The summary, once it holds `line`; it stays until the next open or save. A timeout names what
// it held instead.
async function said(page, line) {
  let now = [];
  try {
    return await until(`the summary to say "${line}"`, async () => {
      now = await lines(page);
      return now.includes(line) ? now : null;
    }, {timeout: 60000});
  } catch (error) {
    throw new Error(`${error.message}; the summary said: ${JSON.stringify(now)}`);
  }
}

test('an old tab after an update: its module faults and recovers from its own compiled module; its zip is told to reload', async () => {
  const {second, served, update} = await twoBuilds();
  const own = await serve(served);
  try {
    const demo = made.table.byName['demo.kva'];
    const kinds = made.table.byName['kinds.kva'];
    const {context, page: old, problems} = await openPage(made.browser, own.origin, {bypassCSP: true});
    await controlled(old);
    await openArchives(old, [demo.path]);
    await waitForArchives(old, [demo.name]);

    update();
    const fresh = await context.newPage();
    problems.push(...watchPage(fresh));
    await fresh.goto(`${own.origin}/`);
    const newCache = `${cacheOf(second)} ${own.origin}/`;
    // The new service worker takes the old tab over and drops the first build's cache.
    await until('the second build\'s service worker to control the old tab, its cache alone', () => old.evaluate(async (name) => {
      const registration = await navigator.serviceWorker.getRegistration();
      return JSON.stringify(await caches.keys()) === JSON.stringify([name]) && registration?.active?.state === 'activated' &&
        navigator.serviceWorker.controller?.state === 'activated' && !registration.installing && !registration.waiting;
    }, newCache));
    const wasm = await old.evaluate(async () => (await (await fetch('miruwav.wasm')).arrayBuffer()).byteLength);
    assert.equal(wasm, fs.statSync(path.join(second, 'miruwav.wasm')).size, 'the old tab\'s fetch of miruwav.wasm gets the second build\'s');

    // The fault: an archive that makes the old tab's module trap while it opens.
    const trap = path.join(scratch('trap'), 'miruwav-trap-open.kva');
    fs.copyFileSync(kinds.path, trap);
    await openArchives(old, [demo.path, trap, kinds.path]);
    await said(old, 'Failed: miruwav-trap-open.kva: the converter failed while opening miruwav-trap-open.kva and was restarted');
    await waitForArchives(old, [demo.name, kinds.name]);
    await region(old, demo.name).getByRole('button', {name: `${english.play} ボイス01.wav`, exact: true}).click();
    assert.equal((await playedDigest(old)).sha256, made.table.tree['demo/ボイス01.wav'].sha256,
                 'the restarted module plays an archive it opened again');
    await old.getByRole('button', {name: english.saveAll, exact: true}).click();
    const saved = await summary(old);
    const want = Object.fromEntries(Object.entries(made.table.tree)
        .filter(([file]) => file.startsWith('demo/') || file.startsWith('kinds/')));
    assert.ok(saved.includes(`Written: ${Object.keys(want).length} files`), saved);
    assert.deepEqual(await savedTree(old), want, 'the restarted module\'s save, as kva2wav.exe writes it');

    // The zip goes through the service worker, which is the second build's: the old tab is told to reload.
    await old.evaluate(() => { window.showDirectoryPicker = undefined; });
    await old.getByRole('button', {name: english.saveAll, exact: true}).click();
    const zipped = await summary(old);
    assert.ok(zipped.split('\n').map((line) => line.trim()).includes(`Failed: ${reload.en.updated}`), zipped);
    assert.ok(zipped.includes('Written: 0 files'), zipped);
    fs.mkdirSync(env.screenshots, {recursive: true});
    await old.screenshot({path: path.join(env.screenshots, 'updated-reload.png')});
    // Worded by the page as what it is, so in the other language too.
    await old.getByRole('button', {name: english.language, exact: true}).click();
    await said(old, `失敗: ${reload.ja.updated}`);
    // Reloaded, the tab is the second build, whose zip the service worker takes.
    await old.reload();
    assert.equal(await old.evaluate(async () => (await import('./protocol.js')).BUILD), buildOf(second), 'the reloaded tab\'s build');
    assert.deepEqual(problems.filter((line) => !/status of 404\b/.test(line)), [], 'the pages reported errors');
    await context.close();
  } finally {
    own.close();
  }
});

// A site whose module cannot be started, or whose Worker cannot be loaded; nothing of it is cached
// (its service worker cannot keep a build with a file missing).
const missing = [
  {label: 'the module\'s wasm is missing', file: 'miruwav.wasm', lang: 'en', why: 'module'},
  {label: 'the module\'s wasm is missing', file: 'miruwav.wasm', lang: 'ja', why: 'module'},
  {label: 'the Worker\'s script is missing', file: 'worker.js', lang: 'en', why: 'worker'},
  {label: 'the module\'s script is missing', file: 'miruwav.js', lang: 'ja', why: 'worker'},
];

for (const c of missing) {
  test(`${c.label} (${c.lang}): every open is answered, and the page says to reload it`, async () => {
    const dir = siteCopy(`missing-${c.file}`, (site) => fs.rmSync(path.join(site, c.file)));
    const own = await serve(dir);
    try {
      const {context, page, problems, texts} = await openPage(made.browser, own.origin,
                                                              {locale: c.lang === 'ja' ? 'ja-JP' : 'en-US'});
      const demo = made.table.byName['demo.kva'];
      const kinds = made.table.byName['kinds.kva'];
      // A second open after the first was answered is answered too.
      for (const archive of [demo, kinds]) {
        await openArchives(page, [archive.path], texts);
        assert.deepEqual(await said(page, failedLine(c.lang, archive.name, reload[c.lang][c.why])),
                         [failedLine(c.lang, archive.name, reload[c.lang][c.why])], 'the summary says it once, and only it');
        const opening = c.lang === 'ja' ? `${archive.name} を開いています…` : `Opening ${archive.name}…`;
        assert.equal(await page.getByText(opening, {exact: true}).count(), 0, 'nothing is shown as still opening');
        assert.equal(await page.getByRole('region', {name: archive.name, exact: true}).count(), 0, 'no table for it');
      }
      if (c.lang === 'ja') {
        await page.getByRole('button', {name: texts.language, exact: true}).click();
        await said(page, failedLine('en', kinds.name, reload.en[c.why]));
      }
      if (c.why === 'module' && c.lang === 'en') {
        fs.mkdirSync(env.screenshots, {recursive: true});
        await page.screenshot({path: path.join(env.screenshots, 'module-reload.png')});
      }
      assert.deepEqual(problems.filter((line) => !/status of 404\b/.test(line)), [], 'the page reported errors');
      await context.close();
    } finally {
      own.close();
    }
  });
}

test('a request of another build is answered so by the Worker and the service worker, which say their build', async () => {
  const {context, page, problems} = await openPage(made.browser, made.server.origin);
  await controlled(page);
  const build = buildOf(env.site);
  const heard = await page.evaluate(async () => {
    const {FromServiceWorker, ToServiceWorker, ToWorker} = await import('./protocol.js');
    const worker = new Worker('worker.js', {type: 'module'});
    const answers = new Map();
    const answered = (re) => new Promise((resolve) => {
      worker.addEventListener('message', function listen({data}) {
        if (data.re !== re) return;
        worker.removeEventListener('message', listen);
        resolve(data);
      });
    });
    const greeting = answered(0);
    const asked = [['same', answered(1)], ['other', answered(2)]];
    worker.postMessage({type: ToWorker.folder, names: ['b.kva', 'a.kva'], build: (await import('./protocol.js')).BUILD, re: 1});
    worker.postMessage({type: ToWorker.folder, names: ['b.kva', 'a.kva'], build: 'another build', re: 2});
    answers.set('greeting', await greeting);
    for (const [name, answer] of asked) answers.set(name, await answer);
    worker.terminate();

    const channel = new MessageChannel();
    const zip = new Promise((resolve) => { channel.port1.onmessage = ({data}) => resolve(data); });
    const id = crypto.randomUUID();
    navigator.serviceWorker.controller.postMessage({type: ToServiceWorker.zip, build: 'another build', id, name: 'x.zip',
                                                    jobs: []}, [channel.port2]);
    answers.set('zip', await zip);
    answers.set('zipServed', (await fetch(`zip/${id}/x.zip`)).status);
    answers.set('updated', FromServiceWorker.updated);
    return Object.fromEntries(answers);
  });
  assert.deepEqual(heard.greeting, {re: 0, build}, 'the Worker says its build once loaded');
  assert.deepEqual(heard.same.result, [1, 0], 'a request of its build is answered');
  assert.equal(heard.same.build, build);
  assert.deepEqual({re: heard.other.re, build: heard.other.build, unusable: heard.other.unusable, result: heard.other.result},
                   {re: 2, build, unusable: 'updated', result: undefined}, 'a request of another build');
  assert.deepEqual(heard.zip, {type: heard.updated, build}, 'the service worker\'s answer to a zip of another build');
  assert.equal(heard.zipServed, 404, 'the zip of another build is not registered');
  assert.deepEqual(problems.filter((line) => !/status of 404\b/.test(line)), [], 'the page reported errors');
  await context.close();
});

test('a service worker that never installs holds a zip save only so long, and the page says so', async () => {
  const dir = siteCopy('never-installs');
  // Served as the site's sw.js: an install that never ends, so the registration is never ready.
  fs.writeFileSync(path.join(dir, 'sw.js'), 'self.addEventListener(\'install\', (event) => event.waitUntil(new Promise(() => {})));\n');
  const own = await serve(dir);
  try {
    const {context, page, problems} = await openPage(made.browser, own.origin);
    await page.evaluate(() => { window.showDirectoryPicker = undefined; });
    await until('the service worker to be installing', () => page.evaluate(async () =>
      Boolean((await navigator.serviceWorker.getRegistration())?.installing)));
    const demo = made.table.byName['demo.kva'];
    await openArchives(page, [demo.path]);
    await waitForArchives(page, [demo.name]);
    await page.getByRole('button', {name: english.saveAll, exact: true}).click();
    const text = await summary(page);
    assert.ok(text.split('\n').map((line) => line.trim()).includes(`Failed: ${reload.en.late}`), text);
    assert.equal(await page.evaluate(async () => (await navigator.serviceWorker.getRegistration())?.active ?? null), null,
                 'the service worker was still not active');
    assert.ok(await page.getByRole('button', {name: english.saveAll, exact: true}).isEnabled(), 'the page can save again');
    assert.deepEqual(problems, [], 'the page reported errors');
    await context.close();
  } finally {
    own.close();
  }
});
