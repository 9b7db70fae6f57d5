// The zip fallback in the real Firefox, which has no folder picker: the save is one .zip
// download, which Python's zipfile and unzip -t read back as kva2wav.exe's tree. Play works too.
// A row's own save button downloads its one WAV.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';
import puppeteer from 'puppeteer-core';
import {cacheOf, failedLine, reload, siteCopy, twoBuilds} from './builds.mjs';
import {english, env, expected, japanese, scratch, serve, until, zipMembers} from './harness.mjs';
import {MOVED, batchTree} from './same_names.mjs';
import {gameFolder} from './game_folder.mjs';
import {allInView, barInView} from './in_view.mjs';
import {COMFORT, playerState, rmsLevel} from './comfort.mjs';

const made = {};
before(async () => {
  made.server = await serve();
  made.downloads = scratch('downloads');
  // Firefox needs an audio output to play at all (without one the player fails once it starts):
  // ALSA's null device stands in for a sound card, as Xvfb does for a screen.
  const noSound = path.join(scratch('alsa'), 'null.conf');
  fs.writeFileSync(noSound, 'pcm.!default { type null }\nctl.!default { type null }\n');
  made.browser = await puppeteer.launch({
    browser: 'firefox', executablePath: env.firefox, headless: true,
    env: {...process.env, ALSA_CONFIG_PATH: `/usr/share/alsa/alsa.conf:${noSound}`},
    extraPrefsFirefox: {'browser.download.dir': made.downloads, 'browser.download.folderList': 2,
                        'browser.download.useDownloadDir': true, 'media.cubeb.backend': 'alsa'},
  });
});
after(async () => {
  await made.browser?.close();
  made.server?.close();
});

// Firefox's processes: the one launched (its main process) first, then every process under it.
function firefoxProcesses() {
  const parents = new Map();
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      parents.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  const found = [made.browser.process().pid];
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (found.includes(parent) && !found.includes(pid)) {
        found.push(pid);
        grew = true;
      }
    }
  }
  return found;
}

// The most a process has held in memory (VmHWM), in bytes; 0 for one that is gone.
function peakResident(pid) {
  try {
    return Number(/VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
  } catch {
    return 0;
  }
}

const aria = (role, name) => `::-p-aria([name="${name}"][role="${role}"])`;

// The page in Firefox from `origin`, and what it reports going wrong; at `viewport`'s size if given.
async function firefoxPage(origin, {viewport} = {}) {
  const page = await made.browser.newPage();
  if (viewport) await page.setViewport(viewport);
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('dialog', (dialog) => {
    problems.push(`dialog: ${dialog.message()}`);
    dialog.dismiss().catch(() => {});
  });
  await page.goto(origin + '/');
  assert.equal(await page.evaluate(() => 'showDirectoryPicker' in window), false, 'Firefox has no folder picker');
  return {page, problems};
}

// Firefox over WebDriver BiDi reports no file chooser, so the files go straight into the input
// that the open button brings up.
async function openFiles(page, files) {
  await page.locator(aria('button', english.open)).wait();
  const input = await page.$('input[type=file]:not([webkitdirectory])');
  await input.uploadFile(...files);
}

// The page in Firefox with the archives of `table` ({archives: [{path, name}]}) open, and what it
// reports going wrong; at `viewport`'s size if given.
async function openInFirefox(table, {viewport, origin = made.server.origin} = {}) {
  const {page, problems} = await firefoxPage(origin, {viewport});
  // The service worker serves the download; wait until it is active.
  await until('the service worker to be active', () => page.evaluate(async () =>
    Boolean((await navigator.serviceWorker.getRegistration())?.active)));
  await openFiles(page, table.archives.map((a) => a.path));
  for (const archive of table.archives) await page.waitForSelector(aria('region', archive.name), {timeout: 60000});
  return {page, problems};
}

// Firefox writes a download under a name of its own (NAME.part, or a random name for a blob) and
// renames it to NAME once whole, over an empty placeholder of that name: the download is done once
// the folder's new files are NAME alone, and NAME is not empty. Each test removes its download
// once checked: Firefox would save a second one of that name as NAME(1).
async function downloaded(before, name, {timeout = 60000} = {}) {
  let seen = [];
  try {
    return await until(`the download of ${name}`, () => {
      seen = fs.readdirSync(made.downloads).filter((file) => !before.has(file));
      const file = path.join(made.downloads, name);
      return seen.length === 1 && seen[0] === name && fs.statSync(file).size > 0 ? file : null;
    }, {timeout, interval: 100});
  } catch (error) {
    throw new Error(`${error.message}; the new files in the downloads folder: ${JSON.stringify(seen)}`);
  }
}

// Saves all as the zip download `name`, and checks it against `tree` (kva2wav.exe's files: {path:
// {sha256, size}}) with zipfile and unzip -t once Firefox has it whole.
async function saveZip(page, tree, name) {
  const before = new Set(fs.readdirSync(made.downloads));
  await page.locator(aria('button', english.saveAll)).click();
  const said = await until('the summary of the save', () => page.evaluate(() =>
    [...document.querySelectorAll('[role=status]')].map((e) => e.innerText).find((t) => /^(Written|Stopped): |^The download was cancelled|^The disk or the storage quota is full/m.test(t))),
                           {timeout: 600000, interval: 100});
  const files = Object.keys(tree).length;
  assert.ok(said.includes(`Written: ${files} files`), `the summary should say "Written: ${files} files": ${said}`);
  const zip = await downloaded(before, name, {timeout: 600000});
  const {members} = zipMembers(zip);
  for (const [name, member] of Object.entries(members)) {
    assert.ok(member.stored && member.utf8, `${name}: stored ${member.stored}, UTF-8 name ${member.utf8}`);
  }
  const got = Object.fromEntries(Object.entries(members).map(([name, m]) => [name, {sha256: m.sha256, size: m.size}]));
  assert.deepEqual(got, tree, 'the zip\'s members against kva2wav.exe\'s files');
  const test = spawnSync('unzip', ['-t', zip], {encoding: 'utf8', maxBuffer: 1 << 26});
  assert.equal(test.status, 0, `unzip -t ${zip}: ${test.stdout} ${test.stderr}`);
  assert.match(test.stdout, /No errors detected/, `unzip -t: ${test.stdout}`);
  return zip;
}

test('in Firefox the save is one zip of kva2wav.exe\'s tree, and play works', async () => {
  const table = expected('table');
  const {page, problems} = await openInFirefox(table);
  await page.locator(aria('button', `${english.play} ボイス01.wav`)).click();
  const duration = await until('the player to load a blob: source', () => page.evaluate(() => {
    const audio = document.querySelector('audio');
    return audio.src.startsWith('blob:') && audio.readyState >= 1 ? audio.duration : null;
  }));
  assert.ok(Math.abs(duration - 0.5) <= 0.001, `the player's duration ${duration} s against ボイス01's 0.5 s`);
  await until('ボイス01 to play', () => page.evaluate(() => {
    const audio = document.querySelector('audio');
    return audio.currentTime > 0 || audio.ended;
  }));
  // Several archives: the zip takes the page's name.
  fs.rmSync(await saveZip(page, table.tree, 'MiruWav.zip'));
  assert.deepEqual(problems, [], 'the page reported errors');
});

test('in Firefox the download is named after the archive, quotes, brackets and Japanese as they are', async () => {
  const table = expected('table');
  const demo = table.byName['demo.kva'];
  // The zip of one archive is named after the folder its files go to, which takes Windows' names:
  // '*' is '_' there, and stays so in the zip's name.
  const archive = {name: "ボイス'(1)*テスト.kva", path: path.join(scratch('named'), "ボイス'(1)*テスト.kva")};
  const folder = "ボイス'(1)_テスト";
  fs.copyFileSync(demo.path, archive.path);
  const tree = Object.fromEntries(Object.entries(table.tree).filter(([file]) => file.startsWith('demo/'))
      .map(([file, got]) => [`${folder}/${file.slice('demo/'.length)}`, got]));
  assert.ok(Object.keys(tree).length > 0, 'kva2wav.exe wrote the demo archive\'s files');
  const {page, problems} = await openInFirefox({archives: [archive]});
  const zip = await saveZip(page, tree, `${folder}.zip`);
  assert.equal(path.basename(zip), `${folder}.zip`, 'the name Firefox saved the zip under');
  fs.rmSync(zip);
  assert.deepEqual(problems, [], 'the page reported errors');
});

test('in Firefox archives of one output folder keep their own files in the zip\'s tree, no path twice', async () => {
  const same = expected('same');
  const {page, problems} = await openInFirefox(same);
  const before = new Set(fs.readdirSync(made.downloads));
  await page.locator(aria('button', english.saveAll)).click();
  const said = await until('the summary of the save', () => page.evaluate(() =>
    [...document.querySelectorAll('[role=status]')].map((e) => e.innerText).find((t) => /^(Written|Stopped): |^The download was cancelled|^The disk or the storage quota is full/m.test(t))),
                           {timeout: 600000, interval: 100});
  const lines = said.split('\n').map((line) => line.trim());
  assert.deepEqual(lines.filter((line) => line.includes('saved into the folder')), MOVED, `the summary's folders: ${said}`);
  // Several archives: the zip takes the page's name.
  const zip = await downloaded(before, 'MiruWav.zip', {timeout: 600000});
  // Every member's name, in the zip's own order, so that a path given twice shows.
  const {order: listed, members} = zipMembers(zip);
  assert.equal(new Set(listed).size, listed.length, `no member path twice: ${listed}`);
  const tree = Object.fromEntries(Object.entries(members).map(([name, m]) => [name, {sha256: m.sha256, size: m.size}]));
  assert.deepEqual(tree, batchTree(same), 'each archive\'s files in its own folder of the zip, as kva2wav.exe writes them');
  fs.rmSync(zip);
  assert.deepEqual(problems, [], 'the page reported errors');
});

test('in Firefox a row\'s save button downloads its WAV as kva2wav.exe writes it', async () => {
  const table = expected('table');
  const {page, problems} = await openInFirefox(table);
  for (const file of ['ボイス01.wav', 'se_chime.wav']) {
    const before = new Set(fs.readdirSync(made.downloads));
    await page.locator(aria('button', `Save ${file}`)).click();
    const got = path.basename(await downloaded(before, file));
    assert.equal(got, file, 'the name Firefox saved it under');
    const bytes = fs.readFileSync(path.join(made.downloads, got));
    assert.deepEqual({sha256: crypto.createHash('sha256').update(bytes).digest('hex'), size: bytes.length},
                     table.tree[`demo/${file}`], `${file} against kva2wav.exe's`);
    fs.rmSync(path.join(made.downloads, got));
  }
  assert.deepEqual(problems, [], 'the page reported errors');
});

test('in Firefox at a phone\'s width the page fits, and its zip and a row\'s own WAV read back as kva2wav.exe wrote them', async () => {
  const table = expected('table');
  const {page, problems} = await openInFirefox(table, {viewport: {width: 390, height: 844}});
  // The viewport less Firefox's vertical scroll bar, which takes room of its own here.
  const fits = () => page.evaluate(() => {
    const {scrollWidth, clientWidth} = document.documentElement;
    return scrollWidth === clientWidth && clientWidth > window.innerWidth - 20 && clientWidth <= 390 ? 'fits' : {scrollWidth, clientWidth, innerWidth: window.innerWidth};
  });
  assert.equal(await fits(), 'fits', 'the document\'s width against the viewport\'s, with the archives open');
  // The row's own save, then the whole save as one zip.
  const before = new Set(fs.readdirSync(made.downloads));
  await page.locator(aria('button', 'Save se_chime.wav')).click();
  const one = await downloaded(before, 'se_chime.wav');
  const bytes = fs.readFileSync(one);
  assert.deepEqual({sha256: crypto.createHash('sha256').update(bytes).digest('hex'), size: bytes.length},
                   table.tree['demo/se_chime.wav'], 'se_chime.wav against kva2wav.exe\'s');
  fs.rmSync(one);
  fs.rmSync(await saveZip(page, table.tree, 'MiruWav.zip'));
  assert.equal(await fits(), 'fits', 'the document\'s width against the viewport\'s, with the summary');
  assert.deepEqual(problems, [], 'the page reported errors');
});

// kva2wav.exe's tree, the download and Firefox's copy of it take about 9 GiB at once.
const ZIP64_DISK = 12 * 2 ** 30;

test('past 4 GiB the zip is a Zip64 one that zipfile and unzip read whole', async (t) => {
  const disk = fs.statfsSync(os.tmpdir());
  const free = disk.bavail * disk.bsize;
  if (free < ZIP64_DISK) {
    t.skip(`not enough disk for the Zip64 test: ${(free / 2 ** 30).toFixed(1)} GiB free in ${os.tmpdir()}, ` +
           `${ZIP64_DISK / 2 ** 30} GiB needed`);
    return;
  }
  const table = expected('zip64');
  const {page, problems} = await openInFirefox(table);
  const zip = await saveZip(page, table.tree, 'zip64.zip');
  const size = fs.statSync(zip).size;
  assert.ok(size > 2 ** 32, `the zip should be past 4 GiB: ${size} bytes`);
  // Streamed, the zip is never held whole by the page: none of the processes that run it, its
  // worker and its service worker came near the zip's size. Firefox's main process, which saves
  // downloads, is left out: it holds any download in memory here, a plain one from the server too.
  const [main, ...content] = firefoxProcesses();
  const peak = Math.max(...content.map(peakResident));
  console.log(`a zip of ${(size / 2 ** 30).toFixed(2)} GiB; the page's processes peaked at ${(peak / 2 ** 20).toFixed(0)} MiB, ` +
              `Firefox's main process at ${(peakResident(main) / 2 ** 20).toFixed(0)} MiB`);
  assert.ok(peak < 2 ** 30, `the page's largest process peaked at ${peak} bytes for a zip of ${size}`);
  fs.rmSync(zip);
  assert.deepEqual(problems, [], 'the page reported errors');
});

// The summary's lines, once they hold `line`.
const summaryWith = (page, line) => until(`the summary to say "${line}"`, async () => {
  const lines = (await page.evaluate(() => document.querySelector('[role=status]').innerText)).split('\n').map((l) => l.trim());
  return lines.includes(line) ? lines : null;
}, {timeout: 60000, interval: 100});

test('in Firefox an old tab after an update recovers from a fault of its module, and its zip is told to reload', async () => {
  const table = expected('table');
  const demo = table.byName['demo.kva'];
  const kinds = table.byName['kinds.kva'];
  const {second, served, update} = await twoBuilds();
  const own = await serve(served);
  try {
    const {page: old, problems} = await openInFirefox({archives: [demo]}, {origin: own.origin});
    update();
    const fresh = await made.browser.newPage();
    await fresh.goto(own.origin + '/');
    await until('the second build\'s service worker to control the old tab, its cache alone', () => old.evaluate(async (name) => {
      const registration = await navigator.serviceWorker.getRegistration();
      return JSON.stringify(await caches.keys()) === JSON.stringify([name]) && registration?.active?.state === 'activated' &&
        navigator.serviceWorker.controller?.state === 'activated' && !registration.installing && !registration.waiting;
    }, `${cacheOf(second)} ${own.origin}/`));

    const trap = path.join(scratch('trap'), 'miruwav-trap-open.kva');
    fs.copyFileSync(kinds.path, trap);
    await openFiles(old, [demo.path, trap, kinds.path]);
    await summaryWith(old, 'Failed: miruwav-trap-open.kva: the converter failed while opening miruwav-trap-open.kva and was restarted');
    for (const name of [demo.name, kinds.name]) await old.waitForSelector(aria('region', name), {timeout: 60000});
    await old.locator(aria('button', `${english.play} ボイス01.wav`)).click();
    await until('the restarted module\'s ボイス01 to play', () => old.evaluate(() => {
      const audio = document.querySelector('audio');
      return audio.src.startsWith('blob:') && (audio.currentTime > 0 || audio.ended);
    }));

    await old.locator(aria('button', english.saveAll)).click();
    const lines = await summaryWith(old, `Failed: ${reload.en.updated}`);
    assert.ok(lines.includes('Written: 0 files'), `${lines}`);
    await fresh.close();
    await old.close();
    assert.deepEqual(problems, [], 'the page reported errors');
  } finally {
    own.close();
  }
});

test('in Firefox a module that cannot be started, or a Worker that cannot be loaded, answers every open: reload', async () => {
  const table = expected('table');
  for (const [file, why] of [['miruwav.wasm', 'module'], ['worker.js', 'worker']]) {
    const own = await serve(siteCopy(`missing-${file}`, (site) => fs.rmSync(path.join(site, file))));
    try {
      const {page, problems} = await firefoxPage(own.origin);
      for (const archive of [table.byName['demo.kva'], table.byName['kinds.kva']]) {
        await openFiles(page, [archive.path]);
        assert.deepEqual(await summaryWith(page, failedLine('en', archive.name, reload.en[why])),
                         [failedLine('en', archive.name, reload.en[why])], `${file} missing: the summary`);
      }
      await page.close();
      // Firefox itself reports the file it could not load.
      assert.deepEqual(problems.filter((line) => !line.includes(`${own.origin}/${file}`)), [],
                       `${file} missing: the page reported errors`);
    } finally {
      own.close();
    }
  }
});

test('in Firefox play through goes down the sorted rows, and a click on the waveform seeks', async () => {
  const listen = expected('listen');
  const {page, problems} = await openInFirefox(listen);
  await page.evaluate(() => {
    const log = [];
    Object.defineProperty(window, '__miruwavEvents', {value: log});
    for (const type of ['playing', 'ended']) {
      document.addEventListener(type, () => log.push(`${type} ${navigator.mediaSession.metadata?.title}`), true);
    }
  });
  // By name: a, b, c, odd, readme (no sound), tone.
  await page.locator(aria('button', english.columns[1])).click();
  await until('the sort by name', () => page.evaluate(() =>
    document.querySelector('[role=row][aria-rowindex="2"] .col-name .text')?.textContent === 'a.wav'));
  await page.locator(aria('switch', 'Play through')).click();
  await page.locator(aria('button', `${english.play} a.wav`)).click();
  const log = await until('a, b and c to play and end', () => page.evaluate(() =>
    (window.__miruwavEvents.includes('ended c.wav') ? window.__miruwavEvents.slice() : null)));
  const order = [...new Set(log.filter((line) => line.startsWith('playing ')))].slice(0, 3);
  // odd.wav (64 bits a sample) does not decode in Firefox either: its row says so.
  await until('odd.wav\'s note', () => page.evaluate(() => [...document.querySelectorAll('[role=row]')]
    .some((row) => row.innerText.includes('odd.wav') && row.innerText.includes('this browser cannot play it; it still saves'))));
  assert.deepEqual(order, ['playing a.wav', 'playing b.wav', 'playing c.wav'], `the order played: ${log}`);
  assert.ok(log.indexOf('ended a.wav') < log.indexOf('playing b.wav') && log.indexOf('ended b.wav') < log.indexOf('playing c.wav'),
            `each plays after the one before ended: ${log}`);
  await page.locator(aria('switch', 'Play through')).click();

  await page.locator(aria('button', `${english.play} tone.wav`)).click();
  await until('the waveform of tone.wav', () => page.evaluate(() => document.getElementById('wave').dataset.drawn === 'yes' &&
    navigator.mediaSession.metadata?.title === 'tone.wav' && document.querySelector('audio').duration > 0));
  await page.evaluate(() => document.querySelector('audio').pause());
  await until('the player to pause', () => page.evaluate(() => document.querySelector('audio').paused));
  const box = await page.evaluate(() => {
    const wave = document.getElementById('wave');
    wave.scrollIntoView({block: 'center'});
    const {x, y, width, height} = wave.getBoundingClientRect();
    return {x, y, width, height};
  });
  // One seek: Firefox 153 lands a second seek of a paused WAV on one of its own read boundaries,
  // at times more than a second away from the time the page set (the page's own seek is checked
  // in Chromium, click after click).
  for (const fraction of [0.25]) {
    await page.mouse.click(box.x + fraction * box.width, box.y + box.height / 2);
    const {at, duration} = await until(`the seek to ${fraction}`, () => page.evaluate((want) => {
      const audio = document.querySelector('audio');
      // Once the seek is done: the position then stays, the player being paused.
      return !audio.seeking && Math.abs(audio.currentTime - want * audio.duration) < 0.2
        ? {at: audio.currentTime, duration: audio.duration} : null;
    }, fraction));
    assert.ok(Math.abs(at - fraction * duration) <= 0.01 * duration, `a click at ${fraction}: ${at} s of ${duration} s`);
  }
  assert.deepEqual(problems, [], 'the page reported errors');
});

test('in Firefox listening comfort: the volume survives a reload, "Even out loudness" plays at gains in the ratio of the loudness, "Play on select" plays three rows for three ↓', async () => {
  const comfort = expected('comfort');
  const words = COMFORT.en;
  const {page, problems} = await openInFirefox(comfort);
  const playRow = async (name) => {
    await page.locator(aria('button', `${english.play} ${name}`)).click();
    return until(`${name} to play, its loudness known`, () => page.evaluate(playerState, name, true));
  };
  const state = () => page.evaluate(playerState, null, false);
  // The slider by its keys: its top, then 14 steps of 0.05 down.
  await playRow('quiet.wav');
  await page.focus('#volume');
  await page.keyboard.press('End');
  for (let n = 0; n < 14; ++n) await page.keyboard.press('ArrowLeft');
  const set = await state();
  assert.ok(Math.abs(set.slider - 0.3) < 1e-9 && Math.abs(set.volume - 0.3) < 1e-6, `the slider and the player at 0.3: ${JSON.stringify(set)}`);
  await page.locator(aria('switch', words.evenLoudness)).click();
  const seen = {loud: await playRow('loud.wav'), quiet: await playRow('quiet.wav')};
  const level = (name) => rmsLevel(fs.readFileSync(path.join(comfort.out, 'comfort', name)));
  const want = {quiet: level('quiet.wav'), loud: level('loud.wav')};
  for (const name of ['quiet', 'loud']) {
    assert.ok(Math.abs(Number(seen[name].loudness) - want[name]) < 0.01, `${name}: measured ${seen[name].loudness} dB, its RMS ${want[name]} dB`);
  }
  const ratio = seen.quiet.volume / seen.loud.volume;
  assert.ok(Math.abs(ratio / 10 ** ((want.loud - want.quiet) / 20) - 1) < 0.005, `the gains' ratio ${ratio}: ${JSON.stringify(seen)}`);

  // After a reload: the slider, the player's volume and the switch as they were.
  await page.reload();
  await until('the page\'s scripts to run', () => page.evaluate(() => document.getElementById('open-files')?.textContent !== ''));
  const after = await state();
  assert.ok(Math.abs(after.slider - 0.3) < 1e-9 && Math.abs(after.volume - 0.3) < 1e-6, `the volume after a reload: ${JSON.stringify(after)}`);
  assert.equal(await page.evaluate(() => document.getElementById('even-loudness').checked), true, 'the switch after a reload');

  await openFiles(page, [comfort.archives[0].path]);
  await page.waitForSelector(aria('region', comfort.archives[0].name), {timeout: 60000});
  await page.locator(aria('switch', words.playOnSelect)).click();
  // A click on quiet.wav's kind cell puts the focus on its row. The locator clicks once the cell
  // stands still: the page is still laying out what the open brought.
  await page.locator('.grid-body [role=row][aria-label^="quiet.wav, "] [role=gridcell][aria-colindex="3"]').click();
  await until('the focus on quiet.wav\'s row', () => page.evaluate(() =>
    document.activeElement?.closest('[role=row]')?.querySelector('.col-name .text')?.textContent === 'quiet.wav' || null));
  const played = [];
  for (const name of ['loud.wav', 'third.wav', 'fourth.wav']) {
    await page.keyboard.press('ArrowDown');
    played.push((await until(`↓ to play ${name}`, () => page.evaluate(playerState, name, false))).rows[0]);
  }
  assert.deepEqual(played, ['loud.wav', 'third.wav', 'fourth.wav'], 'the rows played, one at a time');
  assert.deepEqual(problems, [], 'the page reported errors');
});

test('in Firefox a second save of one of two archives of one name keeps to the folder it holds, and its row\'s save is its own WAV', async () => {
  const same = expected('same');
  const own = (n) => same.separate[n].tree;
  const inFolder = (folder, tree) => Object.fromEntries(Object.entries(tree).map(([file, got]) => [`${folder}/${file}`, got]));
  const {page, problems} = await openInFirefox({archives: same.archives.slice(0, 2)}, {viewport: {width: 1280, height: 3000}});
  await until('both voice.kva open', () => page.evaluate(() => document.querySelectorAll('section.archive [role=grid]').length === 2));
  fs.rmSync(await saveZip(page, {...inFolder('voice', own(0)), ...inFolder('voice (2)', own(1))}, 'MiruWav.zip'));
  const summaryText = () => page.evaluate(() =>
    [...document.querySelectorAll('[role=status]')].map((e) => e.innerText).find((t) => /^(Written|Stopped): |^The download was cancelled|^The disk or the storage quota is full/m.test(t)) ?? null);
  const previous = await summaryText();

  // The second archive's row: the second of the two checkboxes and save buttons of that name.
  const [, select] = await page.$$(aria('checkbox', `${english.select} hello.wav`));
  await select.click();
  const before = new Set(fs.readdirSync(made.downloads));
  await page.locator(aria('button', english.saveSelected)).click();
  const said = await until('the summary of Save selected', async () => {
    const text = await summaryText();
    return text && text !== previous ? text : null;
  }, {timeout: 120000});
  const lines = said.split('\n').map((line) => line.trim());
  assert.ok(lines.includes('Written: 1 file'), `Save selected: ${said}`);
  assert.deepEqual(lines.filter((line) => line.includes('saved into the folder')),
                   ['voice.kva: saved into the folder “voice (2)”, since an archive opened before it holds “voice”'], said);
  const zip = await downloaded(before, 'voice (2).zip');
  const {members} = zipMembers(zip);
  assert.deepEqual(Object.fromEntries(Object.entries(members).map(([member, m]) => [member, {sha256: m.sha256, size: m.size}])),
                   {'voice (2)/hello.wav': own(1)['hello.wav']}, 'the zip of the selection, in the folder the archive holds');
  fs.rmSync(zip);

  const [, save] = await page.$$(aria('button', 'Save hello.wav'));
  const beforeOne = new Set(fs.readdirSync(made.downloads));
  await save.click();
  const one = await downloaded(beforeOne, 'hello.wav');
  const bytes = fs.readFileSync(one);
  assert.deepEqual({sha256: crypto.createHash('sha256').update(bytes).digest('hex'), size: bytes.length}, own(1)['hello.wav'],
                   'the row\'s save of the second archive');
  fs.rmSync(one);
  assert.deepEqual(problems, [], 'the page reported errors');
});

test('in Firefox a row of the last archive of a game\'s folder plays, and the pause control, the time and the waveform stay in view at the top, the middle and the bottom of the page', async () => {
  const game = gameFolder();
  for (const viewport of [{width: 1280, height: 800}, {width: 390, height: 844}]) {
    const {page, problems} = await firefoxPage(made.server.origin, {viewport});
    const files = game.direct.map((name) => game.byName[name]);
    await openFiles(page, files.map((file) => file.path));
    const last = files.filter((file) => file.rows).at(-1).name;
    await page.waitForSelector(`[role=grid][aria-label="${last}"]`, {timeout: 60000});
    const name = await page.evaluate((last, play) => {
      const grid = [...document.querySelectorAll('[role=grid]')].find((g) => g.getAttribute('aria-label') === last);
      document.querySelector('audio').loop = true;
      return grid.querySelector('button.play').getAttribute('aria-label').slice(play.length + 1);
    }, last, english.play);
    // By CSS: the accessibility tree of 40-odd tables is slow for Firefox's aria queries.
    await page.click(`button[aria-label="${english.play} ${name}"]`);
    await until('the entry to play', () => page.evaluate(() => !document.querySelector('audio').paused && document.querySelector('audio').currentTime > 0));
    const seen = await page.evaluate(barInView, name, 'Pause');
    assert.ok(seen.height > 8 * viewport.height, `the page is many windows tall: ${seen.height}`);
    assert.ok(allInView(seen), `${viewport.width} px: the player in view wherever the page is scrolled: ${JSON.stringify(seen)}`);
    assert.equal(seen.rowButtons, 1, 'the row\'s button says Pause');
    const source = await page.evaluate(() => document.querySelector('audio').src);
    await page.click(`button[aria-label="Pause ${name}"]`);
    await until('the row\'s button to pause', () => page.evaluate(() => document.querySelector('audio').paused));
    assert.equal(await page.evaluate(() => document.querySelector('audio').src), source, 'paused, not started again');
    assert.deepEqual(problems, [], 'the page reported errors');
    await page.close();
  }
});

test('in Firefox the language and the play-through switch survive a reload', async () => {
  const {page, problems} = await firefoxPage(made.server.origin);
  const lang = () => page.evaluate(() => document.documentElement.lang);
  const switchOn = () => page.evaluate(() => document.getElementById('play-through').checked);
  assert.equal(await lang(), 'en', 'an English browser starts in English');
  assert.equal(await switchOn(), false, 'play through starts off');
  await page.locator(aria('button', english.language)).click();
  await page.locator(aria('switch', japanese.playThrough)).click();
  await page.reload();
  await page.locator(aria('button', japanese.language)).wait();
  assert.equal(await lang(), 'ja', 'the page is in Japanese after the reload');
  assert.equal(await switchOn(), true, 'play through is still on');
  await page.locator(aria('button', japanese.language)).click();
  await page.locator(aria('switch', english.playThrough)).click();
  await page.reload();
  await page.locator(aria('button', english.language)).wait();
  assert.equal(await lang(), 'en', 'English again after the reload');
  assert.equal(await switchOn(), false, 'play through is off again');
  // Firefox gives the page no handles to the user's files: no recent list is offered.
  assert.equal(await page.evaluate(() => document.getElementById('recent-button').hidden && document.getElementById('recent').hidden), true,
               'no recent list');
  await page.close();
  assert.deepEqual(problems, [], 'the page reported errors');
});

// Firefox's driver hands an input files, never a folder (WebDriver BiDi's input.setFiles refuses
// one: "File error: Is directory"), so the folder itself cannot be given here; what is checked is
// that "Open a folder…" brings up the folder input's chooser, for a folder, where there is no
// folder picker.
test('in Firefox "Open a folder…" brings up the chooser of the folder input', async () => {
  const {page, problems} = await firefoxPage(made.server.origin);
  await page.locator(aria('button', english.openFolder)).wait();
  // Which input the page asks to open: its click, seen first.
  await page.evaluate(() => {
    const clicked = [];
    Object.defineProperty(window, '__miruwavClicked', {value: clicked});
    document.addEventListener('click', (event) => {
      if (event.target instanceof HTMLInputElement) clicked.push({id: event.target.id, folder: event.target.webkitdirectory});
    }, true);
  });
  const [chooser] = await Promise.all([page.waitForFileChooser({timeout: 10000}), page.locator(aria('button', english.openFolder)).click()]);
  assert.deepEqual(await page.evaluate(() => window.__miruwavClicked), [{id: 'folder-input', folder: true}], 'the input opened');
  assert.equal(chooser.isMultiple(), false, 'a folder\'s chooser (the archives\' own takes several files)');
  await chooser.cancel();
  await page.close();
  assert.deepEqual(problems, [], 'the page reported errors');
});
