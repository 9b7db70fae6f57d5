// What the page remembers across a reload, in Chromium: the language chosen and the play-through
// switch; a new context (another profile) starts from the browser's language, the switch off. And
// the recent folders and archives, kept as the browser's handles: a folder picked, or an archive
// the installed page is launched with, opens again after a reload with one click, added to what
// is open; one no longer there says so and can be removed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {english, japanese, openArchives, openFolder, openPage, pickerSeam, region, scratch, setUp, waitForArchives,
  watchPage} from './harness.mjs';

const made = setUp({sets: ['table']});

test('the language and the play-through switch survive a reload, and only in this browser', async () => {
  const {page, context, problems} = await openPage(made.browser, made.server.origin);
  const playThrough = (texts) => page.getByRole('switch', {name: texts.playThrough, exact: true});
  assert.equal(await page.locator('html').getAttribute('lang'), 'en', 'an English browser starts in English');
  await page.getByRole('button', {name: english.language, exact: true}).click();
  await playThrough(japanese).check();
  await page.reload();
  await page.getByRole('button', {name: japanese.language, exact: true}).waitFor();
  assert.equal(await page.locator('html').getAttribute('lang'), 'ja', 'the page is in Japanese after the reload');
  assert.ok(await playThrough(japanese).isChecked(), 'play through is still on');
  await page.getByRole('button', {name: japanese.language, exact: true}).click();
  await playThrough(english).uncheck();
  await page.reload();
  await page.getByRole('button', {name: english.language, exact: true}).waitFor();
  assert.ok(!await playThrough(english).isChecked(), 'play through is off again');
  assert.deepEqual(problems, [], 'the page reported errors');
  await context.close();

  const fresh = await openPage(made.browser, made.server.origin, {locale: 'ja-JP'});
  assert.equal(await fresh.page.locator('html').getAttribute('lang'), 'ja', 'another profile follows its own browser');
  await fresh.context.close();
});

const recentList = (page, texts = english) => page.getByRole('region', {name: texts === english ? 'Recent folders and archives' : '最近開いたフォルダーとアーカイブ', exact: true});
const openAgain = (page, kind, name) => page.getByRole('button', {name: `Open ${kind} ${name} again`, exact: true});
const shownArchives = (page) => page.locator('section.archive h2').allInnerTexts();

test('a recent folder reopens after a reload, added to what is open; one no longer there says so and is removed', async () => {
  const {byName} = made.table;
  const folder = path.join(scratch('recent'), 'ボイス集');
  fs.mkdirSync(path.join(folder, 'sub'), {recursive: true});
  fs.copyFileSync(byName['kinds.kva'].path, path.join(folder, 'kinds.kva'));
  fs.copyFileSync(byName['twice.kva'].path, path.join(folder, 'twice.kva'));
  fs.copyFileSync(byName['demo.kva'].path, path.join(folder, 'sub', 'inside.kva'));
  const {page, context, problems} = await openPage(made.browser, made.server.origin);
  assert.equal(await recentList(page).count(), 0, 'a fresh profile lists nothing');
  assert.ok(await page.getByRole('button', {name: 'Recent…', exact: true}).isHidden(), 'and offers no recent list');
  await openFolder(page, folder);
  await waitForArchives(page, ['kinds.kva', 'twice.kva']);

  await page.reload();
  // The first screen lists the folder; the toolbar's button is for once something is open.
  await recentList(page).waitFor();
  assert.deepEqual((await recentList(page).getByRole('listitem').allInnerTexts()).map((text) => text.split('\n').map((l) => l.trim()).filter(Boolean)),
                   [['ボイス集', 'folder', 'Remove']], 'the recent list on the first screen');
  await openArchives(page, [byName['demo.kva'].path]);
  await waitForArchives(page, ['demo.kva']);
  await recentList(page).waitFor({state: 'hidden'});
  const toolbarButton = page.getByRole('button', {name: 'Recent…', exact: true});
  assert.equal(await toolbarButton.getAttribute('aria-expanded'), 'false', 'the toolbar\'s button, closed');
  await toolbarButton.click();
  assert.equal(await toolbarButton.getAttribute('aria-expanded'), 'true', 'the toolbar\'s button, open');
  await openAgain(page, 'the folder', 'ボイス集').click();
  await waitForArchives(page, ['kinds.kva', 'twice.kva']);
  assert.deepEqual(await shownArchives(page), ['demo.kva', 'kinds.kva', 'twice.kva'], 'the folder joins the archive open, its subfolder left out');
  await recentList(page).waitFor({state: 'hidden'});
  assert.equal(await toolbarButton.getAttribute('aria-expanded'), 'false', 'the toolbar\'s list closes once the folder opens');

  // In Japanese, the same list in its words.
  await page.getByRole('button', {name: english.language, exact: true}).click();
  await page.getByRole('button', {name: '最近開いたもの…', exact: true}).click();
  await page.getByRole('button', {name: 'フォルダー ボイス集 をもう一度開く', exact: true}).waitFor();
  await page.getByRole('button', {name: 'ボイス集 を一覧から外す', exact: true}).waitFor();
  await page.getByRole('button', {name: '最近開いたもの…', exact: true}).click();
  await page.getByRole('button', {name: japanese.language, exact: true}).click();

  // The folder moved away: opening it again says so, and it can be removed from the list for good.
  await page.evaluate(async (name) => {
    const opened = await (await navigator.storage.getDirectory()).getDirectoryHandle('opened');
    await opened.removeEntry(name, {recursive: true});
  }, path.basename(folder));
  await page.getByRole('button', {name: english.closeAll, exact: true}).click();
  await region(page, 'demo.kva').waitFor({state: 'detached'});
  await openAgain(page, 'the folder', 'ボイス集').click();
  const item = recentList(page).getByRole('listitem').filter({hasText: 'ボイス集'});
  await item.getByText('no longer there: it was moved, renamed or deleted').waitFor();
  assert.deepEqual(await shownArchives(page), [], 'nothing opened');
  await item.getByRole('button', {name: 'Remove ボイス集 from the list', exact: true}).click();
  await recentList(page).waitFor({state: 'hidden'});
  await page.reload();
  await page.getByRole('button', {name: english.open, exact: true}).waitFor();
  // The list is read once the page has asked its store: the store's answer is awaited in the page.
  assert.equal(await page.evaluate(() => new Promise((resolve) => {
    const request = indexedDB.open('miruwav');
    request.onsuccess = () => {
      const all = request.result.transaction('recent').objectStore('recent').count();
      all.onsuccess = () => resolve(all.result);
    };
  })), 0, 'nothing is kept after the removal');
  assert.equal(await recentList(page).count(), 0, 'nor listed');
  assert.deepEqual(problems, [], 'the page reported errors');
  await context.close();
});

// The one seam of launches, as in install.test.mjs: a stand-in launch queue that keeps the page's
// consumer, so that the test hands it files as the system would.
const launchSeam = () => {
  const consumers = [];
  Object.defineProperty(window, '__miruwavConsumers', {value: consumers});
  Object.defineProperty(window, 'launchQueue', {value: {setConsumer(consumer) { consumers.push(consumer); }}});
};

test('an archive the installed page is launched with joins what is open, and is among the recent ones after a reload', async () => {
  const {byName} = made.table;
  const context = await made.browser.newContext({locale: 'en-US'});
  await context.addInitScript(pickerSeam);
  await context.addInitScript(launchSeam);
  const page = await context.newPage();
  const problems = watchPage(page);
  await page.goto(made.server.origin + '/');
  await openArchives(page, [byName['demo.kva'].path]);
  await waitForArchives(page, ['demo.kva']);
  await page.waitForFunction(() => window.__miruwavConsumers.length === 1);
  await page.evaluate(async (bytes) => {
    const root = await navigator.storage.getDirectory();
    const handle = await root.getFileHandle('launched.kva', {create: true});
    const writable = await handle.createWritable();
    await writable.write(new Uint8Array(bytes));
    await writable.close();
    window.__miruwavConsumers[0]({files: [handle]});
  }, [...fs.readFileSync(byName['kinds.kva'].path)]);
  await waitForArchives(page, ['launched.kva']);
  assert.deepEqual(await shownArchives(page), ['demo.kva', 'launched.kva'], 'the launched archive joins the one open');

  await page.reload();
  await openAgain(page, 'the archive', 'launched.kva').click();
  await waitForArchives(page, ['launched.kva']);
  assert.deepEqual(await shownArchives(page), ['launched.kva'], 'opened again from the recent list');
  assert.deepEqual(problems, [], 'the page reported errors');
  await context.close();
});
