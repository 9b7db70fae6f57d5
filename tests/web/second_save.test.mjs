// A second save of archives of one name keeps them apart: each archive holds the folder it claimed
// when it opened, in every save, so that Save selected of only the second voice.kva writes into
// "voice (2)" and never over the first one's files. In Chromium, into a folder (the same folder
// picked twice) and as zips (the folder picker taken away); the row's own save is a bare WAV of
// the second archive's bytes either way. A fault of the converter, which restarts it, changes none
// of the folders held.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {bars, english, nextSummary, openArchives, openPage, region, savedTree, scratch, setUp, zipMembers} from './harness.mjs';

const made = setUp({sets: ['same']});

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// The two voice.kva of the "same" table: one/ and two/.
const firstTwo = () => made.same.archives.slice(0, 2);
const own = (n) => made.same.separate[n].tree;
const inFolder = (folder, tree) => Object.fromEntries(Object.entries(tree).map(([file, got]) => [`${folder}/${file}`, got]));

// A folder or a zip: how each save of the case is made and read back.
const modes = [
  {
    label: 'into one folder picked twice',
    options: {samePicked: true},
    async save(page, button, previous) {
      await page.getByRole('button', {name: button, exact: true}).click();
      const said = await nextSummary(page, previous);
      return {said, tree: await savedTree(page), name: null};
    },
  },
  {
    label: 'as zips',
    options: {noPicker: true},
    async save(page, button, previous) {
      const [download] = await Promise.all([page.waitForEvent('download', {timeout: 60000}),
                                            page.getByRole('button', {name: button, exact: true}).click()]);
      const file = await download.path();
      assert.equal(await download.failure(), null, `the download of ${download.suggestedFilename()} failed`);
      const said = await nextSummary(page, previous);
      const {members} = zipMembers(file);
      const tree = Object.fromEntries(Object.entries(members).map(([member, m]) => [member, {sha256: m.sha256, size: m.size}]));
      return {said, tree, name: download.suggestedFilename()};
    },
  },
];

for (const mode of modes) {
  test(`${mode.label}: Save selected and the row's save of the second voice.kva leave the first one's files alone`, async () => {
    const {page, problems} = await openPage(made.browser, made.server.origin, {viewport: {width: 1280, height: 3000},
                                                                               ...mode.options});
    const hasPicker = await page.evaluate(() => typeof window.showDirectoryPicker === 'function');
    assert.equal(hasPicker, !mode.options.noPicker, 'the folder picker is there only where the case says');
    await openArchives(page, firstTwo().map((archive) => archive.path));
    const second = region(page, 'voice.kva').nth(1);
    await second.waitFor({state: 'visible', timeout: 60000});
    assert.ok(own(1)['hello.wav'] && own(0)['hello.wav'].sha256 !== own(1)['hello.wav'].sha256,
              'both archives give a hello.wav of their own bytes');

    const all = await mode.save(page, english.saveAll, null);
    const both = {...inFolder('voice', own(0)), ...inFolder('voice (2)', own(1))};
    assert.ok(all.said.includes(`Written: ${Object.keys(both).length} files`), `Save all: ${all.said}`);
    assert.deepEqual(all.tree, both, 'Save all: each archive in its own folder, as kva2wav.exe writes it');
    if (all.name !== null) assert.equal(all.name, 'MiruWav.zip', 'the zip of two archives');
    // Whatever its end, the bars are empty again and no busy line stays.
    assert.deepEqual(await bars(page), {archive: {value: 0, max: 1, position: 0}, batch: {value: 0, max: 1, position: 0}},
                     'the bars after the save');
    assert.equal(await page.locator('#activity').innerText(), '', 'the activity line after the save');

    if (mode.options.samePicked) {
      // The second archive's hello.wav is removed, so that the next save is seen writing it again.
      await page.evaluate(async () => {
        const root = await navigator.storage.getDirectory();
        const folder = await (await root.getDirectoryHandle('picked-0')).getDirectoryHandle('voice (2)');
        await folder.removeEntry('hello.wav');
      });
    }
    await second.getByRole('checkbox', {name: `${english.select} hello.wav`, exact: true}).check();
    const selected = await mode.save(page, english.saveSelected, all.said);
    const lines = selected.said.split('\n').map((line) => line.trim());
    assert.ok(lines.includes('Written: 1 file'), `Save selected: ${selected.said}`);
    assert.deepEqual(lines.filter((line) => line.includes('saved into the folder')),
                     ['voice.kva: saved into the folder “voice (2)”, since an archive opened before it holds “voice”'],
                     `Save selected names the folder the second archive holds: ${selected.said}`);
    if (mode.options.samePicked) {
      assert.deepEqual(selected.tree, both, 'the first archive\'s files unchanged, the second\'s hello.wav in voice (2)');
    } else {
      assert.equal(selected.name, 'voice (2).zip', 'the zip of one archive is named after the folder it holds');
      assert.deepEqual(selected.tree, {'voice (2)/hello.wav': own(1)['hello.wav']}, 'the zip\'s one member');
    }

    // The row's own save is a bare WAV, named as in its folder, of the second archive's bytes.
    const [download] = await Promise.all([page.waitForEvent('download', {timeout: 30000}),
                                          second.getByRole('button', {name: 'Save hello.wav', exact: true}).click()]);
    const bytes = fs.readFileSync(await download.path());
    assert.deepEqual({name: download.suggestedFilename(), sha256: sha256(bytes), size: bytes.length},
                     {name: 'hello.wav', ...own(1)['hello.wav']}, 'the row\'s save of the second archive');
    assert.deepEqual(problems, [], 'the page reported errors');
  });
}

// The converter restarted after a fault, while opening or while saving: the folders claimed
// before it are still held, so that the second voice.kva still goes to "voice (2)".
const faults = [
  {label: 'opening an archive between the two', trap: 'miruwav-trap-open.kva', at: 1,
   said: 'Failed: miruwav-trap-open.kva: the converter failed while opening miruwav-trap-open.kva and was restarted'},
  {label: 'planning the save of an archive after the two', trap: 'miruwav-trap-plan.kva', at: 2,
   said: 'Failed: miruwav-trap-plan.kva: the converter failed while saving miruwav-trap-plan.kva and was restarted'},
];

for (const fault of faults) {
  test(`after a fault of the converter while ${fault.label}, the second voice.kva still saves into voice (2)`, async () => {
    const trap = path.join(scratch('trap'), fault.trap);
    fs.copyFileSync(made.same.archives[0].path, trap);
    const paths = firstTwo().map((archive) => archive.path);
    paths.splice(fault.at, 0, trap);
    const {page, problems} = await openPage(made.browser, made.server.origin, {viewport: {width: 1280, height: 3000},
                                                                               samePicked: true});
    await openArchives(page, paths);
    const second = region(page, 'voice.kva').nth(1);
    await second.waitFor({state: 'visible', timeout: 60000});
    await page.getByRole('button', {name: english.saveAll, exact: true}).click();
    const said = await nextSummary(page, null);
    const lines = said.split('\n').map((line) => line.trim());
    assert.ok(lines.includes(fault.said), `the fault is said: ${said}`);
    const both = {...inFolder('voice', own(0)), ...inFolder('voice (2)', own(1))};
    assert.deepEqual(await savedTree(page), both, 'each voice.kva in its own folder');

    await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      await (await (await root.getDirectoryHandle('picked-0')).getDirectoryHandle('voice (2)')).removeEntry('hello.wav');
    });
    await second.getByRole('checkbox', {name: `${english.select} hello.wav`, exact: true}).check();
    await page.getByRole('button', {name: english.saveSelected, exact: true}).click();
    const again = await nextSummary(page, said);
    assert.ok(again.includes('Written: 1 file'), `Save selected: ${again}`);
    assert.deepEqual(await savedTree(page), both, 'the second archive\'s hello.wav again in voice (2), the first\'s unchanged');
    assert.deepEqual(problems, [], 'the page reported errors');
  });
}
