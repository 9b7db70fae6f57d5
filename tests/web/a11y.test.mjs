// Accessibility: axe-core finds nothing on the idle page, a list, the waveform of an entry that
// plays with the play-through switch, and a summary, with its WCAG 2.2 AA rules (the target size
// among them) at a phone's width and a desktop's too, and a person with
// a keyboard alone can open, play and save.
//
// axe-core is evaluated in the page through the driver, which the page's Content-Security-Policy
// does not govern; the policy itself stays in force.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {english, openArchives, openFolder, openPage, root, savedTree, setUp, summary, until, waitForArchives} from './harness.mjs';
import {gameFolder} from './game_folder.mjs';
import {comparing, compareWithFolder, versionPairs} from './version_pairs.mjs';

const axeSource = fs.readFileSync(path.join(root, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');

const made = setUp({sets: ['table', 'long_names']});

async function violations(page, state) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const found = await page.evaluate(async () => (await window.axe.run(document)).violations.map(
      (v) => `${v.id} (${v.impact}): ${v.help}; ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`));
  assert.deepEqual(found, [], `axe-core's violations on ${state}`);
}

// The rules of WCAG 2.0 to 2.2, levels A and AA.
const WCAG22AA = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];

// axe-core's WCAG 2.2 AA rules find nothing, and the target size rule ran and passed some controls.
async function wcag22Violations(page, state) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const result = await page.evaluate(async (tags) => {
    const run = await window.axe.run(document, {runOnly: {type: 'tag', values: tags}});
    // With the elements each check names (for the target size: what covers or crowds the target).
    const related = (n) => [...n.any, ...n.all, ...n.none].flatMap((check) => check.relatedNodes ?? []).map((r) => r.target.join(' '));
    const said = (v) => `${v.id} (${v.impact}): ${v.help}; ${v.nodes.slice(0, 3).map((n) =>
      `${n.target.join(' ')}: ${n.failureSummary ?? ''} [next to: ${related(n).join(', ')}]`).join(', ')}`;
    return {violations: run.violations.map(said), targetSize: run.passes.find((rule) => rule.id === 'target-size')?.nodes.length ?? 0,
            targetSizeUnsure: run.incomplete.filter((rule) => rule.id === 'target-size').map(said)};
  }, WCAG22AA);
  assert.deepEqual(result.violations, [], `axe-core's WCAG 2.2 AA violations on ${state}`);
  assert.ok(result.targetSize > 0, `${state}: controls that passed the target size rule: ${result.targetSize}`);
  assert.deepEqual(result.targetSizeUnsure, [], `${state}: controls whose target size axe-core could not decide`);
}

test('axe-core\'s WCAG 2.2 AA rules, target size among them, report nothing at a phone\'s and a desktop\'s width, in both languages', async () => {
  const widths = [{name: 'phone', viewport: {width: 390, height: 844}, touch: true}, {name: 'desktop', viewport: {width: 1280, height: 900}}];
  for (const {name, viewport, touch} of widths) {
    for (const locale of ['en-US', 'ja-JP']) {
      const at = `${name}, ${locale}`;
      const {page, context, problems, texts} = await openPage(made.browser, made.server.origin, {locale, viewport, touch});
      await wcag22Violations(page, `the idle page (${at})`);
      const archives = [...['demo.kva', 'kinds.kva', 'pastend.kva', 'notarchive.kva'].map((file) => made.table.byName[file]),
                        ...made.long_names.archives];
      await openArchives(page, archives.map((a) => a.path), texts);
      await waitForArchives(page, archives.map((a) => a.name));
      await wcag22Violations(page, `a list (${at})`);
      // A row made current, with its details where they show.
      await page.getByRole('grid', {name: 'demo.kva', exact: true}).getByRole('row').nth(3).getByRole('gridcell').nth(1).click();
      await wcag22Violations(page, `a current row (${at})`);
      await page.getByRole('button', {name: `${texts.play} se_chime.wav`, exact: true}).click();
      const wave = page.getByRole('slider', {name: locale === 'ja-JP' ? '波形' : 'Waveform', exact: true});
      await until('the waveform to be drawn', () => wave.evaluate((canvas) => canvas.dataset.drawn === 'yes'));
      // Paused first, so that the page is the same every run: playing on into kinds.kva would
      // scroll its table to the row that plays, its first rows under the table's header.
      await page.getByLabel(texts.player, {exact: true}).evaluate((audio) => audio.pause());
      await page.getByRole('switch', {name: locale === 'ja-JP' ? '連続再生' : 'Play through', exact: true}).check();
      await wcag22Violations(page, `the waveform and the switch (${at})`);
      await page.getByRole('button', {name: texts.saveAll, exact: true}).click();
      await summary(page, texts);
      await wcag22Violations(page, `the summary (${at})`);
      assert.deepEqual(problems, [], `the page reported errors (${at})`);
      await context.close();
    }
  }
});

test('axe-core reports no violations on the idle page, a list, the waveform and the summary, in both languages', async () => {
  for (const locale of ['en-US', 'ja-JP']) {
    const {page, problems, texts} = await openPage(made.browser, made.server.origin, {locale});
    await violations(page, `the idle page (${locale})`);
    const archives = ['demo.kva', 'pastend.kva', 'notarchive.kva', 'winnames.kva'].map((name) => made.table.byName[name]);
    await openArchives(page, archives.map((a) => a.path), texts);
    await waitForArchives(page, archives.map((a) => a.name));
    await violations(page, `a list (${locale})`);
    // The waveform of the entry that plays, and the play-through switch on.
    await page.getByRole('button', {name: `${texts.play} se_chime.wav`, exact: true}).click();
    const wave = page.getByRole('slider', {name: locale === 'ja-JP' ? '波形' : 'Waveform', exact: true});
    await until('the waveform to be drawn', () => wave.evaluate((canvas) => canvas.dataset.drawn === 'yes'));
    await page.getByRole('switch', {name: locale === 'ja-JP' ? '連続再生' : 'Play through', exact: true}).check();
    await violations(page, `the waveform and the switch (${locale})`);
    await page.getByRole('button', {name: texts.saveAll, exact: true}).click();
    await summary(page, texts);
    await violations(page, `the summary (${locale})`);
    assert.deepEqual(problems, [], 'the page reported errors');
  }
});

test('axe-core\'s WCAG 2.2 AA rules report nothing with a game\'s folder open and an entry of its last archive playing, at a phone\'s and a desktop\'s width, in both languages', async () => {
  const game = gameFolder();
  const tables = game.direct.filter((name) => game.byName[name].rows).length;
  for (const {name, viewport, touch} of [{name: 'phone', viewport: {width: 390, height: 844}, touch: true},
                                         {name: 'desktop', viewport: {width: 1280, height: 900}}]) {
    for (const locale of ['en-US', 'ja-JP']) {
      const at = `${name}, ${locale}`;
      const {page, context, problems, texts} = await openPage(made.browser, made.server.origin, {locale, viewport, touch});
      await openFolder(page, game.folder, texts);
      await until('every table of the folder', () => page.evaluate((n) => document.querySelectorAll('[role=grid]').length === n, tables));
      const last = page.getByRole('grid').last();
      await last.getByRole('button', {name: new RegExp(`^${texts.play} `)}).first().click();
      const wave = page.getByRole('slider', {name: locale === 'ja-JP' ? '波形' : 'Waveform', exact: true});
      await until('the waveform to be drawn', () => wave.evaluate((canvas) => canvas.dataset.drawn === 'yes'));
      await page.getByRole('button', {name: locale === 'ja-JP' ? 'キー操作' : 'Keys', exact: true}).click();
      await wcag22Violations(page, `a folder open and an entry playing, the keys shown (${at})`);
      assert.deepEqual(problems, [], `the page reported errors (${at})`);
      await context.close();
    }
  }
});

// Presses Tab until `is` says the focus is where it should be.
async function tabTo(page, what, is) {
  for (let presses = 0; presses < 60; presses++) {
    if (await is()) return;
    await page.keyboard.press('Tab');
  }
  throw new Error(`Tab never reached ${what}; the focus is on ${await page.evaluate(() => document.activeElement.outerHTML.slice(0, 200))}`);
}

const focusedRow = (page) => page.evaluate(() => {
  const row = document.activeElement.closest('[role=row], tr');
  return row && row === document.activeElement ? Number(row.getAttribute('aria-rowindex')) : null;
});

test('axe-core\'s WCAG 2.2 AA rules report nothing with a comparison shown, its removed files listed and only new and changed shown, at a phone\'s and a desktop\'s width, in both languages', async () => {
  const pairs = versionPairs();
  const widths = [{name: 'phone', viewport: {width: 390, height: 844}, touch: true}, {name: 'desktop', viewport: {width: 1280, height: 900}}];
  for (const {name, viewport, touch} of widths) {
    for (const locale of ['en-US', 'ja-JP']) {
      const at = `${name}, ${locale}`;
      const {page, context, problems, texts} = await openPage(made.browser, made.server.origin, {locale, viewport, touch});
      const words = comparing[locale.slice(0, 2)];
      await openArchives(page, pairs.archives.map((a) => a.path), texts);
      await waitForArchives(page, pairs.archives.map((a) => a.name));
      await page.getByRole('button', {name: words.compare, exact: true}).click();
      await wcag22Violations(page, `the choice of what to compare with (${at})`);
      await page.getByRole('button', {name: words.compare, exact: true}).click();
      await compareWithFolder(page, pairs.old, words);
      for (const summary of await page.locator('.comparison details.removed summary').all()) await summary.click();
      await wcag22Violations(page, `a comparison (${at})`);
      await page.getByRole('checkbox', {name: words.onlyChanged, exact: true}).check();
      await wcag22Violations(page, `only new and changed (${at})`);
      assert.deepEqual(problems, [], `the page reported errors (${at})`);
      await context.close();
    }
  }
});

test('with the keyboard alone a person opens, plays and saves', async () => {
  const demo = made.table.byName['demo.kva'];
  const {page, problems} = await openPage(made.browser, made.server.origin);
  const named = (role, name) => page.getByRole(role, {name, exact: true});
  const isFocused = (locator) => () => locator.evaluate((el) => el === document.activeElement);
  const open = named('button', english.open);
  await tabTo(page, 'the open button', isFocused(open));
  const chooser = page.waitForEvent('filechooser', {timeout: 10000});
  await page.keyboard.press('Enter');
  await (await chooser).setFiles([demo.path]);
  await waitForArchives(page, ['demo.kva']);

  await tabTo(page, 'a row of the grid', async () => (await focusedRow(page)) !== null);
  const first = await focusedRow(page);
  const player = page.getByLabel(english.player, {exact: true});
  const playing = async (previous) => until('the player to take a new blob: source', () =>
    player.evaluate((audio, previous) => (audio.src.startsWith('blob:') && audio.src !== previous && audio.readyState >= 1
                                          ? {src: audio.src, duration: audio.duration} : null), previous));
  await page.keyboard.press('Enter');
  const one = await playing('');
  assert.ok(Math.abs(one.duration - 0.5) <= 0.001, `Enter on the first row plays ボイス01 (0.5 s): ${one.duration}`);
  await page.keyboard.press('ArrowDown');
  const second = await focusedRow(page);
  assert.equal(second, first + 1, `ArrowDown moves from row ${first} to the next, not ${second}`);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press(' ');
  const three = await playing(one.src);
  assert.ok(Math.abs(three.duration - 0.8) <= 0.001, `Space on the third row plays se_chime (0.8 s): ${three.duration}`);
  await page.keyboard.press('ArrowUp');
  assert.equal(await focusedRow(page), first + 1, 'ArrowUp moves back a row');

  await tabTo(page, 'the save button', isFocused(named('button', english.saveAll)));
  await page.keyboard.press('Enter');
  const said = await summary(page);
  assert.ok(said.includes('Written: 3 files'), `the summary: ${said}`);
  const want = Object.fromEntries(Object.entries(made.table.tree).filter(([file]) => file.startsWith('demo/')));
  assert.deepEqual(await savedTree(page), want, 'the saved files against kva2wav.exe\'s');
  assert.deepEqual(problems, [], 'the page reported errors');
});
