// Selections a person can see and manage, on archives of the game folder (game_folder.mjs): a
// Shift range of 5 rows by click, grown by Shift+↓, the toolbar's count, total duration and size
// of what is selected (from kva2wav.exe's listing), Clear selection, and Ctrl+A for the rows a
// table shows; opening another archive keeps those open and what is selected, and Close all starts
// again. In Chromium, Firefox and WebKit.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';
import puppeteer from 'puppeteer-core';
import {english, env, launchChromium, openArchives, openPage, serve, until, waitForArchives} from './harness.mjs';
import {gameFolder} from './game_folder.mjs';
import {launchWebKit} from './webkit.mjs';

const made = {};
before(async () => {
  made.game = gameFolder();
  made.server = await serve();
});
after(() => made.server?.close());

const ARCHIVES = ['voice_ch01.kva', 'se_battle.kva'];

// What the toolbar says of `rows` of an archive, by kva2wav.exe's figures.
function said(archive, rows) {
  let duration = 0;
  let size = 0;
  for (const n of rows) {
    const row = archive.rows[n];
    if (row.duration !== null) duration += Number(row.duration);
    size += row.size;
  }
  const tenths = Math.round(duration * 10);
  const clock = `${Math.floor(tenths / 600)}:${((tenths % 600) / 10).toFixed(1).padStart(4, '0')}`;
  const bytes = size >= 999950 ? `${(size / 1e6).toFixed(1)} MB` : size >= 1000 ? `${(size / 1e3).toFixed(1)} KB` : `${size} B`;
  return `${rows.length} selected · ${clock} · ${bytes}`;
}

const range = (from, to) => Array.from({length: to - from + 1}, (_, n) => from + n);

// What the page shows selected: the line, the rows marked in each table (of those drawn), the
// Save selected and Clear selection buttons.
function selectionShown() {
  const rows = {};
  for (const grid of document.querySelectorAll('[role=grid]')) {
    rows[grid.getAttribute('aria-label')] = [...grid.querySelectorAll('[role=row][aria-selected=true]')]
      .map((row) => Number(row.getAttribute('aria-rowindex')) - 2).sort((a, b) => a - b);
  }
  return {line: document.getElementById('selection').textContent, rows,
          save: !document.getElementById('save-selected').disabled, clear: !document.getElementById('clear-selection').disabled};
}

async function checkSelection(drive, game) {
  const voice = game.byName['voice_ch01.kva'];
  const name = (n) => voice.rows[n].file;
  await drive.tick(name(2));
  await drive.tick(name(6), {shift: true});
  let shown = await drive.read(selectionShown);
  assert.deepEqual(shown.rows['voice_ch01.kva'], range(2, 6), 'Shift+click ticks the rows between');
  assert.deepEqual(shown.rows['se_battle.kva'], [], 'and nothing in the other table');
  assert.equal(shown.line, said(voice, range(2, 6)), 'the toolbar says what is selected');
  assert.ok(shown.save && shown.clear, 'Save selected and Clear selection are enabled');

  // From the row last ticked, Shift+↓ twice takes two more rows.
  await drive.keys(['Shift', 'ArrowDown'], ['Shift', 'ArrowDown']);
  shown = await drive.read(selectionShown);
  assert.deepEqual(shown.rows['voice_ch01.kva'], range(2, 8), 'Shift+↓ grows the range');
  assert.equal(shown.line, said(voice, range(2, 8)));

  await drive.press(english.clearSelection);
  shown = await drive.read(selectionShown);
  assert.deepEqual(shown, {line: '', rows: {'voice_ch01.kva': [], 'se_battle.kva': []}, save: false, clear: false},
                   'Clear selection leaves nothing selected');

  // Ctrl+A in a table selects its rows shown, all of them.
  await drive.tick(name(0));
  await drive.keys(['Control', 'a']);
  shown = await drive.read(selectionShown);
  assert.equal(shown.line, said(voice, range(0, voice.rows.length - 1)), 'Ctrl+A selects every row of the table');
  assert.deepEqual(shown.rows['se_battle.kva'], [], 'and none of another');
  assert.equal(await drive.read((archive) => [...document.querySelectorAll('section.archive')]
    .find((section) => section.querySelector('h2').textContent === archive)
    .querySelector('.archive-tools input').getAttribute('aria-label'), 'voice_ch01.kva'), `${english.selectShown} in voice_ch01.kva`,
               '"Select every row shown" is named with its archive');

  // Opening another archive adds it: the others stay, and so does what is selected.
  await drive.press(english.clearSelection);
  await drive.tick(name(3));
  await drive.tick(name(7), {shift: true});
  await drive.open([game.byName['se_door.kva'].path]);
  await until('the third table', async () => Object.keys((await drive.read(selectionShown)).rows).length === 3);
  shown = await drive.read(selectionShown);
  assert.deepEqual(Object.keys(shown.rows), [...ARCHIVES, 'se_door.kva'], 'the archives open before stay, the new one after them');
  assert.deepEqual(shown.rows['voice_ch01.kva'], range(3, 7), 'their selection stays');
  assert.equal(shown.line, said(voice, range(3, 7)));
  // An archive open already is not opened twice.
  await drive.open([game.byName['voice_ch01.kva'].path]);
  assert.equal(await drive.read(() => document.querySelectorAll('section.archive').length), 3, 'no second voice_ch01.kva');

  await drive.press(english.closeAll);
  shown = await drive.read(selectionShown);
  assert.deepEqual(shown, {line: '', rows: {}, save: false, clear: false}, 'Close all starts again');
  assert.equal(await drive.read(() => document.getElementById('overview').hidden), true, 'with no overview');
}

test('in Chromium a Shift range of 5 rows, grown by Shift+↓, is counted with its duration and size; Clear; Ctrl+A; another archive joins; Close all', async () => {
  const browser = await launchChromium();
  try {
    const {page, problems} = await openPage(browser, made.server.origin, {viewport: {width: 1280, height: 900}});
    const open = (paths) => openArchives(page, paths);
    await openArchives(page, ARCHIVES.map((name) => made.game.byName[name].path));
    await waitForArchives(page, ARCHIVES);
    await until('every table drawn', () => page.evaluate(() => document.querySelectorAll('[role=grid] [role=row][aria-rowindex="2"]').length === 2));
    const table = page.getByRole('grid', {name: 'voice_ch01.kva', exact: true});
    await checkSelection({
      read: (fn, ...args) => page.evaluate(fn, ...args),
      tick: (row, {shift = false} = {}) => table.getByRole('checkbox', {name: `${english.select} ${row}`, exact: true})
        .click({modifiers: shift ? ['Shift'] : []}),
      keys: async (...chords) => { for (const chord of chords) await page.keyboard.press(chord.join('+')); },
      press: (name) => page.getByRole('button', {name, exact: true}).click(),
      open,
    }, made.game);
    assert.deepEqual(problems, [], 'the page reported errors');
  } finally {
    await browser.close();
  }
});

test('in Firefox a Shift range of 5 rows, grown by Shift+↓, is counted with its duration and size; Clear; Ctrl+A; another archive joins; Close all', async () => {
  const browser = await puppeteer.launch({browser: 'firefox', executablePath: env.firefox, headless: true});
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 1280, height: 900});
    const problems = [];
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    await page.goto(made.server.origin + '/');
    await page.locator(`::-p-aria([name="${english.open}"][role="button"])`).wait();
    await (await page.$('#file-input')).uploadFile(...ARCHIVES.map((name) => made.game.byName[name].path));
    await until('every table drawn', () => page.evaluate(() => document.querySelectorAll('[role=grid] [role=row][aria-rowindex="2"]').length === 2));
    const handle = async (fn, ...args) => (await page.evaluateHandle(fn, ...args)).asElement();
    await checkSelection({
      read: (fn, ...args) => page.evaluate(fn, ...args),
      tick: async (row, {shift = false} = {}) => {
        const box = await handle((label) => document.querySelector(`[role=grid][aria-label="voice_ch01.kva"] input[aria-label="${label}"]`),
                                 `${english.select} ${row}`);
        if (shift) await page.keyboard.down('Shift');
        await box.click();
        if (shift) await page.keyboard.up('Shift');
      },
      keys: async (...chords) => {
        for (const chord of chords) {
          for (const key of chord) await page.keyboard.down(key);
          for (const key of [...chord].reverse()) await page.keyboard.up(key);
        }
      },
      press: async (name) => (await handle((name) => [...document.querySelectorAll('button')].find((b) => b.textContent === name), name)).click(),
      open: async (paths) => (await page.$('#file-input')).uploadFile(...paths),
    }, made.game);
    assert.deepEqual(problems, [], 'the page reported errors');
  } finally {
    await browser.close();
  }
});

// WebDriver's keys for Shift and Control, and its key for an element in its commands.
const KEY = {Shift: '\uE008', Control: '\uE009'};
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

test('in WebKit a Shift range of 5 rows, grown by Shift+↓, is counted with its duration and size; Clear; Ctrl+A; another archive joins; Close all', async () => {
  const webkit = await launchWebKit();
  try {
    const {session} = webkit;
    await session.post('/window/rect', {width: 1280, height: 900});
    await session.open(made.server.origin);
    await session.openArchives(ARCHIVES.map((name) => made.game.byName[name].path));
    const held = (keys) => keys.map((key) => KEY[key] ?? (key === 'ArrowDown' ? '\uE015' : key));
    // Keys pressed together, then let go in the other order, over WebDriver's actions.
    const chord = (keys) => session.post('/actions', {actions: [{type: 'key', id: 'keys', actions: [
      ...held(keys).map((value) => ({type: 'keyDown', value})), ...held(keys).reverse().map((value) => ({type: 'keyUp', value}))]}]});
    await checkSelection({
      read: (fn, ...args) => session.run(fn, ...args),
      tick: async (row, {shift = false} = {}) => {
        const box = await session.run((label) => {
          const found = document.querySelector(`[role=grid][aria-label="voice_ch01.kva"] input[aria-label="${label}"]`);
          found?.scrollIntoView({block: 'center'});
          return found;
        }, `${english.select} ${row}`);
        const pointer = {type: 'pointer', id: 'mouse', parameters: {pointerType: 'mouse'}, actions: [
          {type: 'pause'}, {type: 'pointerMove', origin: {[ELEMENT]: box[ELEMENT]}, x: 0, y: 0},
          {type: 'pointerDown', button: 0}, {type: 'pointerUp', button: 0}, {type: 'pause'}]};
        const keys = {type: 'key', id: 'keys', actions: shift
          ? [{type: 'keyDown', value: KEY.Shift}, {type: 'pause'}, {type: 'pause'}, {type: 'pause'}, {type: 'keyUp', value: KEY.Shift}]
          : [{type: 'pause'}, {type: 'pause'}, {type: 'pause'}, {type: 'pause'}, {type: 'pause'}]};
        await session.post('/actions', {actions: [keys, pointer]});
      },
      keys: async (...chords) => { for (const keys of chords) await chord(keys); },
      press: (name) => session.press(`the button ${name}`, (name) => [...document.querySelectorAll('button')]
        .find((button) => button.textContent === name) ?? null, name),
      open: async (paths) => session.sendKeys(await session.find('#file-input'), paths.join('\n')),
    }, made.game);
    assert.deepEqual(await session.problems(), [], 'the page reported errors');
  } finally {
    await webkit.close();
  }
});
