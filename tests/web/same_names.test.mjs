// Archives that the page, as Windows, takes for one output folder: two voice.kva from two
// folders, Voice.kva beside them, a?.kva with a_.kva ('?' becomes '_'). Saved into a folder in
// Chromium, each archive's files stay in a folder of their own, byte for byte as kva2wav.exe
// writes that archive alone, and the summary names every folder that is not the plain one.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {english, openArchives, openPage, savedTree, setUp, summary, waitForArchives} from './harness.mjs';
import {MOVED, batchTree} from './same_names.mjs';

const made = setUp({sets: ['same']});

test('a folder save keeps apart archives of one output folder, and the summary names their folders', async () => {
  const {page, problems} = await openPage(made.browser, made.server.origin, {viewport: {width: 1280, height: 4000}});
  await openArchives(page, made.same.archives.map((archive) => archive.path));
  // Archives open in turn, so the last one shown means all are.
  await waitForArchives(page, ['a_.kva']);
  assert.deepEqual(await page.getByRole('region').locator('h2').allInnerTexts(),
                   made.same.archives.map((archive) => archive.name), 'the five archives, in order');
  await page.getByRole('button', {name: english.saveAll, exact: true}).click();
  const said = await summary(page);
  const lines = said.split('\n').map((line) => line.trim());
  const want = batchTree(made.same);
  assert.ok(lines.includes(`Written: ${Object.keys(want).length} files`), `every file of every archive: ${said}`);
  assert.deepEqual(lines.filter((line) => line.includes('saved into the folder')), MOVED,
                   `the summary's folders, in save order: ${said}`);
  assert.deepEqual(await savedTree(page), want, 'each archive\'s files in its own folder, as kva2wav.exe writes them');
  assert.deepEqual(problems, [], 'the page reported errors');
});
