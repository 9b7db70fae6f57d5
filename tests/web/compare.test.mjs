// Comparing with an earlier version, on a table of version pairs (version_pairs.py: the same
// archive, changed samples, a changed format with the same samples, a new file, removed files, a
// renamed one, the last entry of a file that counts, and an archive absent from the earlier
// folder), against kva2wav.exe --list --format=csv --since of the same pair: every row's change,
// the removed files listed with their archive, each archive's line and its counts in the overview;
// then "Only new and changed", "Select every row shown" in each table and Save selected write
// exactly the files kva2wav.exe --since writes. In Chromium (the earlier folder through the folder
// picker), Firefox and WebKit (the earlier archives through the file chooser; the save a zip).
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import puppeteer from 'puppeteer-core';
import {english, env, launchChromium, openArchives, openPage, savedTree, scratch, serve, summary, until,
  zipMembers} from './harness.mjs';
import {comparing as words, compareWithFolder, versionPairs} from './version_pairs.mjs';
import {downloaded as webkitDownloaded, launchWebKit} from './webkit.mjs';

const comparing = words.en;

const made = {};
before(async () => {
  made.pairs = versionPairs();
  made.server = await serve();
});
after(() => made.server?.close());

const files = (n) => `${n} ${n === 1 ? 'file' : 'files'}`;

// What kva2wav.exe's CSV says of an archive: each row's change by its index, the removed files in
// order, the counts of each change, and whether it has an earlier version at all.
function expectedOf(archive) {
  const rows = archive.rows.filter((row) => row.change !== 'removed');
  const removed = archive.rows.filter((row) => row.change === 'removed');
  const counts = {new: 0, changed: 0, same: 0, removed: removed.length};
  for (const row of rows) if (row.change) ++counts[row.change];
  const matched = !made.pairs.said.some((line) => line.endsWith(`${archive.name}: not in the earlier version: all new`));
  return {changes: Object.fromEntries(rows.map((row) => [row.index, row.change])), removed: removed.map((row) => row.file),
          counts, matched};
}

// kva2wav.exe --list --since --format=FORMAT of the later archives against the earlier folder, each
// archive given by its name (as the page knows it), its output root taken off each folder, and in
// JSON each earlier version named by its file's name, as the page has it.
function sinceList(format) {
  const {pairs} = made;
  const run = spawnSync(env.wineRun(), [env.kva2wav(), '--list', `--format=${format}`, '-o', 'MIRUWAVROOT', '--since', pairs.old,
                                         '--', ...pairs.archives.map((archive) => path.basename(archive.path))],
                        {cwd: path.dirname(pairs.archives[0].path), maxBuffer: 1 << 26, timeout: 300000});
  assert.equal(run.status, 0, `kva2wav.exe --list --since: ${run.stderr}`);
  const text = run.stdout.toString('utf8');
  const rooted = format === 'csv' ? /,("?)MIRUWAVROOT\\/g : /"folder": "MIRUWAVROOT\\\\/g;
  assert.ok(text.match(rooted)?.length, 'kva2wav.exe lists its folders under the output root');
  const list = text.replace(rooted, format === 'csv' ? ',$1' : '"folder": "');
  if (format === 'csv') return list;
  return JSON.parse(list).map((archive) => ({...archive, since: archive.since === null ? null : archive.since.split('\\').at(-1)}));
}

// The lists exported of a comparison are kva2wav.exe --list --since's: the Change column, and the
// removed files as rows of the earlier version; the CSV after a byte order mark.
async function checkExport(exported) {
  const csv = fs.readFileSync(await exported('Export list'));
  assert.deepEqual([...csv.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'the CSV begins with a byte order mark');
  assert.equal(csv.subarray(3).toString('utf8'), sinceList('csv'), 'the CSV exported is kva2wav.exe --list --since\'s');
  const json = JSON.parse(fs.readFileSync(await exported('Export list as JSON'), 'utf8'));
  assert.deepEqual(json, sinceList('json'), 'the JSON exported is kva2wav.exe --list --since\'s');
}

const countsText = (c) => `${c.new} new, ${c.changed} changed, ${c.same} same, ${c.removed} removed`;

// Opens every section's list of removed files, as a click on its summary does, once it is there.
async function openRemoved() {
  await Promise.all([...document.querySelectorAll('section.archive .comparison details.removed')].map((details) => {
    if (details.open) return null;
    const toggled = new Promise((resolve) => details.addEventListener('toggle', resolve, {once: true}));
    details.open = true;
    return toggled;
  }));
}

// What the page shows of the comparison: each table's headers, each drawn row's index and change,
// its lines, the removed files listed, the overview's cards, the toolbar's selection line. Each
// table is read once brought into view by its link in the overview, as a person reaches it.
function comparisonShown(changeHeader) {
  const archives = {};
  for (const section of document.querySelectorAll('section.archive')) {
    const grid = section.querySelector('[role=grid]');
    if (!grid) continue;
    document.querySelector(`#overview-list a[href="#${section.id}"], #overview-matches a[href="#${section.id}"]`)?.click();
    const headers = [...grid.querySelectorAll('[role=columnheader]')].map((header) => header.textContent.trim());
    const at = headers.indexOf(changeHeader);
    const rows = {};
    for (const row of grid.querySelectorAll('[role=row][aria-rowindex]')) {
      const cells = [...row.querySelectorAll('[role=gridcell]')];
      if (cells.length) rows[cells[0].textContent.trim()] = at < 0 ? null : cells[at].textContent.trim();
    }
    archives[section.querySelector('h2').textContent] = {
      headers, rows, rowCount: Number(grid.getAttribute('aria-rowcount')) - 1,
      line: section.querySelector('.comparison .compared')?.textContent ?? null,
      removed: [...section.querySelectorAll('.comparison details.removed li')].map((item) => item.firstChild.textContent),
      removedSummary: section.querySelector('.comparison details.removed summary')?.textContent ?? null,
    };
  }
  return {archives, cards: [...document.querySelectorAll('#overview-list li')].map((card) => card.textContent),
          selection: document.getElementById('selection').textContent,
          alert: document.getElementById('alert').textContent, summary: document.getElementById('summary').textContent};
}

const comparedCount = () => document.querySelectorAll('section.archive .comparison .compared').length;

async function checkComparison(drive) {
  const {pairs} = made;
  await drive.open(pairs.archives.map((archive) => archive.path));
  await until('every table', async () => (await drive.read(() => document.querySelectorAll('[role=grid]').length)) === pairs.archives.length);
  assert.equal((await drive.read(comparisonShown, comparing.change)).archives['same.kva'].headers.includes(comparing.change), false,
               'no Change column before a comparison');
  await drive.compare();
  await until('every table compared', async () => (await drive.read(comparedCount)) === pairs.archives.length);
  await drive.read(openRemoved);
  const shown = await drive.read(comparisonShown, comparing.change);
  for (const archive of pairs.archives) {
    const want = expectedOf(archive);
    const seen = shown.archives[archive.name];
    assert.equal(seen.headers.at(-1), comparing.change, `${archive.name}: the Change column, last`);
    assert.equal(Object.keys(seen.rows).length, seen.rowCount, `${archive.name}: every row drawn`);
    const changes = Object.fromEntries(Object.entries(want.changes).map(([index, change]) => [index, change]));
    assert.deepEqual(seen.rows, changes, `${archive.name}: each row's change, as kva2wav.exe's CSV has it`);
    assert.deepEqual(seen.removed, want.removed, `${archive.name}: the removed files listed with their archive`);
    assert.equal(seen.removedSummary, want.removed.length ? `Removed since the earlier version: ${files(want.removed.length)}` : null);
    const earlier = archive.name;
    assert.equal(seen.line, want.matched ? `Compared with the earlier ${earlier}: ${want.counts.new} new, ${want.counts.changed} changed, `
      + `${want.counts.same} same, ${want.counts.removed} removed` : `Not in the earlier version: all ${files(want.counts.new)} new`,
                 `${archive.name}: its line`);
    const card = shown.cards.find((text) => text.startsWith(archive.name));
    assert.ok(card?.includes(want.matched ? countsText(want.counts) : 'all new, not in the earlier version'),
              `${archive.name}: the overview counts each change: ${card}`);
  }
  assert.equal(shown.alert, '', 'nothing failed');
  if (drive.exported) await checkExport(drive.exported);

  // Only the rows of new and changed files, in every table; each table's shown rows selected.
  await drive.check(comparing.onlyChanged);
  const narrowed = await drive.read(comparisonShown, comparing.change);
  let selected = 0;
  for (const archive of pairs.archives) {
    const want = Object.entries(expectedOf(archive).changes).filter(([, change]) => change === 'new' || change === 'changed');
    assert.deepEqual(narrowed.archives[archive.name].rows, Object.fromEntries(want), `${archive.name}: only its new and changed rows`);
    if (!want.length) continue;
    await drive.check(`${english.selectShown} in ${archive.name}`);
    selected += want.length;
  }
  await until('the selection counted', async () => (await drive.read(() => document.getElementById('selection').textContent))
    .startsWith(`${selected} selected`));
  const tree = await drive.saveSelected();
  assert.deepEqual(tree, pairs.tree, 'Save selected writes exactly the files kva2wav.exe --since writes');
}

test('in Chromium a comparison with an earlier folder marks every row as kva2wav.exe --since does, and only new and changed saves its files', async () => {
  const browser = await launchChromium();
  try {
    const {page, problems} = await openPage(browser, made.server.origin, {viewport: {width: 1400, height: 900}});
    await checkComparison({
      read: (fn, ...args) => page.evaluate(fn, ...args),
      open: (paths) => openArchives(page, paths),
      compare: () => compareWithFolder(page, made.pairs.old),
      async exported(name) {
        const [download] = await Promise.all([page.waitForEvent('download', {timeout: 120000}),
                                              page.getByRole('button', {name, exact: true}).click()]);
        assert.equal(await download.failure(), null, 'the download failed');
        const file = path.join(scratch('compare-export'), download.suggestedFilename());
        await download.saveAs(file);
        return file;
      },
      check: (name) => page.getByRole('checkbox', {name, exact: true}).check(),
      async saveSelected() {
        await page.getByRole('button', {name: english.saveSelected, exact: true}).click();
        await summary(page);
        return Object.fromEntries(Object.entries(await savedTree(page)).sort());
      },
    });
    assert.deepEqual(problems, [], 'the page reported errors');
  } finally {
    await browser.close();
  }
});

test('in Chromium one archive is compared with the one earlier archive given, whatever its name; an earlier file that is no archive says so', async () => {
  const browser = await launchChromium();
  try {
    const {page, problems} = await openPage(browser, made.server.origin);
    const {single, junk} = made.pairs;
    const compareWith = async (file) => {
      await page.getByRole('button', {name: comparing.compare, exact: true}).click();
      const chooser = page.waitForEvent('filechooser');
      await page.getByRole('button', {name: comparing.files, exact: true}).click();
      await (await chooser).setFiles([file]);
    };
    await openArchives(page, [single.archive]);
    await page.getByRole('grid', {name: 'renamed.kva', exact: true}).waitFor();
    await compareWith(single.earlier);
    await until('the table compared', async () => (await page.evaluate(comparedCount)) === 1);
    await page.evaluate(openRemoved);
    const seen = (await page.evaluate(comparisonShown, comparing.change)).archives['renamed.kva'];
    const rows = single.rows.filter((row) => row.change !== 'removed');
    assert.deepEqual(seen.rows, Object.fromEntries(rows.map((row) => [row.index, row.change])), 'each row as kva2wav.exe says');
    assert.deepEqual(seen.removed, single.rows.filter((row) => row.change === 'removed').map((row) => row.file));
    assert.match(seen.line, /^Compared with the earlier removed\.kva: /);
    // The Change column sorts: new, changed, same, then the rows that write no file; a row's name
    // says its change.
    const grid = page.getByRole('grid', {name: 'renamed.kva', exact: true});
    const order = () => grid.evaluate((grid) => [...grid.querySelectorAll('[role=row][aria-rowindex]')]
      .filter((row) => row.querySelector('[role=gridcell]'))
      .sort((a, b) => a.getAttribute('aria-rowindex') - b.getAttribute('aria-rowindex'))
      .map((row) => [row.querySelector('[role=gridcell]').textContent.trim(), row.getAttribute('aria-label')]));
    const header = grid.getByRole('columnheader').filter({has: page.getByRole('button', {name: comparing.change, exact: true})});
    await header.getByRole('button').click();
    await until('the table sorted by its changes', async () => (await header.getAttribute('aria-sort')) === 'ascending');
    const rank = {new: 0, changed: 1, same: 2, '': 3};
    const ranked = [...rows].sort((a, b) => rank[a.change] - rank[b.change] || a.index - b.index);
    assert.deepEqual(await order(), ranked.map((row) => [row.index, `${row.file}, 0:00.0, sound, ${row.change}`]));
    await header.getByRole('button').click();
    await until('the table sorted the other way', async () => (await header.getAttribute('aria-sort')) === 'descending');
    assert.deepEqual((await order()).map(([index]) => index), [...ranked].reverse().map((row) => row.index));

    // The earlier same.kva is no archive: the comparison of same.kva fails, and says why.
    await page.getByRole('button', {name: english.closeAll, exact: true}).click();
    await openArchives(page, [made.pairs.archives.find((archive) => archive.name === 'same.kva').path]);
    await page.getByRole('grid', {name: 'same.kva', exact: true}).waitFor();
    await compareWith(junk);
    const said = await until('the failure said', () => page.evaluate(() => document.getElementById('summary').textContent));
    assert.match(said, /same\.kva: not compared: the earlier same\.kva is not an archive/);
    assert.equal(await page.evaluate(comparedCount), 0, 'no table is marked');
    assert.deepEqual(problems, [], 'the page reported errors');
  } finally {
    await browser.close();
  }
});

test('in Firefox a comparison with the earlier archives marks every row as kva2wav.exe --since does, and only new and changed saves its files', async () => {
  const downloads = scratch('compare-downloads');
  const browser = await puppeteer.launch({browser: 'firefox', executablePath: env.firefox, headless: true,
    extraPrefsFirefox: {'browser.download.dir': downloads, 'browser.download.folderList': 2, 'browser.download.useDownloadDir': true}});
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 1400, height: 900});
    const problems = [];
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    await page.goto(made.server.origin + '/');
    await until('the service worker to be active', () => page.evaluate(async () =>
      Boolean((await navigator.serviceWorker.getRegistration())?.active)));
    const element = async (fn, ...args) => (await page.evaluateHandle(fn, ...args)).asElement();
    const button = (name) => element((name) => [...document.querySelectorAll('button')].find((b) => b.textContent === name), name);
    await checkComparison({
      read: (fn, ...args) => page.evaluate(fn, ...args),
      open: async (paths) => (await page.$('#file-input')).uploadFile(...paths),
      async compare() {
        await (await button(comparing.compare)).click();
        await (await button(comparing.files)).click();
        await (await page.$('#earlier-input')).uploadFile(...made.pairs.olds);
      },
      check: async (name) => (await element((name) => [...document.querySelectorAll('input[type=checkbox]')]
        .find((box) => box.getAttribute('aria-label') === name || box.closest('label')?.textContent === name), name)).click(),
      async saveSelected() {
        const before = new Set(fs.readdirSync(downloads));
        await (await button(english.saveSelected)).click();
        const zip = await until('the zip download', () => {
          const seen = fs.readdirSync(downloads).filter((file) => !before.has(file));
          const file = path.join(downloads, 'MiruWav.zip');
          return seen.length === 1 && seen[0] === 'MiruWav.zip' && fs.statSync(file).size > 0 ? file : null;
        }, {timeout: 120000, interval: 100});
        await until('the summary of the save', () => page.evaluate(() => /Written: /.test(document.getElementById('summary').textContent)));
        const {members} = zipMembers(zip);
        return Object.fromEntries(Object.entries(members).map(([name, m]) => [name, {sha256: m.sha256, size: m.size}]).sort());
      },
    });
    assert.deepEqual(problems, [], 'the page reported errors');
  } finally {
    await browser.close();
  }
});

test('in WebKit a comparison with the earlier archives marks every row as kva2wav.exe --since does, and only new and changed saves its files', async () => {
  const webkit = await launchWebKit();
  try {
    const {session} = webkit;
    await session.open(made.server.origin);
    await until('the service worker to be active', () => session.run(async () =>
      Boolean((await navigator.serviceWorker.getRegistration())?.active)));
    const press = (name) => session.press(`the button ${name}`, (name) => [...document.querySelectorAll('button')]
      .find((button) => button.textContent === name) ?? null, name);
    await checkComparison({
      read: (fn, ...args) => session.run(fn, ...args),
      open: (paths) => session.openArchives(paths),
      async compare() {
        await press(comparing.compare);
        await press(comparing.files);
        await session.sendKeys(await session.find('#earlier-input'), made.pairs.olds.join('\n'));
      },
      check: (name) => session.press(`the checkbox ${name}`, (name) => [...document.querySelectorAll('input[type=checkbox]')]
        .find((box) => box.getAttribute('aria-label') === name || box.closest('label')?.textContent === name) ?? null, name),
      async saveSelected() {
        const before = new Set(fs.readdirSync(webkit.downloads));
        await press(english.saveSelected);
        const zip = await webkitDownloaded(webkit.downloads, before, {timeout: 120000});
        assert.equal(path.basename(zip), 'MiruWav.zip');
        await until('the summary of the save', () => session.run(() => /Written: /.test(document.getElementById('summary').textContent)));
        const {members} = zipMembers(zip);
        return Object.fromEntries(Object.entries(members).map(([name, m]) => [name, {sha256: m.sha256, size: m.size}]).sort());
      },
    });
    assert.deepEqual(await session.problems(), [], 'the page reported errors');
  } finally {
    await webkit.close();
  }
});
