// Saving under pressure: a stop in the middle of a batch leaves only whole files and says how
// many; opening or dropping while the save runs is refused and changes nothing; an archive above
// 2 GiB converts with the module's heap small.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {test} from 'node:test';
import {bars, english, expected, gridRows, openArchives, openPage, peakMemory, region, savedTree, setUp, shownRow,
        summary, until, waitForArchives} from './harness.mjs';

const made = setUp({sets: ['table']});

// A drop of `name` holding `bytes`, as the browser delivers one to the page.
async function drop(page, name, bytes) {
  const dataTransfer = await page.evaluateHandle(({name, bytes}) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], name));
    return transfer;
  }, {name, bytes: [...bytes]});
  for (const type of ['dragenter', 'dragover', 'drop']) await page.dispatchEvent('body', type, {dataTransfer});
}

// Waits until the batch bar shows the save under way; a save that ended first fails the test.
async function underWay(page) {
  return until('the batch bar to show the save under way', async () => {
    const done = await page.getByRole('status').filter({hasText: english.ended}).count();
    if (done) throw new Error(`the save ended before it was seen under way: ${await summary(page)}`);
    const {batch} = await bars(page);
    return batch.value > 0 && batch.value < batch.max ? batch : null;
  }, {interval: 5});
}

test('a dropped archive opens when the page is idle', async () => {
  const demo = made.table.byName['demo.kva'];
  const {page, problems} = await openPage(made.browser, made.server.origin);
  await drop(page, 'dropped.kva', fs.readFileSync(demo.path));
  await waitForArchives(page, ['dropped.kva']);
  const {rows} = await gridRows(page, 'dropped.kva');
  assert.deepEqual(rows.map((row) => row.Name), demo.rows.map((row) => shownRow(row).name), 'the dropped archive\'s rows');
  assert.deepEqual(problems, [], 'the page reported errors');
});

test('stop mid-batch leaves whole files, as many as the summary says; opening or dropping meanwhile is refused', async () => {
  const many = expected('many');
  const demo = made.table.byName['demo.kva'];
  const archive = many.archives[0];
  const total = Object.keys(many.tree).length;
  const {page, problems} = await openPage(made.browser, made.server.origin);
  await openArchives(page, [archive.path]);
  await waitForArchives(page, [archive.name]);
  const stop = page.getByRole('button', {name: english.stop, exact: true});
  assert.ok(await stop.isDisabled(), 'Stop should be disabled while nothing is being saved');

  await page.getByRole('button', {name: english.saveAll, exact: true}).click();
  const seen = await underWay(page);
  assert.ok(await stop.isEnabled(), `Stop should be enabled while saving (batch bar ${JSON.stringify(seen)})`);

  const regions = await page.getByRole('region').count();
  await openArchives(page, [demo.path]);
  const alert = page.getByRole('alert').filter({hasText: english.busy});
  await alert.waitFor({state: 'visible', timeout: 10000}).catch(async () => {
    throw new Error(`opening while saving should be refused with the alert "${english.busy}"; alerts seen: ` +
                    JSON.stringify(await page.getByRole('alert').allInnerTexts()));
  });
  await drop(page, 'dropped.kva', fs.readFileSync(demo.path));
  // The drop is refused too, and the refusal stays shown while the save runs.
  await alert.waitFor({state: 'visible', timeout: 10000});
  assert.equal(await page.getByRole('alert').filter({hasText: english.busy}).count(), 1, 'the refusal stays shown');
  await stop.click();
  const said = await summary(page);
  assert.equal(await page.getByRole('region').count(), regions, 'no archive was added while saving');
  assert.equal(await region(page, 'demo.kva').count() + await region(page, 'dropped.kva').count(), 0,
               'neither the opened nor the dropped archive was taken in');
  assert.equal(await page.getByRole('alert').filter({hasText: english.busy}).count(), 0,
               'the refusal goes once the save has ended');
  assert.deepEqual(await bars(page), {archive: {value: 0, max: 1, position: 0}, batch: {value: 0, max: 1, position: 0}},
                   'the bars are empty once the save has ended');

  const match = /Stopped: (\d+) files written/.exec(said);
  assert.ok(match, `the save was stopped while under way, so the summary should say "Stopped: N files written": ${said}`);
  const written = Number(match[1]);
  console.log(`stopped after ${written} of ${total} files`);
  assert.ok(written > 0 && written < total, `files written when stopped: ${written} of ${total}`);
  const tree = await savedTree(page);
  assert.equal(Object.keys(tree).length, written, `files in the folder against the summary's ${written}: ${Object.keys(tree).slice(0, 5)}`);
  for (const [file, got] of Object.entries(tree)) {
    assert.deepEqual(got, many.tree[file], `${file}: each file left is whole and as kva2wav.exe writes it`);
  }
  assert.deepEqual(problems, [], 'the page reported errors');
});

test('an archive above 2 GiB converts with the module\'s heap under 64 MiB', async () => {
  const sparse = expected('sparse');
  const archive = sparse.archives[0];
  assert.ok(fs.statSync(archive.path).size > 2 ** 31, 'the archive is above 2 GiB');
  const {page, problems} = await openPage(made.browser, made.server.origin);
  await openArchives(page, [archive.path]);
  await waitForArchives(page, [archive.name]);
  const {rows} = await gridRows(page, archive.name);
  assert.deepEqual(rows.map((row) => [row.Name, row.Kind, row.Size]),
                   archive.rows.map((row) => [shownRow(row).name, shownRow(row).kind, shownRow(row).size]),
                   'the grid against kva2wav.exe --list');
  await page.getByRole('button', {name: english.saveAll, exact: true}).click();
  const said = await summary(page);
  assert.ok(said.includes(`Written: ${Object.keys(sparse.tree).length} files`), `the summary: ${said}`);
  const peak = await peakMemory(page);
  console.log(`peak memory for a ${(fs.statSync(archive.path).size / 2 ** 30).toFixed(2)} GiB archive: ${peak} MiB`);
  assert.ok(peak !== null && peak < 64, `the summary's peak memory should be under 64 MiB: ${said}`);
  assert.deepEqual(await savedTree(page), sparse.tree, 'the files saved against kva2wav.exe\'s');
  assert.deepEqual(problems, [], 'the page reported errors');
});
