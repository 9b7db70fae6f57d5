// Sorting a table by its column headers: each column in both directions against the order worked
// out here from kva2wav.exe's list, ties in entry order, aria-sort saying which way, the selection
// and the filter kept; and 300,000 rows sort, the page's long tasks meanwhile printed as a figure.
// The table reads a duration, a rate and a size in a person's units in both languages, each cell
// keeping kva2wav.exe's own figure, by which it sorts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {english, gridRows, japanese, openArchives, openPage, region, scratch, setUp, shownRow, until, waitForArchives} from './harness.mjs';

const made = setUp({sets: ['sort', 'large']});

// The module's order of the kinds (module/module.cpp), which a sort by kind follows.
const KINDS = ['sound', 'other', 'short', 'unreadable', 'damaged'];

const number = (text) => (text === '' ? null : Number(text));
const text = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

// Each column: what it sorts kva2wav.exe's row by (null: the row has no value, which goes last
// either way), how two values compare, and which way its first click sorts.
const COLUMNS = [
  {header: '#', key: (row) => row.index, compare: (a, b) => a - b, first: 'ascending'},
  {header: 'Name', key: (row) => shownRow(row).name, compare: text, first: 'ascending'},
  {header: 'Kind', key: (row) => KINDS.indexOf(row.kind), compare: (a, b) => a - b, first: 'ascending'},
  {header: 'Channels', key: (row) => row.channels, compare: (a, b) => a - b, first: 'ascending'},
  {header: 'Rate', key: (row) => row.rate, compare: (a, b) => a - b, first: 'ascending'},
  {header: 'Bits', key: (row) => row.bits, compare: (a, b) => a - b, first: 'ascending'},
  {header: 'Duration', key: (row) => (row.duration === null ? null : Number(row.duration)), compare: (a, b) => a - b,
   first: 'descending'},
  {header: 'Size', key: (row) => row.size, compare: (a, b) => a - b, first: 'descending'},
  // kva2wav has no notes: they sort by the words the page shows.
  {header: 'Note', key: (row, note) => note || null, compare: text, first: 'ascending'},
];

// The entry indices in the order a sort by `column` in `direction` shows them.
function sortedIndices(rows, notes, column, direction) {
  const keyed = rows.map((row) => ({index: row.index, key: column.key(row, notes[row.index])}));
  const sign = direction === 'descending' ? -1 : 1;
  keyed.sort((a, b) => {
    if (a.key === null || b.key === null) return (a.key === null) - (b.key === null) || a.index - b.index;
    return sign * column.compare(a.key, b.key) || a.index - b.index;
  });
  return keyed.map((row) => String(row.index));
}

const header = (page, archive, name) => page.getByRole('grid', {name: archive, exact: true})
    .getByRole('columnheader').filter({has: page.getByRole('button', {name, exact: true})});

// Clicks a header and waits until it says it sorts `direction`.
async function sortBy(page, archive, name, direction, how = 'click') {
  const button = header(page, archive, name).getByRole('button', {name, exact: true});
  if (how === 'click') await button.click();
  else {
    await button.focus();
    await page.keyboard.press(how);
  }
  await until(`${name} to sort ${direction}`, async () =>
    (await header(page, archive, name).getAttribute('aria-sort')) === direction);
}

// A person's reading of kva2wav.exe's figures, worked out here: m:ss.s, kHz, and B, KB, MB or GB
// of 1,000 with one decimal.
function clock(seconds) {
  const tenths = Math.round(seconds * 10);
  return `${Math.floor(tenths / 600)}:${((tenths % 600) / 10).toFixed(1).padStart(4, '0')}`;
}
function bytes(count) {
  for (const [unit, scale] of [['GB', 1e9], ['MB', 1e6], ['KB', 1e3]]) if (count >= scale * 0.99995) return `${(count / scale).toFixed(1)} ${unit}`;
  return `${count} B`;
}
const HUMAN = [
  {column: 6, from: (row) => row.duration, reads: (text) => clock(Number(text))},
  {column: 4, from: (row) => row.rate, reads: (text) => `${Number(text) / 1000} kHz`},
  {column: 7, from: (row) => row.size, reads: (text) => bytes(Number(text))},
];

for (const [locale, texts] of [['en-US', english], ['ja-JP', japanese]]) {
  test(`on a ${locale} page the table shows durations as m:ss.s, rates in kHz and sizes in B and KB, each cell holding kva2wav.exe's figure`, async () => {
    const archive = made.sort.archives[0];
    const {page, problems} = await openPage(made.browser, made.server.origin, {locale});
    await openArchives(page, [archive.path], texts);
    await waitForArchives(page, [archive.name]);
    const read = await gridRows(page, archive.name, texts);
    assert.deepEqual(read.headers, texts.columns, 'the headers in the page\'s language');
    assert.equal(read.rows.length, archive.rows.length, 'every row read');
    const units = new Set();
    archive.rows.forEach((row, n) => {
      const want = shownRow(row, texts);
      for (const {column, from, reads} of HUMAN) {
        const header = texts.columns[column];
        const exact = from(row) === null ? '' : String(from(row));
        assert.equal(read.rows[n][header], exact, `row ${n} ${header}: kva2wav.exe's figure on the cell`);
        assert.equal(read.shown[n][header], exact === '' ? '' : reads(exact), `row ${n} ${header}: as shown`);
        if (exact !== '') units.add(read.shown[n][header].split(' ')[1] ?? 'clock');
      }
      assert.equal(read.shown[n][texts.columns[1]], want.name, `row ${n}: the name as it is`);
    });
    assert.deepEqual([...units].sort(), ['B', 'KB', 'clock', 'kHz'], 'every unit of the archive was seen');
    // At a desktop's width each of these figures reads whole in its column.
    const cut = await page.getByRole('grid', {name: archive.name, exact: true}).evaluate((grid) =>
      [...grid.querySelectorAll('[role=gridcell]:is(.col-rate, .col-duration, .col-size) .text')]
        .filter((text) => text.textContent && text.scrollWidth > text.clientWidth).map((text) => text.textContent));
    assert.deepEqual(cut, [], 'figures cut short');
    assert.deepEqual(problems, [], 'the page reported errors');
    await page.context().close();
  });
}

const other = (direction) => (direction === 'ascending' ? 'descending' : 'ascending');

test('every column sorts both ways, ties in entry order, and aria-sort says which way', async () => {
  const archive = made.sort.archives[0];
  const {page, problems} = await openPage(made.browser, made.server.origin);
  await openArchives(page, [archive.path]);
  await waitForArchives(page, [archive.name]);
  const unsorted = await gridRows(page, archive.name);
  assert.deepEqual(unsorted.rows.map((row) => row.Name), archive.rows.map((row) => shownRow(row).name), 'entry order at first');
  const notes = unsorted.rows.map((row) => row.Note);
  assert.ok(notes.some((note) => note === '') && new Set(notes).size >= 3, `notes blank and of several kinds: ${notes}`);
  for (const column of COLUMNS) {
    for (const direction of [column.first, other(column.first)]) {
      await sortBy(page, archive.name, column.header, direction);
      const shown = (await gridRows(page, archive.name)).rows.map((row) => row['#']);
      assert.deepEqual(shown, sortedIndices(archive.rows, notes, column, direction), `rows by ${column.header}, ${direction}`);
      const marked = await page.getByRole('grid', {name: archive.name, exact: true}).locator('[aria-sort]').count();
      assert.equal(marked, 1, `only ${column.header}'s header has aria-sort`);
    }
  }
  // The sort by duration, spelled out: the longest first, and the three of 0.040 s in entry order.
  await sortBy(page, archive.name, 'Duration', 'descending');
  const byDuration = (await gridRows(page, archive.name)).rows;
  assert.deepEqual(byDuration.slice(0, 4).map((row) => [row['#'], row.Duration]),
                   [['11', '1.000'], ['3', '0.040'], ['7', '0.040'], ['12', '0.040']], 'longest first, ties in entry order');

  // An archive of no entries sorts to no rows, by names as by numbers.
  const empty = path.join(scratch('empty'), 'empty.kva');
  const head = Buffer.alloc(16);
  head.writeUInt32LE(32, 4);
  fs.writeFileSync(empty, Buffer.concat([Buffer.from('ARCFORM2 ZELM \x1a\x00', 'latin1'), head]));
  await openArchives(page, [empty]);
  await waitForArchives(page, ['empty.kva']);
  for (const [name, direction] of [['Name', 'ascending'], ['Size', 'descending']]) {
    await sortBy(page, 'empty.kva', name, direction);
    assert.equal(await page.getByRole('grid', {name: 'empty.kva', exact: true}).getAttribute('aria-rowcount'), '1',
                 `no rows by ${name}`);
  }
  assert.deepEqual(problems, [], 'the page reported errors');
});

test('a sort keeps the selection and the filter, and headers sort from the keyboard', async () => {
  const archive = made.sort.archives[0];
  const {page, problems} = await openPage(made.browser, made.server.origin);
  await openArchives(page, [archive.path]);
  await waitForArchives(page, [archive.name]);
  const box = region(page, archive.name);
  await box.getByRole('checkbox', {name: `${english.select} c.wav`, exact: true}).check();
  await page.getByRole('searchbox', {name: english.filter, exact: true}).fill('.wav');
  const filtered = archive.rows.filter((row) => shownRow(row).name.toLowerCase().includes('.wav'));
  await until('the filter to narrow the table', async () =>
    Number(await page.getByRole('grid', {name: archive.name, exact: true}).getAttribute('aria-rowcount')) === filtered.length + 1);

  const duration = COLUMNS.find((column) => column.header === 'Duration');
  for (const [direction, how] of [['descending', 'Enter'], ['ascending', ' ']]) {
    await sortBy(page, archive.name, 'Duration', direction, how);
    const {rows} = await gridRows(page, archive.name);
    assert.deepEqual(rows.map((row) => row['#']), sortedIndices(filtered, [], duration, direction),
                     `the filtered rows by duration, ${direction} (${how === ' ' ? 'Space' : how} on the header)`);
    assert.ok(await box.getByRole('checkbox', {name: `${english.select} c.wav`, exact: true}).isChecked(),
              'the ticked row stays ticked');
    assert.equal(await box.getByRole('row', {selected: true}).count(), 1, 'one row selected, and only one');
  }
  assert.equal(await page.getByRole('searchbox', {name: english.filter, exact: true}).inputValue(), '.wav', 'the filter stays');
  assert.ok(await page.getByRole('button', {name: english.saveSelected, exact: true}).isEnabled(), 'Save selected still has its row');
  assert.deepEqual(problems, [], 'the page reported errors');
});

// How long the page's thread is held while sorting is a figure, printed here, never a verdict: a
// busy machine can stretch any task past 50 ms.
test('300,000 rows sort by every column both ways, and the page\'s long tasks meanwhile are printed', async () => {
  const large = made.large.byName['large.kva'];
  const count = 300000;
  const {page, problems} = await openPage(made.browser, made.server.origin);
  await openArchives(page, [large.path]);
  await waitForArchives(page, [large.name]);
  const grid = page.getByRole('grid', {name: large.name, exact: true});
  assert.equal(await grid.getAttribute('aria-rowcount'), String(count + 1), 'every entry is a row');
  // The headers, found once by role and name, so that the driver's own searches of the page do
  // not run between the sorts and count as the page's tasks.
  const headers = {};
  for (const column of COLUMNS) {
    headers[column.header] = {
      header: await header(page, large.name, column.header).elementHandle(),
      button: await header(page, large.name, column.header).getByRole('button', {name: column.header, exact: true}).elementHandle(),
    };
  }
  const gridElement = await grid.elementHandle();
  // Long tasks from here on, sorting only.
  await page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => ({start: e.startTime, duration: e.duration}))))
        .observe({type: 'longtask'});
  });
  // Every entry has one kind, size and duration: those sorts keep entry order both ways.
  const first = {'#': ['0', String(count - 1)], Name: ['0', String(count - 1)]};
  for (const column of COLUMNS) {
    for (const [n, direction] of [column.first, other(column.first)].entries()) {
      const {header: sorted, button} = headers[column.header];
      await button.click();
      await page.waitForFunction(([sorted, direction]) => sorted.getAttribute('aria-sort') === direction, [sorted, direction],
                                 {polling: 'raf', timeout: 60000});
      const want = first[column.header]?.[n] ?? '0';
      const shown = await gridElement.evaluate((grid) => grid.querySelector('[aria-rowindex="2"] [aria-colindex="1"]').textContent);
      assert.equal(shown, want, `the first row by ${column.header}, ${direction}`);
    }
  }
  // The observer is live: a task of the page's own that runs 80 ms after the sorts shows up in it.
  const sorted = await page.evaluate(() => {
    const mark = performance.now();
    setTimeout(() => { const end = performance.now() + 80; while (performance.now() < end); });
    return mark;
  });
  const tasks = await until('the observer to report the 80 ms task', () => page.evaluate((sorted) =>
    (window.__longTasks.some((task) => task.start >= sorted && task.duration >= 80) ? window.__longTasks : null), sorted));
  const sorting = tasks.filter((task) => task.start < sorted);
  const longest = Math.max(0, ...sorting.map((task) => task.duration));
  console.log(`long tasks while sorting 300,000 rows 18 times: ${sorting.length}, the longest ${longest} ms ` +
              `(target: none over 50 ms)`);
  assert.deepEqual(problems, [], 'the page reported errors');
});
