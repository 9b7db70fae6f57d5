// A fault of the module never leaves the page unusable. The tests' web build has a hook for it
// (the CMake option MIRUWAV_WEB_FAULTS, on where the tests are built and off in the release's):
// an archive whose name starts with "miruwav-trap-open" makes the module trap while opening it,
// one starting with "miruwav-trap-plan" while planning its save (or its list of replaced rows).
// The test only opens and saves such archives, as a person would: the Worker starts a fresh
// module and opens the other archives again, the page says what failed in its own words, and
// the archives open before the fault still play and save.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {bars, controlled, japanese, openArchives, openPage, playedDigest, region, savedTree, scratch, setUp,
        summary, waitForArchives, zipMembers} from './harness.mjs';

const made = setUp({sets: ['table']});

/** A copy of `archive` under `name`. */
function copyAs(archive, name) {
  const file = path.join(scratch('fault'), name);
  fs.copyFileSync(archive.path, file);
  return file;
}

const filesOf = (tree, folder) => Object.fromEntries(Object.entries(tree).filter(([file]) => file.startsWith(`${folder}/`)));

const cases = [
  {
    label: 'a trap while opening an archive',
    trap: 'miruwav-trap-open.kva',
    opened: ['demo.kva', 'kinds.kva'],
    // The trapping archive is never opened; the page names it and what failed.
    said: 'Failed: miruwav-trap-open.kva: the converter failed while opening miruwav-trap-open.kva and was restarted',
    saved: ['demo', 'kinds'],
  },
  {
    label: 'a trap while planning an archive\'s save',
    trap: 'miruwav-trap-plan.kva',
    opened: ['demo.kva', 'miruwav-trap-plan.kva', 'kinds.kva'],
    said: 'Failed: miruwav-trap-plan.kva: the converter failed while saving miruwav-trap-plan.kva and was restarted',
    saved: ['demo', 'kinds'],
  },
  // Without a folder picker the save is a zip, which the service worker streams: the fault is
  // still worded by the page, in its language, and says what the converter was doing.
  {
    label: 'a trap while planning an archive\'s zip',
    trap: 'miruwav-trap-plan.kva',
    opened: ['demo.kva', 'miruwav-trap-plan.kva', 'kinds.kva'],
    zip: true,
    said: 'Failed: miruwav-trap-plan.kva: the converter failed while preparing the zip of miruwav-trap-plan.kva and was restarted',
    saved: ['demo', 'kinds'],
  },
  {
    label: 'a trap while planning an archive\'s zip, on a Japanese page',
    trap: 'miruwav-trap-plan.kva',
    opened: ['demo.kva', 'miruwav-trap-plan.kva', 'kinds.kva'],
    zip: true,
    locale: 'ja-JP',
    said: '失敗: miruwav-trap-plan.kva: miruwav-trap-plan.kvaの zip を準備している途中で変換部が停止したため、起動し直しました',
    saved: ['demo', 'kinds'],
  },
];

/** What the save wrote: the picked folder's files, or the downloaded zip's members. */
async function saveAll(page, texts, zip) {
  const button = page.getByRole('button', {name: texts.saveAll, exact: true});
  if (!zip) {
    await button.click();
    return {said: await summary(page, texts), tree: () => savedTree(page)};
  }
  const [download] = await Promise.all([page.waitForEvent('download', {timeout: 60000}), button.click()]);
  const file = await download.path();
  assert.equal(await download.failure(), null, `the download of ${download.suggestedFilename()} failed`);
  const said = await summary(page, texts);
  const {members} = zipMembers(file);
  return {said, tree: async () => Object.fromEntries(Object.entries(members).map(([member, m]) => [member, {sha256: m.sha256, size: m.size}]))};
}

for (const c of cases) {
  test(`${c.label}: the page says so, and the other archives still play and save`, async () => {
    const demo = made.table.byName['demo.kva'];
    const kinds = made.table.byName['kinds.kva'];
    const {page, problems, texts} = await openPage(made.browser, made.server.origin, {
      bypassCSP: true, viewport: {width: 1280, height: 4000}, locale: c.locale, noPicker: c.zip});
    if (c.zip) await controlled(page);
    await openArchives(page, [demo.path, copyAs(kinds, c.trap), kinds.path], texts);
    await waitForArchives(page, c.opened);
    assert.deepEqual(await page.getByRole('region').locator('h2').allInnerTexts(), c.opened, 'the archives shown');

    await region(page, demo.name).getByRole('button', {name: `${texts.play} ボイス01.wav`, exact: true}).click();
    const played = await playedDigest(page, '', texts);
    assert.equal(played.sha256, made.table.tree['demo/ボイス01.wav'].sha256, 'an archive opened before the fault plays');

    const {said, tree} = await saveAll(page, texts, c.zip);
    const lines = said.split('\n').map((line) => line.trim());
    assert.ok(lines.includes(c.said), `the summary should say "${c.said}": ${said}`);
    assert.ok(!said.includes('memory access out of bounds') && !said.includes('unreachable'),
              `the summary names what failed, not the module's trap: ${said}`);
    const want = Object.assign({}, ...c.saved.map((folder) => filesOf(made.table.tree, folder)));
    const written = texts === japanese ? `書き込み: ${Object.keys(want).length} ファイル`
      : `Written: ${Object.keys(want).length} files`;
    assert.ok(lines.includes(written), `the other archives' files: ${said}`);
    assert.deepEqual(await tree(), want, 'the other archives\' files, as kva2wav.exe writes them');
    assert.deepEqual(await bars(page, texts), {archive: {value: 0, max: 1, position: 0}, batch: {value: 0, max: 1, position: 0}},
                     'the bars are empty once the save has ended');
    assert.equal(await page.locator('#activity').innerText(), '', 'no activity is said once the save has ended');

    // And the module is whole again: a new open works and plays.
    await openArchives(page, [demo.path], texts);
    await waitForArchives(page, [demo.name]);
    await region(page, demo.name).getByRole('button', {name: `${texts.play} se_chime.wav`, exact: true}).click();
    const again = await playedDigest(page, played.src, texts);
    assert.equal(again.sha256, made.table.tree['demo/se_chime.wav'].sha256, 'an archive opened after the fault plays');
    assert.deepEqual(problems, [], 'the page reported errors');
  });
}
