// A save that fills the disk, in Chromium on a Japanese page (and an English phone's, dark): the
// origin's private file system is given room for about a quarter of the save
// (Storage.overrideQuotaForOrigin over the DevTools protocol). The save ends by itself at once,
// its headline says in the page's language how many files were
// saved and how many not, no busy line or bar stays, and every file left is whole, as kva2wav.exe
// writes it. With room again, the same save into the same folder, skipping what is there whole,
// finishes the folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {bars, english, env, japanese, openArchives, openPage, savedTree, setUp, summary, nextSummary, until,
        waitForArchives} from './harness.mjs';

const made = setUp({sets: ['full', 'many']});

const empty = {archive: {value: 0, max: 1, position: 0}, batch: {value: 0, max: 1, position: 0}};

// Each page's words for a full disk, the failures' group, a finished save and the files skipped.
const cases = [
  {locale: 'ja-JP', texts: japanese, colorScheme: 'light', viewport: {width: 1280, height: 1200}, touch: false,
   headline: /^ディスクか保存領域がいっぱいです: (\d+) ファイルを保存し、(\d+) ファイルは保存していません。書きかけのファイルはありません。/,
   group: /保存できなかったファイル（ディスクか保存領域がいっぱいです）: \d+ ファイル/,
   written: (n) => `書き込み: ${n} ファイル`, skipped: (n) => `保存済みのため飛ばしたファイル: ${n} ファイル`},
  {locale: 'en-US', texts: english, colorScheme: 'dark', viewport: {width: 390, height: 844}, touch: true,
   headline: /^The disk or the storage quota is full: (\d+) files saved, (\d+) files not saved\. No file is half-written;/,
   group: /Not saved, the disk or the storage quota is full: \d+ files/,
   written: (n) => `Written: ${n} files`, skipped: (n) => `Already there whole, left as they were: ${n} files`},
];

for (const c of cases) {
  test(`${c.locale}: a save into a folder with room for a quarter of it stops, says so in the page's language, and a second save finishes it`, async () => {
    const archive = made.full.byName['full.kva'];
    const want = made.full.tree;
    const total = Object.values(want).reduce((sum, file) => sum + file.size, 0);
    const {texts} = c;
    const {page, context, problems} = await openPage(made.browser, made.server.origin,
                                                     {locale: c.locale, samePicked: true, viewport: c.viewport, touch: c.touch,
                                                      colorScheme: c.colorScheme, scale: c.touch ? 2 : 1});
    await openArchives(page, [archive.path], texts);
    await waitForArchives(page, ['full.kva']);
    // What the origin holds already (the service worker's copy of the site) plus a quarter of the save.
    const used = await page.evaluate(async () => (await navigator.storage.estimate()).usage ?? 0);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Storage.overrideQuotaForOrigin', {origin: made.server.origin, quotaSize: used + Math.floor(total / 4)});

    await page.getByRole('button', {name: texts.saveAll, exact: true}).click();
    const said = await summary(page, texts);
    const headline = said.split('\n')[0].trim();
    const match = c.headline.exec(headline);
    assert.ok(match, `the headline says the disk is full, in the page's language: ${said}`);
    const [saved, notSaved] = [Number(match[1]), Number(match[2])];
    const count = Object.keys(want).length;
    assert.equal(saved + notSaved, count, `every file is saved or not: ${headline}`);
    assert.ok(saved > 0 && saved < count / 2, `about a quarter was saved: ${saved} of ${count}`);
    assert.match(said, c.group, `the failures, grouped by their reason: ${said}`);
    assert.doesNotMatch(said, /exceed|QuotaExceededError/i, `none of the browser's own words: ${said}`);
    assert.equal(await page.getByRole('alert').filter({hasText: texts.busy}).count(), 0, 'no busy line');
    assert.deepEqual(await bars(page, texts), empty, 'the bars are empty');
    assert.equal(await page.locator('#activity').innerText(), '', 'no activity is said');
    assert.equal(await page.title(), 'MiruWav', 'the title has no percentage left');
    const left = await savedTree(page);
    assert.equal(Object.keys(left).length, saved, `as many files as the headline says: ${Object.keys(left).length}`);
    for (const [file, got] of Object.entries(left)) assert.deepEqual(got, want[file], `${file}: whole, as kva2wav.exe writes it`);
    fs.mkdirSync(env.screenshots, {recursive: true});
    await page.locator('#summary').scrollIntoViewIfNeeded();
    await page.screenshot({path: path.join(env.screenshots, `disk-full-${c.locale.slice(0, 2)}-${c.colorScheme}.png`)});

    // Room again: the same save, skipping the files already there whole, writes only the rest.
    await cdp.send('Storage.overrideQuotaForOrigin', {origin: made.server.origin});
    await page.getByRole('checkbox', {name: texts.skipWhole, exact: true}).check();
    await page.getByRole('button', {name: texts.saveAll, exact: true}).click();
    const again = await nextSummary(page, said, texts);
    assert.equal(again.split('\n')[0].trim(), c.written(notSaved), `only the files not saved before: ${again}`);
    assert.ok(again.includes(c.skipped(saved)), `the files skipped: ${again}`);
    assert.deepEqual(await savedTree(page), want, 'the folder is whole, as kva2wav.exe writes it');
    await until('the title without a percentage', async () => (await page.title()) === 'MiruWav');
    assert.deepEqual(problems, [], 'the page reported errors');
    await context.close();
  });
}

test('while a save runs, the bar counts files, the line says files, bytes and time left, the title the percentage, and leaving asks', async () => {
  const archive = made.many.archives[0];
  const count = Object.keys(made.many.tree).length;
  const total = Object.values(made.many.tree).reduce((sum, file) => sum + file.size, 0);
  const {page} = await openPage(made.browser, made.server.origin);
  await openArchives(page, [archive.path]);
  await waitForArchives(page, [archive.name]);
  await page.getByRole('button', {name: english.saveAll, exact: true}).click();
  // A second after the start the time left is reckoned; a save that ended first fails the test.
  const seen = await until('the save to be seen under way with its time left', async () => {
    if (await page.getByRole('status').filter({hasText: english.ended}).count()) {
      throw new Error(`the save ended before it was seen under way: ${await summary(page)}`);
    }
    const [line, title, {batch}] = [await page.locator('#activity').innerText(), await page.title(), await bars(page)];
    return / left$/.test(line) && batch.value > 0 && batch.value < batch.max ? {line, title, batch} : null;
  }, {interval: 5, timeout: 120000});
  assert.equal(seen.batch.max, count, `the bar counts the save's files: ${JSON.stringify(seen.batch)}`);
  const megabytes = new Intl.NumberFormat('en', {style: 'unit', unit: 'megabyte', maximumFractionDigits: 1}).format(total / 1e6);
  assert.match(seen.line, new RegExp(`^Saving many\\.kva: \\d+ of ${count} files · in all \\d+ of ${count} files, [\\d.]+ (kB|MB) of ${megabytes.replace('.', '\\.')}, \\d+:\\d\\d left$`),
               'the line says the files, the bytes and the time left');
  assert.match(seen.title, /^\d{1,2} % · MiruWav$/, 'the title shows the percentage');
  // Leaving while the save runs: the page asks first (the harness dismisses the question).
  const asked = page.waitForEvent('dialog');
  await page.close({runBeforeUnload: true});
  assert.equal((await asked).type(), 'beforeunload', 'the browser asks before the page goes');
  // The page's context goes with the browser, after the tests.
});
