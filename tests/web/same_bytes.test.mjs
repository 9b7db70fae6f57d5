// The page shows each archive as kva2wav.exe --list does and saves the same files, byte for
// byte, as kva2wav.exe writes them under Wine.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';
import {english, expected, gridRows, japanese, launchChromium, openArchives, openPage, region, savedTree,
        serve, shownRow, summary, waitForArchives} from './harness.mjs';

let server;
let browser;
let table;

before(async () => {
  table = expected('table');
  server = await serve();
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  server?.close();
});

const listed = () => table.archives.filter((a) => a.rows !== null);
const rejected = () => table.archives.filter((a) => a.rows === null);
const damaged = () => listed().filter((a) => a.said);

async function checkGrid(page, archive, texts) {
  const {headers, rowCount, rows} = await gridRows(page, archive.name, texts);
  assert.deepEqual(headers, texts.columns, `${archive.name}: the grid's column headers`);
  assert.equal(rowCount, archive.rows.length + 1,
               `${archive.name}: aria-rowcount should be the ${archive.rows.length} walked entries and the header row`);
  assert.equal(rows.length, archive.rows.length, `${archive.name}: rows in the grid against rows listed by kva2wav.exe`);
  archive.rows.forEach((row, i) => {
    const want = shownRow(row, texts);
    const seen = rows[i];
    const [index, name, kind, channels, rate, bits, duration, size, note] = texts.columns;
    assert.deepEqual(
      {index: seen[index], name: seen[name], kind: seen[kind], channels: seen[channels], rate: seen[rate],
       bits: seen[bits], duration: seen[duration], size: seen[size]},
      {index: want.index, name: want.name, kind: want.kind, channels: want.channels, rate: want.rate,
       bits: want.bits, duration: want.duration, size: want.size},
      `${archive.name}: row ${i} against kva2wav.exe --list's ${JSON.stringify(row)}`);
    if (want.noteEmpty !== null) {
      assert.equal(seen[note] === '', want.noteEmpty,
                   `${archive.name}: row ${i} (${row.kind}, file ${row.file}) note ${JSON.stringify(seen[note])}`);
    }
  });
}

test('the grids equal kva2wav.exe --list and the saved tree equals its files', async () => {
  const {page, problems} = await openPage(browser, server.origin, {viewport: {width: 1280, height: 4000}});
  await openArchives(page, table.archives.map((a) => a.path));
  await waitForArchives(page, table.archives.map((a) => a.name));

  for (const archive of listed()) {
    await checkGrid(page, archive, english);
    if (archive.said) {
      const said = await region(page, archive.name).getByText(archive.said, {exact: true}).count();
      assert.equal(said, 1, `${archive.name}: the paragraph "${archive.said}" under its heading`);
    }
  }
  for (const archive of rejected()) {
    const shown = region(page, archive.name);
    assert.equal(await shown.getByRole('grid').count(), 0, `${archive.name}: a rejected file has no table`);
    const reason = archive.said.replace(/^not an archive: /, '');
    const text = await shown.innerText();
    assert.ok(text.includes('Not an archive: ') && text.includes(reason),
              `${archive.name}: expected "Not an archive: …${reason}", saw ${JSON.stringify(text)}`);
  }

  await page.getByRole('button', {name: english.saveAll, exact: true}).click();
  const said = await summary(page);
  const lines = said.split('\n').map((line) => line.trim()).filter(Boolean);
  const files = Object.keys(table.tree).length;
  assert.ok(lines.includes(`Written: ${files} files`), `the summary should say "Written: ${files} files": ${said}`);
  for (const archive of damaged()) {
    assert.ok(lines.includes(`Damaged: ${archive.name}: ${archive.said}`),
              `the summary should say "Damaged: ${archive.name}: ${archive.said}": ${said}`);
  }
  const notArchives = lines.find((line) => line.startsWith('Not archives: '));
  for (const archive of rejected()) {
    const reason = archive.said.replace(/^not an archive: /, '');
    assert.ok(notArchives && notArchives.includes(archive.name) && notArchives.includes(reason),
              `the summary's "Not archives:" line should name ${archive.name} (${reason}): ${said}`);
  }
  assert.ok(!lines.some((line) => line.startsWith('Failed: ')), `no write should fail: ${said}`);

  const tree = await savedTree(page);
  assert.deepEqual(tree, table.tree, 'the folders and files saved into the private file system against kva2wav.exe\'s');
  assert.deepEqual(problems, [], 'the page reported errors');
});

test('the filter narrows every table by name, case-insensitively, and Japanese shows the same rows', async () => {
  const {page, problems} = await openPage(browser, server.origin, {viewport: {width: 1280, height: 4000}});
  const archives = listed().filter((a) => ['demo.kva', 'twice.kva', 'kinds.kva'].includes(a.name));
  await openArchives(page, archives.map((a) => a.path));
  await waitForArchives(page, archives.map((a) => a.name));

  const filter = page.getByRole('searchbox', {name: english.filter, exact: true});
  await filter.fill('VOICE');
  // Only rows with the word stay: the demo's have none in ASCII, twice.kva has two.
  const narrowed = async (name) => (await gridRows(page, name)).rows.map((row) => row.Name);
  await (async () => {
    const want = {'twice.kva': ['Voice.wav', 'VOICE.wav'], 'demo.kva': [], 'kinds.kva': []};
    for (const [name, rows] of Object.entries(want)) {
      const seen = await narrowed(name);
      assert.deepEqual(seen, rows, `${name} filtered by "VOICE"`);
    }
  })();
  await filter.fill('ボイス');
  assert.deepEqual(await narrowed('demo.kva'), ['ボイス01.wav', 'ボイス02.wav'], 'demo.kva filtered by "ボイス"');
  await filter.fill('');

  await page.getByRole('button', {name: english.language, exact: true}).click();
  await page.getByRole('button', {name: japanese.language, exact: true}).waitFor();
  assert.equal(await page.locator('html').getAttribute('lang'), 'ja', 'the language switch sets <html lang>');
  for (const archive of archives) await checkGrid(page, archive, japanese);
  assert.equal(await page.getByText(japanese.privacy, {exact: true}).count(), 1, 'the privacy line in Japanese');
  assert.deepEqual(problems, [], 'the page reported errors');
});

test('saving the selected rows writes those files alone', async () => {
  const {page, problems} = await openPage(browser, server.origin, {viewport: {width: 1280, height: 4000}});
  const demo = table.byName['demo.kva'];
  const kinds = table.byName['kinds.kva'];
  await openArchives(page, [demo.path, kinds.path]);
  await waitForArchives(page, [demo.name, kinds.name]);
  const chosen = [['demo.kva', 'ボイス02.wav'], ['kinds.kva', 'stereo8.wav'], ['kinds.kva', 'readme.txt']];
  for (const [archive, name] of chosen) {
    await region(page, archive).getByRole('checkbox', {name: `${english.select} ${name}`, exact: true}).check();
  }
  await page.getByRole('button', {name: english.saveSelected, exact: true}).click();
  const said = await summary(page);
  assert.ok(said.includes('Written: 2 files'), `the summary should say "Written: 2 files": ${said}`);
  const want = Object.fromEntries(['demo/ボイス02.wav', 'kinds/stereo8.wav'].map((file) => [file, table.tree[file]]));
  assert.deepEqual(await savedTree(page), want, 'the selected sound rows\' files, as kva2wav.exe wrote them');
  assert.deepEqual(problems, [], 'the page reported errors');
});
