// The page shows each archive as kva2wav.exe --list does and saves the same files, byte for
// byte, as kva2wav.exe writes them under Wine.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {english, gridRows, japanese, openArchives, openFolder, openPage, region, savedTree, scratch, setUp, shownRow, summary,
        until, waitForArchives} from './harness.mjs';

const made = setUp({sets: ['table', 'long']});

const listed = () => made.table.archives.filter((a) => a.rows !== null);
const rejected = () => made.table.archives.filter((a) => a.rows === null);
const damaged = () => listed().filter((a) => a.said);

// What differs between an archive's grid and kva2wav.exe --list's rows, as lines.
async function gridDifferences(page, archive, texts) {
  const {headers, rowCount, rows} = await gridRows(page, archive.name, texts);
  const differences = [];
  const differ = (what, seen, want) => {
    if (JSON.stringify(seen) !== JSON.stringify(want)) {
      differences.push(`${archive.name}: ${what}: saw ${JSON.stringify(seen)}, expected ${JSON.stringify(want)}`);
    }
  };
  differ('the column headers', headers, texts.columns);
  differ('aria-rowcount (the walked entries and the header row)', rowCount, archive.rows.length + 1);
  differ('the number of rows', rows.length, archive.rows.length);
  const [index, name, kind, channels, rate, bits, duration, size, note] = texts.columns;
  archive.rows.forEach((row, i) => {
    const want = shownRow(row, texts);
    // A later entry written under the same name (as Windows compares names) takes the file.
    if (row.file && archive.rows.slice(i + 1).some((later) => later.file?.toUpperCase() === row.file.toUpperCase())) {
      want.noteEmpty = false;
    }
    const seen = rows[i] || {};
    differ(`row ${i} (kva2wav.exe --list: ${JSON.stringify(row)})`,
           [seen[index], seen[name], seen[kind], seen[channels], seen[rate], seen[bits], seen[duration], seen[size]],
           [want.index, want.name, want.kind, want.channels, want.rate, want.bits, want.duration, want.size]);
    if (want.noteEmpty !== null && (seen[note] === '') !== want.noteEmpty) {
      differ(`row ${i}'s note (${want.noteEmpty ? 'none for a row that gives a file' : 'why it gives no file'})`,
             seen[note], want.noteEmpty ? '' : '(a reason)');
    }
  });
  return differences;
}

async function openTable(texts = english) {
  const opened = await openPage(made.browser, made.server.origin, {viewport: {width: 1280, height: 4000}, locale: texts === english ? 'en-US' : 'ja-JP'});
  await openArchives(opened.page, made.table.archives.map((a) => a.path), texts);
  await waitForArchives(opened.page, made.table.archives.map((a) => a.name));
  return opened;
}

test('the grids equal kva2wav.exe --list, and a damaged or rejected archive says what kva2wav.exe says', async () => {
  const {page, problems} = await openTable();
  const differences = [];
  for (const archive of listed()) {
    differences.push(...await gridDifferences(page, archive, english));
    if (archive.said) {
      const said = await region(page, archive.name).getByText(archive.said, {exact: true}).count();
      if (said !== 1) {
        differences.push(`${archive.name}: expected one paragraph "${archive.said}" under its heading, saw: ` +
                         JSON.stringify(await region(page, archive.name).locator('p').allInnerTexts()));
      }
    }
  }
  for (const archive of rejected()) {
    const shown = region(page, archive.name);
    if (await shown.getByRole('grid').count()) differences.push(`${archive.name}: a rejected file should have no table`);
    const reason = archive.said.replace(/^not an archive: /, '');
    const text = await shown.innerText();
    if (!text.includes('Not an archive: ') || !text.includes(reason)) {
      differences.push(`${archive.name}: expected "Not an archive: …${reason}", saw ${JSON.stringify(text)}`);
    }
  }
  assert.deepEqual(differences, [], 'the page against kva2wav.exe --list');
  assert.deepEqual(problems, [], 'the page reported errors');
});

test('saving all writes kva2wav.exe\'s tree byte for byte, and the summary says what was written and what not', async () => {
  const {page, problems} = await openTable();
  await page.getByRole('button', {name: english.saveAll, exact: true}).click();
  const said = await summary(page);
  const tree = await savedTree(page);
  const lines = said.split('\n').map((line) => line.trim()).filter(Boolean);
  const files = Object.keys(made.table.tree).length;
  const missing = [`Written: ${files} files`, ...damaged().map((archive) => `Damaged: ${archive.name}: ${archive.said}`)]
      .filter((line) => !lines.includes(line));
  assert.deepEqual(missing, [], `lines missing from the summary: ${said}`);
  // The files that are not archives said so in their sections at the open: the save does not repeat it.
  assert.ok(rejected().length > 0, 'the table holds files that are not archives');
  assert.ok(!lines.some((line) => line.startsWith('Not archives: ')), `no "Not archives:" line after a save: ${said}`);
  assert.ok(!lines.some((line) => line.startsWith('Failed: ')), `no write should fail: ${said}`);
  assert.deepEqual(tree, made.table.tree, 'the folders and files saved into the private file system against kva2wav.exe\'s');
  assert.deepEqual(problems, [], 'the page reported errors');
});

test('the filter narrows every table by name, case-insensitively, and Japanese shows the same rows', async () => {
  const {page, problems} = await openPage(made.browser, made.server.origin, {viewport: {width: 1280, height: 4000}});
  const archives = listed().filter((a) => ['demo.kva', 'twice.kva', 'kinds.kva'].includes(a.name));
  await openArchives(page, archives.map((a) => a.path));
  await waitForArchives(page, archives.map((a) => a.name));

  const filter = page.getByRole('searchbox', {name: english.filter, exact: true});
  await filter.fill('VOICE');
  // Only rows with the word stay: the demo's have none in ASCII, twice.kva has two.
  const narrowed = async (name) => (await gridRows(page, name)).rows.map((row) => row.Name);
  for (const [name, rows] of Object.entries({'twice.kva': ['Voice.wav', 'VOICE.wav'], 'demo.kva': [], 'kinds.kva': []})) {
    assert.deepEqual(await narrowed(name), rows, `${name} filtered by "VOICE"`);
  }
  await filter.fill('ボイス');
  assert.deepEqual(await narrowed('demo.kva'), ['ボイス01.wav', 'ボイス02.wav'], 'demo.kva filtered by "ボイス"');
  await filter.fill('');

  await page.getByRole('button', {name: english.language, exact: true}).click();
  await page.getByRole('button', {name: japanese.language, exact: true}).waitFor();
  assert.equal(await page.locator('html').getAttribute('lang'), 'ja', 'the language switch sets <html lang>');
  const differences = [];
  for (const archive of archives) differences.push(...await gridDifferences(page, archive, japanese));
  assert.deepEqual(differences, [], 'the page in Japanese against kva2wav.exe --list');
  assert.equal(await page.getByText(japanese.privacy, {exact: true}).count(), 1, 'the privacy line in Japanese');
  assert.deepEqual(problems, [], 'the page reported errors');
});

test('saving the selected rows writes those files alone', async () => {
  const {page, problems} = await openPage(made.browser, made.server.origin, {viewport: {width: 1280, height: 4000}});
  const demo = made.table.byName['demo.kva'];
  const kinds = made.table.byName['kinds.kva'];
  await openArchives(page, [demo.path, kinds.path]);
  await waitForArchives(page, [demo.name, kinds.name]);
  const chosen = [['demo.kva', 'ボイス02.wav'], ['kinds.kva', 'stereo8.wav'], ['kinds.kva', 'readme.txt']];
  for (const [archive, name] of chosen) {
    await region(page, archive).getByRole('checkbox', {name: `${english.select} ${name}`, exact: true}).check();
  }
  await page.getByRole('button', {name: english.saveSelected, exact: true}).click();
  const said = await summary(page);
  assert.ok(said.includes('Written: 2 files'), `the summary should say "Written: 2 files": ${said}`);
  const want = Object.fromEntries(['demo/ボイス02.wav', 'kinds/stereo8.wav'].map((file) => [file, made.table.tree[file]]));
  assert.deepEqual(await savedTree(page), want, 'the selected sound rows\' files, as kva2wav.exe wrote them');
  assert.deepEqual(problems, [], 'the page reported errors');
});

// Through the folder picker where the page has one, and through the folder input of the browsers
// that have none (Firefox, WebKit): the picker taken away as there.
for (const {way, noPicker} of [{way: 'the folder picker', noPicker: false}, {way: 'the folder input', noPicker: true}]) {
  test(`a folder stands for the .kva files directly inside it, in name order with case folded first (${way})`, async () => {
    const demo = made.table.byName['demo.kva'];
    const folder = path.join(scratch(noPicker ? 'folder-input' : 'folder'), 'voices');
    fs.mkdirSync(path.join(folder, 'sub'), {recursive: true});
    for (const name of ['B.kva', 'a.kva', 'c.KVA', 'sub/d.kva', 'notes.txt']) fs.copyFileSync(demo.path, path.join(folder, name));
    const {page, problems} = await openPage(made.browser, made.server.origin, {viewport: {width: 1280, height: 4000}, noPicker});
    if (noPicker) {
      const chooser = page.waitForEvent('filechooser');
      await page.getByRole('button', {name: english.openFolder, exact: true}).click();
      await (await chooser).setFiles(folder);
    } else {
      await openFolder(page, folder);
    }
    await waitForArchives(page, ['a.kva', 'B.kva', 'c.KVA']);
    assert.deepEqual(await page.getByRole('region').locator('h2').allInnerTexts(), ['a.kva', 'B.kva', 'c.KVA'],
                     'the archives taken from the folder, in order');
    assert.deepEqual(problems, [], 'the page reported errors');
  });
}

test('a table of 20,000 rows draws only the rows in view, and the filter finds any of them', async () => {
  const archive = made.long.archives[0];
  const {page, problems} = await openPage(made.browser, made.server.origin);
  await openArchives(page, [archive.path]);
  await waitForArchives(page, [archive.name]);
  const grid = page.getByRole('grid', {name: archive.name, exact: true});
  assert.equal(await grid.getAttribute('aria-rowcount'), String(archive.rows.length + 1), 'aria-rowcount');
  const drawn = await grid.getByRole('row').count();
  assert.ok(drawn > 1 && drawn < 200, `rows in the page for ${archive.rows.length} entries: ${drawn}`);
  await page.getByRole('searchbox', {name: english.filter, exact: true}).fill('LINE1999');
  // line19990 to line19999, at the far end of the table.
  const want = archive.rows.filter((row) => row.file.startsWith('line1999'));
  await until('the filtered table', async () => (await grid.getAttribute('aria-rowcount')) === String(want.length + 1));
  const differences = await gridDifferences(page, {...archive, rows: want}, english);
  assert.deepEqual(differences, [], 'the filtered rows against kva2wav.exe --list');
  assert.deepEqual(problems, [], 'the page reported errors');
});
