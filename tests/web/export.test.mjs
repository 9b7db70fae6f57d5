// "Export list" in Chromium, Firefox and WebKit: the CSV downloaded is kva2wav.exe --list
// --format=csv of the same archives byte for byte (the rows a filter shows, when one is on),
// after a UTF-8 byte order mark, and Python's csv reads it back with the names as kva2wav gives
// them; the JSON export is kva2wav.exe's JSON. kva2wav.exe writes its folders under an output
// root, the page under the folder a save picks: the folder column is compared past that root.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import puppeteer from 'puppeteer-core';
import {env, expected, gridRows, launchChromium, openArchives, openPage, region, scratch, serve, until,
  waitForArchives} from './harness.mjs';
import {downloaded as webkitDownload, launchWebKit} from './webkit.mjs';

// The archives of expected.py's "table" that open: Japanese names of archives and entries, names
// with quotes, a tab and an escape, entries that give no file, kinds of every sort, damage, and
// an archive of which nothing can be read.
const NAMES = ['demo.kva', '音声テスト.kva', 'winnames.kva', 'twice.kva', 'kinds.kva', 'overlap.kva', 'cut.kva',
  'pastend.kva', 'zero_past_end.kva', 'nothing.kva', 'v2. .kva'];
// kva2wav.exe's output root: each folder it lists is ROOT\<the page's folder>.
const ROOT = 'MIRUWAVROOT';
const BOM = Buffer.from([0xef, 0xbb, 0xbf]);
const COLUMNS = ['index', 'name', 'file', 'kind', 'channels', 'rate', 'bits', 'duration', 'size', 'digest', 'folder'];

const made = {};
before(async () => {
  made.table = expected('table');
  made.paths = NAMES.map((name) => made.table.byName[name].path);
  made.server = await serve();
  made.chromium = await launchChromium();
});
after(async () => {
  await made.chromium?.close();
  made.server?.close();
});

// kva2wav.exe --list --format=FORMAT of `names` (in the folder of the archives, so that each is
// given by its name, as the page knows it), with its output root taken off each folder.
function kva2wav(names, format) {
  const run = spawnSync(env.wineRun(), [env.kva2wav(), '--list', `--format=${format}`, '-o', ROOT, '--', ...names],
                        {cwd: path.dirname(made.paths[0]), maxBuffer: 1 << 26, timeout: 300000});
  // Damaged archives are listed, and make the status 1.
  assert.ok(run.status === 0 || run.status === 1, `kva2wav.exe --list: status ${run.status}: ${run.stderr}`);
  const text = run.stdout.toString('utf8');
  // The folder is a CSV row's field after a comma (quoted when it holds one), and JSON's value.
  const rooted = format === 'csv' ? /,("?)MIRUWAVROOT\\/g : /"folder": "MIRUWAVROOT\\\\/g;
  const roots = text.match(rooted)?.length ?? 0;
  const list = text.replace(rooted, format === 'csv' ? ',$1' : '"folder": "');
  return {list, roots};
}

// kva2wav.exe's lists of `names`, once per run of the file.
const oracles = new Map();
function oracle(names) {
  const key = names.join('\n');
  if (!oracles.has(key)) {
    const csv = kva2wav(names, 'csv');
    const json = kva2wav(names, 'json');
    const archives = JSON.parse(json.list);
    const entries = archives.reduce((sum, archive) => sum + archive.entries.length, 0);
    // Every row has its folder under the root; so has every archive of which something was read.
    assert.equal(csv.roots, entries, 'every CSV row of kva2wav.exe has its folder under the output root');
    assert.equal(json.roots, archives.filter((archive) => archive.folder !== null).length,
                 'every JSON folder of kva2wav.exe but the unreadable archive\'s is under the output root');
    oracles.set(key, {csv: csv.list, json: json.list, archives});
  }
  return oracles.get(key);
}

// kva2wav's CSV with only the rows of `shown` ({archive: Set of indices}): its records in order
// are each archive's entries in turn, as its JSON lists them.
function csvOf(list, shown) {
  const records = list.csv.split('\r\n');
  assert.equal(records.pop(), '', 'the CSV ends with a line end');
  const [header, ...rows] = records;
  assert.equal(rows.length, list.archives.reduce((sum, archive) => sum + archive.entries.length, 0),
               'one CSV record a row of the JSON: no name holds a line break here');
  const kept = [header];
  let at = 0;
  for (const archive of list.archives) {
    for (const entry of archive.entries) {
      if (shown[archive.archive].has(entry.index)) kept.push(rows[at]);
      ++at;
    }
  }
  return kept.map((record) => `${record}\r\n`).join('');
}

/** kva2wav's JSON with only the rows of `shown`. */
const jsonOf = (list, shown) => list.archives.map((archive) => ({
  ...archive, entries: archive.entries.filter((entry) => shown[archive.archive].has(entry.index))}));

const every = (list) => Object.fromEntries(list.archives.map((archive) => [archive.archive,
  new Set(archive.entries.map((entry) => entry.index))]));

// Python's csv reading a downloaded CSV back, as a spreadsheet's import would: its records.
function pythonCsv(file) {
  const read = spawnSync('python3', ['-c', `
import csv, json, sys
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    print(json.dumps(list(csv.reader(f)), ensure_ascii=False))
`, file], {encoding: 'utf8', maxBuffer: 1 << 26});
  assert.equal(read.status, 0, `csv could not read ${file}: ${read.stderr}`);
  return JSON.parse(read.stdout);
}

// Checks a downloaded CSV against kva2wav.exe's list of the rows shown: bytes, BOM, and Python's
// csv reading the names, files and digests kva2wav's JSON gives.
function checkCsv(file, list, shown, what) {
  const bytes = fs.readFileSync(file);
  assert.deepEqual(bytes.subarray(0, 3), BOM, `${what}: the CSV starts with UTF-8's byte order mark`);
  assert.equal(bytes.subarray(3).toString('utf8'), csvOf(list, shown), `${what}: the CSV against kva2wav.exe's`);
  const [header, ...records] = pythonCsv(file);
  assert.deepEqual(header, COLUMNS, `${what}: the header row`);
  const rows = jsonOf(list, shown).flatMap((archive) => archive.entries.map((entry) => ({archive, entry})));
  assert.deepEqual(records.map((r) => [Number(r[0]), r[1], r[2], r[9], r[10]]),
                   rows.map(({archive, entry}) => [entry.index, entry.name, entry.file ?? '', entry.digest ?? '',
                                                   archive.folder ?? '']),
                   `${what}: the records Python's csv reads`);
  return records.length;
}

function checkJson(file, list, shown, what) {
  const text = fs.readFileSync(file, 'utf8');
  assert.notEqual(text.charCodeAt(0), 0xfeff, `${what}: no byte order mark before the JSON`);
  assert.deepEqual(JSON.parse(text), jsonOf(list, shown), `${what}: the JSON against kva2wav.exe's`);
  // Without a filter, the bytes are kva2wav's too.
  if (Object.values(shown).every((rows, n) => rows.size === list.archives[n].entries.length)) {
    assert.equal(text, list.json, `${what}: the JSON's bytes against kva2wav.exe's`);
  }
}

// The names of the open archives, in the page's order, and each one's rows shown (a folded
// section, which no row of matches, shows none).
async function shownRows(page, texts) {
  const order = await page.locator('section.archive h2').allInnerTexts();
  const shown = {};
  for (const name of order) {
    const folded = await region(page, name).evaluate((section) => section.classList.contains('folded'));
    shown[name] = new Set(folded ? [] : (await gridRows(page, name, texts)).rows.map((row) => Number(row[texts.columns[0]])));
  }
  return {order, shown};
}

// Chromium: the button's download, saved where the test reads it.
async function chromiumExport(page, button) {
  const [download] = await Promise.all([page.waitForEvent('download', {timeout: 120000}), button.click()]);
  assert.equal(await download.failure(), null, 'the download failed');
  const file = path.join(scratch('export'), download.suggestedFilename());
  await download.saveAs(file);
  return file;
}

const CASES = [
  {what: 'every row as CSV', format: 'csv', filter: ''},
  {what: 'every row as JSON', format: 'json', filter: ''},
  {what: 'the rows a filter shows as CSV', format: 'csv', filter: '.dat'},
  {what: 'the rows a Japanese filter shows as JSON', format: 'json', filter: 'ボイス'},
  {what: 'every row as CSV, in Japanese', format: 'csv', filter: '', locale: 'ja-JP'},
];

for (const {what, format, filter, locale = 'en-US'} of CASES) {
  test(`in Chromium the export of ${what} is kva2wav.exe's list`, async () => {
    const {page, problems, texts} = await openPage(made.chromium, made.server.origin, {locale});
    const words = locale === 'ja-JP' ? {list: '一覧を書き出す', json: '一覧を JSON で書き出す', done: '一覧を書き出しました'}
      : {list: 'Export list', json: 'Export list as JSON', done: 'List exported'};
    const button = page.getByRole('button', {name: format === 'csv' ? words.list : words.json, exact: true});
    assert.equal(await button.count(), 0, 'nothing to export before an archive is open: the button waits out of sight');
    await openArchives(page, made.paths, texts);
    await waitForArchives(page, NAMES);
    if (filter) {
      await page.getByLabel(texts.filter, {exact: true}).fill(filter);
      // The filters below match some rows of each archive they do not fold: every table has
      // taken the filter once each is folded or says how many of its rows it shows.
      await until('the filter to apply to every table', () => page.evaluate(() => [...document.querySelectorAll('section.archive')]
        .every((section) => section.classList.contains('folded') || / shown$/.test(section.querySelector('.count')?.textContent ?? ''))));
    }
    const {order, shown} = await shownRows(page, texts);
    const list = oracle(order);
    if (filter) assert.ok(Object.values(shown).some((rows, n) => rows.size < list.archives[n].entries.length), 'the filter hides rows');
    const file = await chromiumExport(page, button);
    assert.equal(path.basename(file), `miruwav-list.${format}`, 'the name of the download of several archives');
    if (format === 'csv') checkCsv(file, list, shown, what);
    else checkJson(file, list, shown, what);
    const total = Object.values(shown).reduce((sum, rows) => sum + rows.size, 0);
    const status = page.locator('#export-status').filter({hasText: words.done});
    await status.waitFor();
    assert.match(await status.innerText(), new RegExp(String(total)), `the line says how many rows: ${await status.innerText()}`);
    assert.deepEqual(problems, [], 'the page reported errors');
    await page.context().close();
  });
}

test('in Chromium the export of one archive is named after it, and Stop ends an export with nothing downloaded', async () => {
  const {page, problems, texts} = await openPage(made.chromium, made.server.origin);
  const demo = made.table.byName['demo.kva'];
  await openArchives(page, [demo.path], texts);
  await waitForArchives(page, ['demo.kva']);
  const file = await chromiumExport(page, page.getByRole('button', {name: 'Export list', exact: true}));
  assert.equal(path.basename(file), 'demo-list.csv');
  checkCsv(file, oracle(['demo.kva']), every(oracle(['demo.kva'])), 'demo.kva alone');
  const downloads = [];
  page.on('download', (download) => downloads.push(download.suggestedFilename()));
  // Stop, pressed before the first step's answer, ends the export there: the line said what it
  // was doing meanwhile.
  const working = await page.evaluate(() => {
    document.getElementById('export-list').click();
    const said = {line: document.getElementById('export-status').textContent, stop: !document.getElementById('export-stop').hidden};
    document.getElementById('export-stop').click();
    return said;
  });
  const rows = oracle(['demo.kva']).archives[0].entries.length;
  assert.deepEqual(working, {line: `Exporting the list: 0 of ${rows} rows read for their digests…`, stop: true},
                   'the line while the list is made');
  await page.locator('#export-status').filter({hasText: 'The export was stopped: nothing was downloaded.'}).waitFor();
  assert.equal(await page.getByRole('button', {name: 'Stop the export', exact: true}).count(), 0, 'the Stop of the export is hidden once it has ended');
  assert.equal(await page.getByRole('button', {name: 'Export list', exact: true}).isEnabled(), true);
  assert.deepEqual(downloads, [], 'a stopped export downloads nothing');
  assert.deepEqual(problems, [], 'the page reported errors');
  await page.context().close();
});

test('in Firefox the export is kva2wav.exe\'s CSV and JSON', async () => {
  const downloads = scratch('firefox-downloads');
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: env.firefox, headless: true,
    extraPrefsFirefox: {'browser.download.dir': downloads, 'browser.download.folderList': 2,
                        'browser.download.useDownloadDir': true},
  });
  try {
    const page = await browser.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    await page.goto(made.server.origin + '/');
    await page.waitForSelector('::-p-aria([name="Open archives…"][role="button"])');
    const input = await page.$('input[type=file]:not([webkitdirectory])');
    await input.uploadFile(...made.paths);
    for (const name of NAMES) await page.waitForSelector(`::-p-aria([name="${name}"][role="region"])`, {timeout: 60000});
    const order = await page.$$eval('section.archive h2', (headings) => headings.map((h) => h.textContent));
    const list = oracle(order);
    for (const [format, button] of [['csv', 'Export list'], ['json', 'Export list as JSON']]) {
      const name = `miruwav-list.${format}`;
      const before = new Set(fs.readdirSync(downloads));
      await page.locator(`::-p-aria([name="${button}"][role="button"])`).click();
      // Firefox writes NAME.part, then renames it NAME over an empty placeholder: whole once NAME
      // alone is new and not empty.
      const file = await until(`the download of ${name}`, () => {
        const seen = fs.readdirSync(downloads).filter((entry) => !before.has(entry));
        const at = path.join(downloads, name);
        return seen.length === 1 && seen[0] === name && fs.statSync(at).size > 0 ? at : null;
      }, {timeout: 120000, interval: 100});
      if (format === 'csv') checkCsv(file, list, every(list), 'Firefox');
      else checkJson(file, list, every(list), 'Firefox');
    }
    assert.deepEqual(problems, [], 'the page reported errors');
  } finally {
    await browser.close();
  }
});

test('in WebKit the export is kva2wav.exe\'s CSV and JSON', async () => {
  const webkit = await launchWebKit();
  try {
    const {session, downloads} = webkit;
    await session.open(made.server.origin);
    await session.openArchives(made.paths);
    const order = await session.run(() => [...document.querySelectorAll('section.archive h2')].map((h) => h.textContent));
    const list = oracle(order);
    for (const [format, id] of [['csv', 'export-list'], ['json', 'export-json']]) {
      await until('the export button to be enabled', () => session.run((id) => !document.getElementById(id).disabled, id));
      const before = new Set(fs.readdirSync(downloads));
      await session.press(`the button ${id}`, (id) => document.getElementById(id), id);
      const file = await webkitDownload(downloads, before, {timeout: 120000});
      assert.equal(path.basename(file), `miruwav-list.${format}`, 'the name WebKit saved it under');
      if (format === 'csv') checkCsv(file, list, every(list), 'WebKit');
      else checkJson(file, list, every(list), 'WebKit');
    }
    assert.deepEqual(await session.problems(), [], 'the page reported errors');
  } finally {
    await webkit.close();
  }
});
