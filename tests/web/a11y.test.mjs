// Accessibility: axe-core finds nothing on the idle page, a list, the waveform of an entry that
// plays with the play-through switch, and a summary, and a person with
// a keyboard alone can open, play and save.
//
// axe-core is evaluated in the page through the driver, which the page's Content-Security-Policy
// does not govern; the policy itself stays in force.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {english, openArchives, openPage, root, savedTree, setUp, summary, until, waitForArchives} from './harness.mjs';

const axeSource = fs.readFileSync(path.join(root, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');

const made = setUp({sets: ['table']});

async function violations(page, state) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const found = await page.evaluate(async () => (await window.axe.run(document)).violations.map(
      (v) => `${v.id} (${v.impact}): ${v.help}; ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`));
  assert.deepEqual(found, [], `axe-core's violations on ${state}`);
}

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
