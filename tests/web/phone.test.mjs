// The page on a phone: from 360 to 412 px wide, on a touch screen, the document never scrolls
// sideways, with archives of long names open, the summary and an alert showing; every row shows
// its name, its duration and its play and save buttons within the screen; every control is at
// least 24 px square; open, play, save one and a row's details work by tapping.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import {test} from 'node:test';
import {english, openArchives, openPage, region, setUp, shownRow, summary, until, waitForArchives} from './harness.mjs';

const made = setUp({sets: ['table', 'long_names', 'many']});

const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

// Opens archives by tapping the open button, then choosing the files.
async function tapOpen(page, files, texts) {
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', {name: texts.open, exact: true}).tap();
  await (await chooser).setFiles(files);
}

// The document's width against the viewport's, and for each row of each grid that shows within
// its table's scrolling box: its index, name and duration cells' texts (kva2wav's figure for the
// duration, its cell's data-exact), and the boxes of those
// cells and of its buttons, in CSS px.
const layout = (page) => page.evaluate(() => {
  const box = (el) => {
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return {left: r.left, right: r.right, width: r.width, height: r.height};
  };
  const rows = [];
  for (const grid of document.querySelectorAll('[role=grid]')) {
    const shown = grid.parentElement.getBoundingClientRect();
    for (const row of grid.querySelectorAll('[role=row][aria-rowindex]')) {
      const r = row.getBoundingClientRect();
      const cell = (n) => row.querySelector(`[role=gridcell][aria-colindex="${n}"]`);
      if (!cell(1) || r.bottom <= shown.top || r.top >= shown.bottom) continue;
      const buttons = [...cell(2).querySelectorAll('button')];
      rows.push({
        grid: grid.getAttribute('aria-label'), index: cell(1).innerText.trim(), name: cell(2).innerText.trim(),
        duration: cell(7).dataset.exact ?? cell(7).innerText.trim(), buttons: buttons.map((b) => b.getAttribute('aria-label')),
        boxes: {name: box(cell(2)), duration: box(cell(7)), ...Object.fromEntries(buttons.map((b, n) => [`button ${n}`, box(b)]))},
      });
    }
  }
  return {scrollWidth: document.documentElement.scrollWidth, width: window.innerWidth, rows};
});

// Every control a finger may aim at that is shown, smaller than 24 × 24 px.
const smallTargets = (page) => page.evaluate(() => [...document.querySelectorAll('button, input, select, a[href], [tabindex]')]
    .filter((el) => el.getClientRects().length > 0 && !el.closest('[hidden]'))
    .map((el) => ({what: `${el.tagName} ${el.getAttribute('aria-label') ?? el.textContent.trim().slice(0, 30)}`, ...el.getBoundingClientRect().toJSON()}))
    .filter((el) => el.width < 24 || el.height < 24)
    .map((el) => `${el.what}: ${el.width.toFixed(1)} × ${el.height.toFixed(1)}`));

// Checks what `layout` saw against kva2wav.exe's listing of the archives (`archives`, by name).
function checkLayout(seen, archives, state, texts) {
  assert.equal(seen.scrollWidth, seen.width, `${state}: the document's width against the viewport's`);
  assert.ok(seen.rows.length >= 10, `${state}: rows shown: ${seen.rows.length}`);
  for (const row of seen.rows) {
    const what = `${state}, ${row.grid} row ${row.index}`;
    const listed = archives[row.grid].rows[Number(row.index)];
    assert.ok(listed, `${what}: a row kva2wav.exe lists`);
    const want = shownRow(listed);
    assert.deepEqual([row.name, row.duration], [want.name, want.duration], `${what}: the name and the duration`);
    const file = listed.kind === 'sound' && listed.file;
    assert.deepEqual(row.buttons, file ? [`${texts.play} ${file}`, `${texts === english ? 'Save' : '保存'} ${file}`] : [], `${what}: its buttons`);
    for (const [part, b] of Object.entries(row.boxes)) {
      if (part === 'duration' && !want.duration) continue;
      assert.ok(b.width > 0 && b.height > 0 && b.left >= 0 && b.right <= seen.width,
                `${what}: its ${part} within the screen's 0..${seen.width}: ${JSON.stringify(b)}`);
    }
  }
}

for (const width of [360, 390, 412]) {
  for (const locale of ['en-US', 'ja-JP']) {
    test(`at ${width} px on a touch screen (${locale}) the page never scrolls sideways and every row shows its name, duration, play and save`, async () => {
      const {page, problems, texts} = await openPage(made.browser, made.server.origin, {locale, touch: true, viewport: {width, height: 844}});
      assert.equal(await page.evaluate(() => matchMedia('(pointer: coarse)').matches && navigator.maxTouchPoints > 0), true,
                   'the page sees a touch screen');
      const idle = await layout(page);
      assert.equal(idle.scrollWidth, width, 'the idle page\'s width');
      assert.deepEqual(await smallTargets(page), [], 'controls under 24 × 24 px on the idle page');

      const archives = [...['demo.kva', 'kinds.kva', '音声テスト.kva', 'pastend.kva', 'notarchive.kva'].map((name) => made.table.byName[name]),
                        ...made.long_names.archives, ...made.many.archives];
      const byName = Object.fromEntries(archives.map((a) => [a.name, a]));
      await tapOpen(page, archives.map((a) => a.path), texts);
      await waitForArchives(page, archives.map((a) => a.name));
      // English rows are checked against the English words; the names and durations are the same in both.
      checkLayout(await layout(page), byName, `${width} px, the list`, texts);
      assert.deepEqual(await smallTargets(page), [], 'controls under 24 × 24 px with archives open');

      // A save under way, an open refused meanwhile: the alert, which goes once the stop has ended the save.
      await page.getByRole('button', {name: texts.saveAll, exact: true}).tap();
      const stop = page.getByRole('button', {name: texts.stop, exact: true});
      await until('the save to be under way', () => stop.isEnabled());
      await tapOpen(page, [made.table.byName['demo.kva'].path], texts);
      const alert = page.getByRole('alert').filter({hasText: texts.busy});
      await until('the busy alert, while the save runs', async () => {
        if (!(await stop.isEnabled())) throw new Error('the save ended before the open was refused');
        return (await alert.count()) === 1;
      });
      checkLayout(await layout(page), byName, `${width} px, the save under way and the alert`, texts);
      await stop.tap();
      const said = await summary(page, texts);
      assert.equal(await alert.count(), 0, 'the alert goes once the save has ended');
      checkLayout(await layout(page), byName, `${width} px, the summary: ${said.slice(0, 80)}`, texts);
      assert.deepEqual(await smallTargets(page), [], 'controls under 24 × 24 px with the summary');
      assert.deepEqual(problems, [], 'the page reported errors');
      await page.context().close();
    });
  }
}

test('at 390 × 844 a person opens, sorts, plays, saves one row and reads a row\'s details by tapping', async () => {
  const demo = made.table.byName['demo.kva'];
  const {page, problems, texts} = await openPage(made.browser, made.server.origin, {touch: true, viewport: {width: 390, height: 844}});
  await tapOpen(page, [demo.path], texts);
  await waitForArchives(page, [demo.name]);
  const grid = page.getByRole('grid', {name: demo.name, exact: true});

  // The duration's header: the longest first.
  const duration = grid.getByRole('columnheader').filter({has: page.getByRole('button', {name: english.columns[6], exact: true})});
  await duration.getByRole('button').tap();
  await until('the sort by duration', async () => (await duration.getAttribute('aria-sort')) === 'descending');
  const firstName = grid.getByRole('row').nth(1).getByRole('gridcell').nth(1);
  await until('se_chime.wav (0.8 s) first', async () => (await firstName.innerText()).trim() === 'se_chime.wav');

  const player = page.getByLabel(english.player, {exact: true});
  await region(page, demo.name).getByRole('button', {name: 'Play ボイス01.wav', exact: true}).tap();
  const played = await until('ボイス01.wav to play', () => player.evaluate((audio) =>
    (audio.src.startsWith('blob:') && audio.readyState >= 1 && (audio.currentTime > 0 || audio.ended) ? audio.duration : null)));
  assert.ok(Math.abs(played - 0.5) <= 0.001, `the player's duration ${played} s against ボイス01's 0.5 s`);
  // The waveform and the play-through switch fit the phone's width; a tap on the switch turns it,
  // at the end: playing through would move the focus, and the details with it, while they are read.
  const wave = page.getByRole('slider', {name: 'Waveform', exact: true});
  await until('the waveform to be drawn', () => wave.evaluate((canvas) => canvas.dataset.drawn === 'yes'));
  const through = page.getByRole('switch', {name: 'Play through', exact: true});
  for (const [what, box] of [['the waveform', await wave.boundingBox()], ['the play-through switch', await through.boundingBox()]]) {
    assert.ok(box && box.x >= 0 && box.x + box.width <= 390 && box.height >= 24, `${what} at ${JSON.stringify(box)}`);
  }
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390, 'the page\'s width with the waveform');

  const [download] = await Promise.all([page.waitForEvent('download', {timeout: 30000}),
    region(page, demo.name).getByRole('button', {name: 'Save se_chime.wav', exact: true}).tap()]);
  const file = await download.path();
  assert.equal(await download.failure(), null, 'the download failed');
  assert.deepEqual({name: download.suggestedFilename(), sha256: sha256(file), size: fs.statSync(file).size},
                   {name: 'se_chime.wav', ...made.table.tree['demo/se_chime.wav']}, 'the download against kva2wav.exe\'s file');

  // A tap on a row's name: its details show every column, the name whole, as kva2wav.exe lists it.
  const details = page.getByRole('group', {name: 'Row details', exact: true});
  for (const row of demo.rows) {
    const want = shownRow(row);
    await grid.getByRole('row').filter({hasText: want.name}).getByRole('gridcell').nth(1).tap();
    const shown = await until(`the details of ${want.name}`, async () => {
      const terms = await details.locator('dt').allInnerTexts();
      const values = await details.locator('dd').allInnerTexts();
      const got = Object.fromEntries(terms.map((term, n) => [term, values[n]]));
      return got.Name === want.name ? got : null;
    });
    const wanted = Object.fromEntries([['#', want.index], ['Name', want.name], ['Kind', want.kind], ['Channels', want.channels],
                                       ['Rate', want.rate], ['Bits', want.bits], ['Duration', want.duration], ['Size', want.size]]
        .filter(([, text]) => text !== ''));
    delete shown.Note;
    assert.deepEqual(shown, wanted, `the details of ${want.name}`);
  }
  await through.tap();
  await until('play through on', () => through.isChecked());
  assert.deepEqual(problems, [], 'the page reported errors');
  await page.context().close();

  // At a desktop's width every column is in the row, and no details repeat them.
  const wide = await openPage(made.browser, made.server.origin);
  await openArchives(wide.page, [demo.path]);
  await waitForArchives(wide.page, [demo.name]);
  assert.equal(await wide.page.getByRole('group', {name: 'Row details', exact: true}).count(), 0, 'no details at 1280 px');
  await wide.context.close();
});

// The rows of a grid as drawn: each one's top and height, by its place in the table.
const drawnRows = (grid) => grid.evaluate((el) => [...el.querySelectorAll('[role=row][aria-rowindex]')]
    .filter((row) => row.querySelector('[role=gridcell]'))
    .map((row) => ({place: Number(row.getAttribute('aria-rowindex')), top: row.getBoundingClientRect().top, height: row.getBoundingClientRect().height}))
    .sort((a, b) => a.place - b.place));

test('turning between a desktop\'s width and a phone\'s, the rows of a long table are placed afresh at their new height', async () => {
  const many = made.many.archives[0];
  const {page, context, problems} = await openPage(made.browser, made.server.origin);
  await openArchives(page, [many.path]);
  await waitForArchives(page, [many.name]);
  const grid = page.getByRole('grid', {name: many.name, exact: true});
  const heights = [];
  for (const width of [390, 1280, 412]) {
    await page.setViewportSize({width, height: 844});
    const rows = await until(`the rows at ${width} px to sit one under the other`, async () => {
      const drawn = await drawnRows(grid);
      const placed = drawn.length > 5 && drawn.every((row, n) => n === 0 || (row.place === drawn[n - 1].place + 1 &&
                                                                          Math.abs(row.top - drawn[n - 1].top - drawn[n - 1].height) < 0.5));
      return placed ? drawn : null;
    });
    heights.push(rows[0].height);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), width, `the document's width at ${width} px`);
  }
  assert.ok(heights[0] > heights[1] && heights[2] === heights[0], `a row is taller at a phone's width: ${heights}`);
  assert.deepEqual(problems, [], 'the page reported errors');
  await context.close();
});
