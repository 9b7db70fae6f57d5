// Saving one row: its save button downloads the row's WAV, byte for byte as kva2wav.exe writes
// it and under the name a save of every entry gives it, with the page's Content-Security-Policy
// in force; the button is reached from the row with the arrow keys, and is named in Japanese too.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import {test} from 'node:test';
import {english, japanese, openArchives, openPage, region, setUp, waitForArchives} from './harness.mjs';

const made = setUp({sets: ['table']});

const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

// Does `act`, and gives the download it starts: its name and its bytes' SHA-256 and size.
async function downloaded(page, act) {
  const [download] = await Promise.all([page.waitForEvent('download', {timeout: 30000}), act()]);
  const file = await download.path();
  assert.equal(await download.failure(), null, `the download of ${download.suggestedFilename()} failed`);
  return {name: download.suggestedFilename(), sha256: sha256(file), size: fs.statSync(file).size};
}

// The rows that give a file of their own: a later entry that takes the same file name would
// leave kva2wav.exe's tree holding the later one's bytes.
function ownFiles(archive) {
  const files = archive.rows.filter((row) => row.kind === 'sound' && row.file);
  return files.filter((row) => files.filter((other) => other.file.toLowerCase() === row.file.toLowerCase()).length === 1);
}

// Chromium drops one of a burst of more than ten downloads from a page (here the 11th, a few
// seconds after the first), so each archive's rows are saved from a page of their own.
test('each row\'s save button downloads kva2wav.exe\'s file under its name', async () => {
  let saved = 0;
  for (const name of ['demo.kva', 'kinds.kva', '音声テスト.kva', 'winnames.kva']) {
    const archive = made.table.byName[name];
    const {page, context, problems} = await openPage(made.browser, made.server.origin);
    await openArchives(page, [archive.path]);
    await waitForArchives(page, [archive.name]);
    const giving = archive.rows.filter((row) => row.kind === 'sound' && row.file);
    assert.equal(await page.getByRole('button', {name: /^Save (?!all$|selected$)/}).count(), giving.length,
                 `${name}: a save button on each of the rows that give a file, of ${archive.rows.length}`);
    for (const row of ownFiles(archive)) {
      const key = `${row.folder}/${row.file}`;
      const button = region(page, archive.name).getByRole('button', {name: `Save ${row.file}`, exact: true});
      const got = await downloaded(page, () => button.click()).catch((error) => {
        throw new Error(`${key}: no download after a click on "Save ${row.file}": ${error.message}`);
      });
      // Chromium saves no hidden file: it drops a leading dot and gives the name left, which has
      // no extension then, one after the type.
      const as = row.file.startsWith('.') ? `${row.file.slice(1)}.wav` : row.file;
      assert.deepEqual(got, {name: as, ...made.table.tree[key]}, `${key}: the download against kva2wav.exe's file`);
      ++saved;
    }
    assert.deepEqual(problems, [], `the page reported errors (${name})`);
    await context.close();
  }
  assert.ok(saved >= 15, `rows saved one by one: ${saved}`);
});

test('the save button is the row\'s part after play for the arrow keys, and says 保存 in Japanese', async () => {
  const demo = made.table.byName['demo.kva'];
  const want = made.table.tree['demo/se_chime.wav'];
  for (const [locale, texts, save] of [['en-US', english, 'Save'], ['ja-JP', japanese, '保存']]) {
    const {page, context, problems} = await openPage(made.browser, made.server.origin, {locale});
    await openArchives(page, [demo.path], texts);
    await waitForArchives(page, [demo.name]);
    const grid = page.getByRole('grid', {name: demo.name, exact: true});
    // A click on the kind cell of se_chime's row puts the focus on the row.
    await grid.getByRole('row').filter({hasText: 'se_chime.wav'}).getByRole('gridcell').nth(2).click();
    const focused = () => page.evaluate(() => document.activeElement.getAttribute('aria-label') ?? document.activeElement.getAttribute('role'));
    assert.equal(await focused(), `se_chime.wav, 0:00.8, ${texts.kinds.sound}`, 'a click on a cell focuses its row, named once: name, duration as the table shows it, kind');
    const parts = [];
    for (let n = 0; n < 4; ++n) {
      await page.keyboard.press('ArrowRight');
      parts.push(await focused());
    }
    assert.deepEqual(parts, [`${texts.select} se_chime.wav`, `${texts.play} se_chime.wav`, `${save} se_chime.wav`,
                             `${save} se_chime.wav`], 'ArrowRight: checkbox, play, save, and no further');
    const got = await downloaded(page, () => page.keyboard.press('Enter'));
    assert.deepEqual(got, {name: 'se_chime.wav', ...want}, `Enter on "${save} se_chime.wav" downloads kva2wav.exe's file`);
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focused(), `${texts.play} se_chime.wav`, 'ArrowLeft goes back to play');
    assert.deepEqual(problems, [], `the page reported errors (${locale})`);
    await context.close();
  }
});
