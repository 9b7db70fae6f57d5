// What a save says at its end, in Chromium: a zip download cancelled in the browser saved nothing,
// and says so in the page's language; Save waits for the archives being opened, so that a save
// pressed meanwhile never leaves the later ones out; and whatever the end, the bars are empty and
// no busy line stays.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';
import {bars, controlled, english, env, japanese, openArchives, openPage, region, savedTree, scratch, setUp, summary,
        until, waitForArchives} from './harness.mjs';

const made = setUp({sets: ['table', 'large']});
const here = path.dirname(fileURLToPath(import.meta.url));

// An archive of two entries that share one sound of 1.1 GiB of samples, all holes: its zip takes
// seconds to write, far longer than a cancel takes to arrive, and almost no disk.
function bigArchive() {
  const file = path.join(scratch('big'), 'big.kva');
  const run = spawnSync('python3', ['-c', 'import sys; sys.path.insert(0, sys.argv[1]); import expected; ' +
                                    'expected.repeated(sys.argv[2], copies=2)', here, file], {encoding: 'utf8'});
  if (run.status !== 0) throw new Error(`the big archive could not be written: ${run.stderr}`);
  return file;
}

const empty = {archive: {value: 0, max: 1, position: 0}, batch: {value: 0, max: 1, position: 0}};

// The page once a save has ended: empty bars, no activity, no busy line, Save all pressable again.
async function idle(page, texts, what) {
  assert.deepEqual(await bars(page, texts), empty, `${what}: the bars`);
  assert.equal(await page.locator('#activity').innerText(), '', `${what}: the activity line`);
  assert.equal(await page.getByRole('alert').filter({hasText: texts.busy}).count(), 0, `${what}: the busy line`);
  assert.ok(await page.getByRole('button', {name: texts.stop, exact: true}).isDisabled(), `${what}: Stop`);
  assert.ok(await page.getByRole('button', {name: texts.saveAll, exact: true}).isEnabled(), `${what}: Save all`);
}

const cancels = [
  {locale: 'en-US', texts: english, line: 'The download was cancelled; nothing was saved.', saved: /Written|Stopped/},
  {locale: 'ja-JP', texts: japanese, line: 'ダウンロードは取り消されました。何も保存されていません。', saved: /書き込み|中止/},
];

test('a zip download cancelled in the browser says that nothing was saved, in both languages', async () => {
  const big = bigArchive();
  for (const {locale, texts, line, saved} of cancels) {
    const {page, context, problems} = await openPage(made.browser, made.server.origin, {locale, noPicker: true});
    assert.equal(await page.evaluate(() => typeof window.showDirectoryPicker), 'undefined', 'no folder picker: a zip');
    await controlled(page);
    await openArchives(page, [big], texts);
    await waitForArchives(page, ['big.kva']);
    const [download] = await Promise.all([page.waitForEvent('download', {timeout: 60000}),
                                          page.getByRole('button', {name: texts.saveAll, exact: true}).click()]);
    assert.equal(download.suggestedFilename(), 'big.zip', 'the zip of the one archive');
    await download.cancel();
    const said = await summary(page, texts);
    const lines = said.split('\n').map((text) => text.trim());
    assert.equal(lines[0], line, `${locale}: the summary's first line: ${said}`);
    assert.doesNotMatch(said, saved, `${locale}: no file is said to be written: ${said}`);
    assert.notEqual(await download.failure(), null, 'the browser ended the download unfinished');
    await idle(page, texts, `${locale}, after the cancelled download`);
    if (locale === 'en-US') {
      fs.mkdirSync(env.screenshots, {recursive: true});
      await page.screenshot({path: path.join(env.screenshots, 'zip-cancelled.png'), fullPage: true});
    }
    assert.deepEqual(problems, [], `${locale}: the page reported errors`);
    await context.close();
  }
});

test('Save waits for the archives being opened: pressed then, it saves every one of them', async () => {
  const demo = made.table.byName['demo.kva'];
  const large = made.large.byName['large.kva'];
  const after = path.join(scratch('after'), 'after.kva');
  fs.copyFileSync(demo.path, after);
  const demoFiles = Object.entries(made.table.tree).filter(([file]) => file.startsWith('demo/'));
  const {page, problems} = await openPage(made.browser, made.server.origin, {viewport: {width: 1280, height: 1600}});
  // Every state of the two save buttons as the sections come, recorded as it happens, so that none
  // is missed however fast the archives open.
  await page.evaluate(({saveAll, saveSelected}) => {
    const states = [];
    Object.defineProperty(window, '__miruwavStates', {value: states});
    const named = (name) => [...document.querySelectorAll('button')].find((button) => button.textContent === name);
    const note = () => {
      const state = {sections: document.querySelectorAll('#archives > section').length,
                     saveAll: named(saveAll).disabled, saveSelected: named(saveSelected).disabled};
      const last = states.at(-1);
      if (!last || Object.keys(state).some((key) => state[key] !== last[key])) states.push(state);
    };
    new MutationObserver(note).observe(document.body, {subtree: true, childList: true, attributes: true,
                                                       attributeFilter: ['disabled']});
  }, {saveAll: english.saveAll, saveSelected: english.saveSelected});
  await openArchives(page, [demo.path, large.path, after]);
  // A row of the first archive selected while the others open: Save selected waits as well.
  await region(page, 'demo.kva').getByRole('checkbox', {name: `${english.select} se_chime.wav`, exact: true}).check();
  fs.mkdirSync(env.screenshots, {recursive: true});
  await page.screenshot({path: path.join(env.screenshots, 'save-while-opening.png')});
  await waitForArchives(page, ['demo.kva', 'large.kva', 'after.kva']);
  const states = await until('the save buttons to be enabled', async () => {
    const seen = await page.evaluate(() => window.__miruwavStates.slice());
    return seen.at(-1)?.sections === 3 && !seen.at(-1).saveAll ? seen : null;
  });
  const opening = states.filter((state) => state.sections > 0 && state.sections < 3);
  assert.deepEqual([...new Set(opening.map((state) => state.sections))], [1, 2], `the states seen: ${JSON.stringify(states)}`);
  assert.ok(opening.every((state) => state.saveAll && state.saveSelected),
            `both saves are disabled until the last archive has opened: ${JSON.stringify(states)}`);
  assert.deepEqual(states.at(-1), {sections: 3, saveAll: false, saveSelected: false}, 'then both are enabled');

  await page.getByRole('button', {name: english.saveAll, exact: true}).click();
  const total = 2 * demoFiles.length + 300000;
  const seen = await until('the save to plan all three archives and write', async () => {
    const {batch} = await bars(page);
    if (await page.getByRole('status').filter({hasText: english.ended}).count()) {
      throw new Error(`the save ended before it was seen under way: ${await summary(page)}`);
    }
    return batch.max === total && batch.value > demoFiles.length ? batch : null;
  }, {timeout: 180000});
  await page.getByRole('button', {name: english.stop, exact: true}).click();
  const said = await summary(page);
  const match = /Stopped: (\d+) files written/.exec(said);
  assert.ok(match, `the stopped save (bar at ${JSON.stringify(seen)}): ${said}`);
  const tree = await savedTree(page);
  assert.equal(Object.keys(tree).length, Number(match[1]), 'as many files as the summary says');
  for (const [file, got] of demoFiles) assert.deepEqual(tree[file], got, `${file}: as kva2wav.exe writes it`);
  await idle(page, english, 'after the stopped save');
  assert.deepEqual(problems, [], 'the page reported errors');
});
