// The page in WebKit, the engine of Safari on Mac and iPhone: Debian's WebKitGTK MiniBrowser lists
// archives as kva2wav.exe --list does, plays entries to their end, downloads a row's WAV as
// kva2wav.exe writes it, and, having no folder picker and no private file system, saves all as
// one zip that the service worker streams, whose members Python's zipfile reads back as
// kva2wav.exe's tree.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {cacheOf, failedLine, reload, siteCopy, twoBuilds} from './builds.mjs';
import {english, expected, japanese, scratch, serve, shownRow, until, zipMembers} from './harness.mjs';
import {KEYS, downloaded, launchWebKit} from './webkit.mjs';
import {gameFolder} from './game_folder.mjs';
import {allInView, barInView} from './in_view.mjs';
import {COMFORT, playerState, rmsLevel} from './comfort.mjs';

const made = {};
before(async () => {
  made.table = expected('table');
  made.server = await serve();
  made.webkit = await launchWebKit();
});
after(async () => {
  await made.webkit?.close();
  made.server?.close();
});

// The page loaded afresh in the file's one MiniBrowser.
async function openPage() {
  const {session} = made.webkit;
  await session.open(made.server.origin);
  return session;
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// An archive's grid, read in the page: its headers, aria-rowcount and every row's cell texts by
// aria-rowindex (kva2wav's own figure where the cell shows another), scrolling its box a screen at a time to have the rows that are not drawn drawn.
const readGrid = async (name) => {
  const grid = [...document.querySelectorAll('[role=grid]')].find((g) => g.getAttribute('aria-label') === name);
  if (!grid) return null;
  const box = grid.parentElement;
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const rows = {};
  box.scrollTop = 0;
  await frame();
  for (;;) {
    for (const row of grid.querySelectorAll('[role=row]')) {
      const cells = [...row.querySelectorAll('[role=gridcell]')].map((cell) => cell.dataset.exact ?? cell.innerText.trim());
      if (cells.length) rows[row.getAttribute('aria-rowindex')] = cells;
    }
    if (box.scrollTop + box.clientHeight >= box.scrollHeight) break;
    box.scrollTop += box.clientHeight;
    await frame();
  }
  return {
    headers: [...grid.querySelectorAll('[role=columnheader]')].map((header) => header.innerText.trim()),
    rowCount: Number(grid.getAttribute('aria-rowcount')),
    rows: Object.entries(rows).sort((a, b) => a[0] - b[0]).map(([, cells]) => cells),
  };
};

test('in WebKit each archive\'s grid shows what kva2wav.exe --list gives, and a rejected file says why', async () => {
  const page = await openPage();
  const {archives} = made.table;
  await page.openArchives(archives.map((archive) => archive.path));
  const differences = [];
  const differ = (what, seen, want) => {
    if (JSON.stringify(seen) !== JSON.stringify(want)) differences.push(`${what}: saw ${JSON.stringify(seen)}, expected ${JSON.stringify(want)}`);
  };
  for (const archive of archives.filter((a) => a.rows !== null)) {
    const grid = await page.run(readGrid, archive.name);
    if (!grid) {
      differences.push(`${archive.name}: no grid`);
      continue;
    }
    differ(`${archive.name}: the column headers`, grid.headers, english.columns);
    differ(`${archive.name}: aria-rowcount`, grid.rowCount, archive.rows.length + 1);
    differ(`${archive.name}: the number of rows`, grid.rows.length, archive.rows.length);
    archive.rows.forEach((row, i) => {
      const want = shownRow(row);
      // A later entry written under the same name (as Windows compares names) takes the file.
      if (row.file && archive.rows.slice(i + 1).some((later) => later.file?.toUpperCase() === row.file.toUpperCase())) {
        want.noteEmpty = false;
      }
      const seen = grid.rows[i] || [];
      differ(`${archive.name} row ${i} (kva2wav.exe --list: ${JSON.stringify(row)})`, seen.slice(0, 8),
             [want.index, want.name, want.kind, want.channels, want.rate, want.bits, want.duration, want.size]);
      if (want.noteEmpty !== null && (seen[8] === '') !== want.noteEmpty) {
        differ(`${archive.name} row ${i}'s note`, seen[8], want.noteEmpty ? '' : '(a reason)');
      }
    });
  }
  for (const archive of archives.filter((a) => a.rows === null)) {
    const shown = await page.run((name) => {
      const section = [...document.querySelectorAll('section.archive')].find((s) => s.querySelector('h2')?.textContent === name);
      return section ? {grid: Boolean(section.querySelector('[role=grid]')), text: section.innerText} : null;
    }, archive.name);
    const reason = archive.said.replace(/^not an archive: /, '');
    if (!shown || shown.grid || !shown.text.includes('Not an archive: ') || !shown.text.includes(reason)) {
      differences.push(`${archive.name}: expected a section without a table saying "Not an archive: …${reason}", saw ${JSON.stringify(shown)}`);
    }
  }
  assert.deepEqual(differences, [], 'the page in WebKit against kva2wav.exe --list');
  assert.deepEqual(await page.problems(), [], 'the page reported errors');
});

// The duration of a WAV file as kva2wav.exe wrote it (44-byte header): its samples' bytes over its
// byte rate.
function duration(file) {
  const data = fs.readFileSync(file);
  return (data.length - 44) / data.readUInt32LE(28);
}

test('in WebKit ▶ plays each entry to its end', async () => {
  const page = await openPage();
  const demo = made.table.byName['demo.kva'];
  const kinds = made.table.byName['kinds.kva'];
  await page.openArchives([demo.path, kinds.path]);
  // Each source that the player's `ended` event was fired for.
  await page.run(() => {
    const ended = [];
    Object.defineProperty(window, '__miruwavEnded', {value: ended});
    const audio = document.querySelector('audio');
    audio.addEventListener('ended', () => ended.push(audio.src));
  });
  let previous = '';
  for (const [archive, file] of [['demo.kva', 'ボイス01.wav'], ['kinds.kva', 'stereo8.wav'], ['demo.kva', 'se_chime.wav']]) {
    const key = `${archive.replace(/\.kva$/, '')}/${file}`;
    const want = duration(path.join(made.table.out, key));
    await page.pressButton(archive, `${english.play} ${file}`);
    // The ended event comes after `ended` turns true; both stay until the next entry plays.
    let last;
    const seen = await until(`${key} to play to its end and its ended event`, async () => {
      last = await page.run(() => {
        const audio = document.querySelector('audio');
        return {src: audio.src, duration: audio.duration, at: audio.currentTime, ended: audio.ended, paused: audio.paused,
                readyState: audio.readyState, error: audio.error?.message ?? audio.error?.code ?? null,
                events: window.__miruwavEnded.filter((src) => src === audio.src).length};
      });
      return last.src.startsWith('blob:') && last.src !== previous && last.ended && last.events > 0 ? last : null;
    }, {timeout: 30000}).catch((error) => {
      throw new Error(`${error.message}; the player: ${JSON.stringify(last)}`);
    });
    previous = seen.src;
    assert.ok(Math.abs(seen.duration - want) <= 0.001, `${key}: the player's duration ${seen.duration} s against the entry's ${want} s`);
    assert.ok(Math.abs(seen.at - seen.duration) <= 0.001, `${key}: ended at ${seen.at} s of ${seen.duration} s`);
    assert.equal(seen.events, 1, `${key}: the ended events for its source`);
  }
  assert.deepEqual(await page.problems(), [], 'the page reported errors');
});

// The rows that give a file of their own: a later entry that takes the same file name would
// leave kva2wav.exe's tree holding the later one's bytes.
function ownFiles(archive) {
  const files = archive.rows.filter((row) => row.kind === 'sound' && row.file);
  return files.filter((row) => files.filter((other) => other.file.toLowerCase() === row.file.toLowerCase()).length === 1);
}

test('in WebKit each row\'s save button downloads kva2wav.exe\'s file under its name', async () => {
  const {downloads} = made.webkit;
  let saved = 0;
  for (const name of ['demo.kva', 'kinds.kva', '音声テスト.kva', 'winnames.kva']) {
    const archive = made.table.byName[name];
    const page = await openPage();
    await page.openArchives([archive.path]);
    for (const row of ownFiles(archive)) {
      const key = `${row.folder}/${row.file}`;
      const before = new Set(fs.readdirSync(downloads));
      await page.pressButton(archive.name, `Save ${row.file}`);
      const file = await downloaded(downloads, before);
      // WebKit, as Chromium, saves no hidden file: it drops a leading dot and gives the name left,
      // which has no extension then, one after the type.
      const as = row.file.startsWith('.') ? `${row.file.slice(1)}.wav` : row.file;
      const bytes = fs.readFileSync(file);
      fs.rmSync(file);
      assert.deepEqual({name: path.basename(file), sha256: sha256(bytes), size: bytes.length},
                       {name: as, ...made.table.tree[key]}, `${key}: the download against kva2wav.exe's file`);
      ++saved;
    }
    assert.deepEqual(await page.problems(), [], `the page reported errors (${name})`);
  }
  assert.ok(saved >= 15, `rows saved one by one: ${saved}`);
});

// Saves all of `archives` in one MiniBrowser, and checks the zip download, named `name`, against
// `tree` (kva2wav.exe's files: {path: {sha256, size}}).
async function saveZip(archives, name, tree) {
  const {downloads} = made.webkit;
  const page = await openPage();
  await page.openArchives(archives.map((archive) => archive.path));
  assert.deepEqual(await page.run(() => [typeof window.showDirectoryPicker, typeof navigator.storage?.getDirectory]),
                   ['undefined', 'undefined'], 'WebKit has no folder picker and no private file system, so the zip is saved');
  const before = new Set(fs.readdirSync(downloads));
  await page.press('the Save all button', () => document.getElementById('save-all'));
  const said = await until('the summary of the save', () => page.run(() => {
    const text = document.getElementById('summary').innerText;
    return /^(Written|Stopped): |^The download was cancelled|^The disk or the storage quota is full/m.test(text) ? text : null;
  }), {timeout: 120000});
  const files = Object.keys(tree).length;
  assert.ok(said.includes(`Written: ${files} files`), `the summary should say "Written: ${files} files": ${said}`);
  const zip = await downloaded(downloads, before, {timeout: 120000});
  assert.equal(path.basename(zip), name, 'the name WebKit saved the zip under');
  const {order, members} = zipMembers(zip);
  fs.rmSync(zip);
  assert.equal(new Set(order).size, order.length, `no member path twice: ${order}`);
  for (const [member, {stored, utf8}] of Object.entries(members)) {
    assert.ok(stored && utf8, `${member}: stored ${stored}, UTF-8 name ${utf8}`);
  }
  const got = Object.fromEntries(Object.entries(members).map(([member, m]) => [member, {sha256: m.sha256, size: m.size}]));
  assert.deepEqual(got, tree, 'the zip\'s members against kva2wav.exe\'s files');
  assert.deepEqual(await page.problems(), [], 'the page reported errors');
}

test('in WebKit saving all downloads one zip of kva2wav.exe\'s tree', async () => {
  // Several archives: the zip takes the page's name.
  await saveZip(made.table.archives, 'MiruWav.zip', made.table.tree);
});

// The summary's lines, once they hold `line`.
const summaryWith = (page, line) => until(`the summary to say "${line}"`, async () => {
  // WebKit's innerText ends the last line with a line break.
  const lines = (await page.run(() => document.getElementById('summary').innerText)).split('\n').map((l) => l.trim())
      .filter(Boolean);
  return lines.includes(line) ? lines : null;
}, {timeout: 60000, interval: 100});

test('in WebKit an old tab after an update recovers from a fault of its module, and its zip is told to reload', async () => {
  const page = made.webkit.session;
  const demo = made.table.byName['demo.kva'];
  const kinds = made.table.byName['kinds.kva'];
  const {second, served, update} = await twoBuilds();
  const own = await serve(served);
  try {
    await page.open(own.origin);
    await until('the service worker to control the page', () => page.run(async () =>
      (await navigator.serviceWorker.getRegistration())?.active?.state === 'activated' && Boolean(navigator.serviceWorker.controller)));
    await page.openArchives([demo.path]);

    update();
    const oldTab = await page.get('/window');
    const {handle: newTab} = await page.post('/window/new', {type: 'tab'});
    await page.post('/window', {handle: newTab});
    await page.goto(`${own.origin}/`);
    await page.post('/window', {handle: oldTab});
    await until('the second build\'s service worker to control the old tab, its cache alone', () => page.run(async (name) => {
      const registration = await navigator.serviceWorker.getRegistration();
      return JSON.stringify(await caches.keys()) === JSON.stringify([name]) && registration?.active?.state === 'activated' &&
        navigator.serviceWorker.controller?.state === 'activated' && !registration.installing && !registration.waiting;
    }, `${cacheOf(second)} ${own.origin}/`));

    const trap = path.join(scratch('trap'), 'miruwav-trap-open.kva');
    fs.copyFileSync(kinds.path, trap);
    await page.sendKeys(await page.find('#file-input'), [demo.path, trap, kinds.path].join('\n'));
    await summaryWith(page, 'Failed: miruwav-trap-open.kva: the converter failed while opening miruwav-trap-open.kva and was restarted');
    await until('the sections of the archives opened again', () => page.run((names) => {
      const shown = [...document.querySelectorAll('section.archive h2')].map((h) => h.textContent);
      return JSON.stringify(shown) === JSON.stringify(names);
    }, [demo.name, kinds.name]));
    await page.pressButton(demo.name, `${english.play} ボイス01.wav`);
    await until('the restarted module\'s ボイス01 to play', () => page.run(() => {
      const audio = document.querySelector('audio');
      return audio.src.startsWith('blob:') && (audio.currentTime > 0 || audio.ended);
    }));

    await page.press('the Save all button', () => document.getElementById('save-all'));
    const lines = await summaryWith(page, `Failed: ${reload.en.updated}`);
    assert.ok(lines.includes('Written: 0 files'), `${lines}`);
    assert.deepEqual(await page.problems(), [], 'the page reported errors');
    await page.post('/window', {handle: newTab});
    await page.closeWindow();
    await page.post('/window', {handle: oldTab});
  } finally {
    own.close();
  }
});

test('in WebKit a module that cannot be started, or a Worker that cannot be loaded, answers every open: reload', async () => {
  const page = made.webkit.session;
  for (const [file, why] of [['miruwav.wasm', 'module'], ['worker.js', 'worker']]) {
    const own = await serve(siteCopy(`missing-${file}`, (site) => fs.rmSync(path.join(site, file))));
    try {
      await page.open(own.origin);
      for (const archive of [made.table.byName['demo.kva'], made.table.byName['kinds.kva']]) {
        await page.sendKeys(await page.find('#file-input'), archive.path);
        assert.deepEqual(await summaryWith(page, failedLine('en', archive.name, reload.en[why])),
                         [failedLine('en', archive.name, reload.en[why])], `${file} missing: the summary`);
      }
      assert.deepEqual(await page.problems(), [], `${file} missing: the page reported errors`);
    } finally {
      own.close();
    }
  }
});

test('in WebKit the zip of one archive is named after its folder, quotes, brackets and Japanese as they are', async () => {
  const demo = made.table.byName['demo.kva'];
  // The folder takes Windows' names: '*' is '_' there, and stays so in the zip's name.
  const copy = path.join(scratch('named'), "ボイス'(1)*テスト.kva");
  const folder = "ボイス'(1)_テスト";
  fs.copyFileSync(demo.path, copy);
  const tree = Object.fromEntries(Object.entries(made.table.tree).filter(([file]) => file.startsWith('demo/'))
      .map(([file, got]) => [`${folder}/${file.slice('demo/'.length)}`, got]));
  assert.ok(Object.keys(tree).length > 0, 'kva2wav.exe wrote the demo archive\'s files');
  await saveZip([{path: copy}], `${folder}.zip`, tree);
});

test('in WebKit a second save of one of two archives of one name keeps to the folder it holds, and its row\'s save is its own WAV', async () => {
  const {downloads} = made.webkit;
  const same = expected('same');
  const own = (n) => same.separate[n].tree;
  const inFolder = (folder, tree) => Object.fromEntries(Object.entries(tree).map(([file, got]) => [`${folder}/${file}`, got]));
  const page = await openPage();
  await page.openArchives(same.archives.slice(0, 2).map((archive) => archive.path));
  await until('both voice.kva open', () => page.run(() => document.querySelectorAll('section.archive [role=grid]').length === 2));
  const summaryText = () => page.run(() => {
    const text = document.getElementById('summary').innerText;
    return /^(Written|Stopped): |^The download was cancelled|^The disk or the storage quota is full/m.test(text) ? text : null;
  });
  // Saves with the button `id` and gives the summary after `previous` and the zip's members.
  const saveZip = async (id, previous) => {
    const before = new Set(fs.readdirSync(downloads));
    await page.press(`the button ${id}`, (id) => document.getElementById(id), id);
    const said = await until('the summary of the save', async () => {
      const text = await summaryText();
      return text && text !== previous ? text : null;
    }, {timeout: 120000});
    const zip = await downloaded(downloads, before, {timeout: 120000});
    const {members} = zipMembers(zip);
    fs.rmSync(zip);
    return {said, name: path.basename(zip),
            tree: Object.fromEntries(Object.entries(members).map(([member, m]) => [member, {sha256: m.sha256, size: m.size}]))};
  };
  // The second archive's section holds the element `selector`.
  const inSecond = (selector) => [...document.querySelectorAll('section.archive')][1]?.querySelector(selector) ?? null;

  const all = await saveZip('save-all', null);
  assert.deepEqual({name: all.name, tree: all.tree},
                   {name: 'MiruWav.zip', tree: {...inFolder('voice', own(0)), ...inFolder('voice (2)', own(1))}}, all.said);
  await page.press('the second archive\'s checkbox of hello.wav', inSecond, `input[aria-label="${english.select} hello.wav"]`);
  const selected = await saveZip('save-selected', all.said);
  const lines = selected.said.split('\n').map((line) => line.trim());
  assert.ok(lines.includes('Written: 1 file'), `Save selected: ${selected.said}`);
  assert.deepEqual(lines.filter((line) => line.includes('saved into the folder')),
                   ['voice.kva: saved into the folder “voice (2)”, since an archive opened before it holds “voice”'], selected.said);
  assert.deepEqual({name: selected.name, tree: selected.tree},
                   {name: 'voice (2).zip', tree: {'voice (2)/hello.wav': own(1)['hello.wav']}}, 'the zip of the selection');

  const before = new Set(fs.readdirSync(downloads));
  await page.press('the second archive\'s save button of hello.wav', inSecond, 'button[aria-label="Save hello.wav"]');
  const file = await downloaded(downloads, before);
  const bytes = fs.readFileSync(file);
  fs.rmSync(file);
  assert.deepEqual({name: path.basename(file), sha256: sha256(bytes), size: bytes.length}, {name: 'hello.wav', ...own(1)['hello.wav']},
                   'the row\'s save of the second archive');
  assert.deepEqual(await page.problems(), [], 'the page reported errors');
});

test('in WebKit a row of the last archive of a game\'s folder plays, and the pause control, the time and the waveform stay in view at the top, the middle and the bottom of the page', async () => {
  const game = gameFolder();
  const page = await openPage();
  const files = game.direct.map((name) => game.byName[name]);
  await page.openArchives(files.map((file) => file.path));
  const last = files.filter((file) => file.rows).at(-1).name;
  const name = await until('the last table', () => page.run((last, play) => {
    const grid = [...document.querySelectorAll('[role=grid]')].find((g) => g.getAttribute('aria-label') === last);
    document.querySelector('audio').loop = true;
    return grid?.querySelector('button.play')?.getAttribute('aria-label').slice(play.length + 1) ?? null;
  }, last, english.play));
  await page.pressButton(last, `${english.play} ${name}`);
  await until('the entry to play', () => page.run(() => !document.querySelector('audio').paused && document.querySelector('audio').currentTime > 0));
  const seen = await page.run(barInView, name, 'Pause');
  assert.ok(seen.height > 8 * seen.window, `the page is many windows tall: ${seen.height}`);
  assert.ok(allInView(seen), `the player in view wherever the page is scrolled: ${JSON.stringify(seen)}`);
  assert.equal(seen.rowButtons, 1, 'the row\'s button says Pause');
  const source = await page.run(() => document.querySelector('audio').src);
  await page.pressButton(last, `Pause ${name}`);
  await until('the row\'s button to pause', () => page.run(() => document.querySelector('audio').paused));
  assert.equal(await page.run(() => document.querySelector('audio').src), source, 'paused, not started again');
  assert.deepEqual(await page.problems(), [], 'the page reported errors');
});

test('in WebKit the language and the play-through switch survive a reload', async () => {
  let page = await openPage();
  const read = () => page.run(() => ({lang: document.documentElement.lang, playThrough: document.getElementById('play-through').checked,
                                      language: document.getElementById('language').textContent}));
  assert.deepEqual(await read(), {lang: 'en', playThrough: false, language: english.language}, 'an English browser starts in English, play through off');
  await page.press('the language button', () => document.getElementById('language'));
  await page.press('the play-through switch', () => document.getElementById('play-through'));
  page = await openPage();
  assert.deepEqual(await read(), {lang: 'ja', playThrough: true, language: japanese.language}, 'after the reload: Japanese, play through on');
  await page.press('the language button', () => document.getElementById('language'));
  await page.press('the play-through switch', () => document.getElementById('play-through'));
  page = await openPage();
  assert.deepEqual(await read(), {lang: 'en', playThrough: false, language: english.language}, 'after the reload: English, play through off again');
  // WebKit gives the page no handles to the user's files: no recent list is offered.
  assert.equal(await page.run(() => document.getElementById('recent-button').hidden && document.getElementById('recent').hidden), true,
               'no recent list');
  assert.deepEqual(await page.problems(), [], 'the page reported errors');
});

// WebKitWebDriver hands a folder input the folder itself as one empty file, never the files in
// it, so the folder cannot be given here; what is checked is that "Open a folder…" opens the folder
// input, where there is no folder picker.
test('in WebKit "Open a folder…" opens the folder input', async () => {
  const page = await openPage();
  assert.equal(await page.run(() => typeof window.showDirectoryPicker), 'undefined', 'WebKit has no folder picker');
  // Which input the page asks to open: its click, seen first.
  await page.run(() => {
    const clicked = [];
    Object.defineProperty(window, '__miruwavClicked', {value: clicked});
    document.addEventListener('click', (event) => {
      if (event.target instanceof HTMLInputElement) clicked.push({id: event.target.id, folder: event.target.webkitdirectory});
    }, true);
  });
  await page.press('the Open a folder button', () => document.getElementById('open-folder'));
  const clicked = await until('the page to open an input', () => page.run(() => (window.__miruwavClicked.length ? window.__miruwavClicked : null)));
  assert.deepEqual(clicked, [{id: 'folder-input', folder: true}], 'the input opened');
  assert.deepEqual(await page.problems(), [], 'the page reported errors');
});

test('in WebKit listening comfort: the volume survives a reload, "Even out loudness" plays at gains in the ratio of the loudness, "Play on select" plays three rows for three ↓', async () => {
  const comfort = expected('comfort');
  const archive = comfort.archives[0];
  const words = COMFORT.en;
  const page = await openPage();
  await page.openArchives([archive.path]);
  const playRow = async (name) => {
    await page.pressButton(archive.name, `${english.play} ${name}`);
    return until(`${name} to play, its loudness known`, () => page.run(playerState, name, true));
  };
  const pressSwitch = (name) => page.press(`the switch ${name}`, (name) => [...document.querySelectorAll('[role=switch]')]
    .find((input) => input.closest('label')?.textContent.trim() === name) ?? null, name);
  await playRow('quiet.wav');
  // The slider by its keys: its top, then 14 steps of 0.05 down.
  await page.run(() => document.getElementById('volume').focus());
  await page.keys(KEYS.end, ...Array(14).fill(KEYS.left));
  const set = await page.run(playerState, null, false);
  assert.ok(Math.abs(set.slider - 0.3) < 1e-9 && Math.abs(set.volume - 0.3) < 1e-6, `the slider and the player at 0.3: ${JSON.stringify(set)}`);
  await pressSwitch(words.evenLoudness);
  const seen = {loud: await playRow('loud.wav'), quiet: await playRow('quiet.wav')};
  const level = (name) => rmsLevel(fs.readFileSync(path.join(comfort.out, 'comfort', name)));
  const want = {quiet: level('quiet.wav'), loud: level('loud.wav')};
  for (const name of ['quiet', 'loud']) {
    assert.ok(Math.abs(Number(seen[name].loudness) - want[name]) < 0.01, `${name}: measured ${seen[name].loudness} dB, its RMS ${want[name]} dB`);
  }
  const ratio = seen.quiet.volume / seen.loud.volume;
  assert.ok(Math.abs(ratio / 10 ** ((want.loud - want.quiet) / 20) - 1) < 0.005, `the gains' ratio ${ratio}: ${JSON.stringify(seen)}`);

  // After a reload: the slider, the player's volume and the switch as they were.
  await openPage();
  const after = await page.run(playerState, null, false);
  assert.ok(Math.abs(after.slider - 0.3) < 1e-9 && Math.abs(after.volume - 0.3) < 1e-6, `the volume after a reload: ${JSON.stringify(after)}`);
  assert.equal(await page.run(() => document.getElementById('even-loudness').checked), true, 'the switch after a reload');

  await page.openArchives([archive.path]);
  await pressSwitch(words.playOnSelect);
  // A click on quiet.wav's kind cell puts the focus on its row.
  await page.press('the kind cell of quiet.wav', () => [...document.querySelectorAll('[role=row]')]
    .find((row) => row.querySelector('.col-name .text')?.textContent === 'quiet.wav')?.querySelectorAll('[role=gridcell]')[2] ?? null);
  const played = [];
  for (const name of ['loud.wav', 'third.wav', 'fourth.wav']) {
    await page.keys(KEYS.down);
    played.push((await until(`↓ to play ${name}`, () => page.run(playerState, name, false))).rows[0]);
  }
  assert.deepEqual(played, ['loud.wav', 'third.wav', 'fourth.wav'], 'the rows played, one at a time');
  // The switches are left off for the tests after this one, which share the browser's storage.
  await pressSwitch(words.playOnSelect);
  await pressSwitch(words.evenLoudness);
  await page.run(() => document.getElementById('volume').focus());
  await page.keys(KEYS.end);
  assert.equal((await page.run(playerState, null, false)).slider, 1, 'the slider back at its top');
  assert.deepEqual(await page.problems(), [], 'the page reported errors');
});
