// Inputs as large as a user's: an archive of 300,000 entries, every row selected and saved (the
// module's stack once overflowed on such a selection and every later call failed), and a folder of
// 120,000 files with a few archives among them. The page stays usable after each.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {bars, english, openArchives, openFolder, openPage, playedDigest, region, savedTree, scratch, setUp, summary,
        until, waitForArchives} from './harness.mjs';

const made = setUp({sets: ['large', 'table']});

test('all 300,000 rows selected save until Stop, with whole files; then another archive opens and plays', async () => {
  const large = made.large.byName['large.kva'];
  const {page, problems} = await openPage(made.browser, made.server.origin, {bypassCSP: true});
  await openArchives(page, [large.path]);
  await waitForArchives(page, [large.name]);
  const grid = page.getByRole('grid', {name: large.name, exact: true});
  assert.equal(await grid.getAttribute('aria-rowcount'), String(300000 + 1), 'every entry is a row');
  await region(page, large.name).getByRole('checkbox', {name: `Select every row shown in ${large.name}`, exact: true}).check();
  await page.getByRole('button', {name: english.saveSelected, exact: true}).click();
  // Files are being written: the bar passes a few hundred of the 300,000.
  const seen = await until('the save of the selection to write files', async () => {
    const done = await page.getByRole('status').filter({hasText: english.ended}).count();
    if (done) throw new Error(`the save ended before it was seen writing: ${await summary(page)}`);
    const {batch} = await bars(page);
    return batch.max === 300000 && batch.value >= 200 ? batch : null;
  }, {timeout: 180000});
  await page.getByRole('button', {name: english.stop, exact: true}).click();
  const said = await summary(page);
  const match = /Stopped: (\d+) files written/.exec(said);
  assert.ok(match, `the stopped save's summary (bar at ${JSON.stringify(seen)}): ${said}`);
  assert.ok(!said.includes('Failed'), `nothing failed: ${said}`);
  const tree = await savedTree(page);
  const written = Number(match[1]);
  assert.ok(written >= 200 && written < 300000, `files written before the stop: ${written}`);
  assert.equal(Object.keys(tree).length, written, 'the folder holds as many files as the summary says');
  // Entry i of the large archive is entry i of the sample, which kva2wav.exe converted: the
  // files written first are the first entries'.
  for (const [file, got] of Object.entries(tree)) {
    const want = made.large.tree[file.replace(/^large\//, 'sample/')];
    assert.ok(want, `${file}: a file of the first 2,000 entries in large/`);
    assert.deepEqual(got, want, `${file}: whole, and as kva2wav.exe writes it`);
  }

  const demo = made.table.byName['demo.kva'];
  await openArchives(page, [demo.path]);
  await waitForArchives(page, [demo.name]);
  await region(page, demo.name).getByRole('button', {name: `${english.play} ボイス01.wav`, exact: true}).click();
  const played = await playedDigest(page);
  assert.equal(played.sha256, made.table.tree['demo/ボイス01.wav'].sha256, 'the next archive plays its entry');
  assert.deepEqual(problems, [], 'the page reported errors');
});

test('a folder of 120,000 files opens its archives, in the window\'s order', async () => {
  const demo = made.table.byName['demo.kva'];
  const folder = path.join(scratch('wide'), 'wide');
  fs.mkdirSync(folder);
  for (let n = 0; n < 120000; ++n) fs.writeFileSync(path.join(folder, `n${String(n).padStart(6, '0')}.txt`), '');
  // Case folded first, then byte order: '_' comes before the letters only once they are folded.
  const archives = ['c.KVA', 'B.kva', 'a0.kva', '_z.kva', 'a.kva'];
  for (const name of archives) fs.copyFileSync(demo.path, path.join(folder, name));
  const {page, problems} = await openPage(made.browser, made.server.origin, {viewport: {width: 1280, height: 4000}});
  await openFolder(page, folder);
  const order = ['_z.kva', 'a.kva', 'a0.kva', 'B.kva', 'c.KVA'];
  await waitForArchives(page, order);
  assert.deepEqual(await page.getByRole('region').locator('h2').allInnerTexts(), order, 'the archives, in order');
  await page.getByRole('button', {name: english.saveAll, exact: true}).click();
  const said = await summary(page);
  assert.ok(said.includes(`Written: ${5 * Object.keys(made.table.tree).filter((f) => f.startsWith('demo/')).length} files`),
            `the five archives saved: ${said}`);
  assert.deepEqual(problems, [], 'the page reported errors');
});
