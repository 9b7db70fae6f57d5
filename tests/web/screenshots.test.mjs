// Screenshots of the page at device scales 1 and 2, in Japanese and English: idle, a list, a table
// sorted, while saving and the summary; the waveform of an entry that plays, light and dark; on a
// phone, light and dark; and installed, in its own window; a game's folder with its overview, and
// filtered to one match, light and dark on a desktop and a phone; for a person to look at. The
// page takes its language from the browser.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {chromium} from 'playwright-core';
import {gameFolder} from './game_folder.mjs';
import {comparing, compareWithFolder, versionPairs} from './version_pairs.mjs';
import {bars, controlled, english, env, japanese, openArchives, openFolder, openPage, pickerSeam, scratch, setUp, summary, until,
        waitForArchives, watchPage} from './harness.mjs';

const made = setUp({sets: ['table', 'many', 'long_names', 'listen']});
fs.mkdirSync(env.screenshots, {recursive: true});

for (const locale of ['ja-JP', 'en-US']) {
  for (const scale of [1, 2]) {
    test(`screenshots in ${locale} at device scale ${scale}`, async () => {
      const {page, problems, texts} = await openPage(made.browser, made.server.origin, {locale, scale, viewport: {width: 1280, height: 800}});
      const lang = locale.slice(0, 2);
      const shot = (state) => page.screenshot({path: path.join(env.screenshots, `${state}-${lang}-x${scale}.png`), fullPage: true});
      assert.equal(await page.locator('html').getAttribute('lang'), lang, `<html lang> for a browser in ${locale}`);
      assert.equal(await page.getByText(texts.privacy, {exact: true}).count(), 1, `the line "${texts.privacy}"`);
      await shot('idle');

      const archives = [...['demo.kva', '音声テスト.kva', 'pastend.kva', 'notarchive.kva'].map((name) => made.table.byName[name]),
                        made.many.archives[0]];
      await openArchives(page, archives.map((a) => a.path), texts);
      await waitForArchives(page, archives.map((a) => a.name));
      await shot('list');
      // The demo archive sorted by duration, longest first, with each row's play and save buttons.
      const demo = page.getByRole('grid', {name: 'demo.kva', exact: true});
      const duration = demo.getByRole('columnheader').filter({has: page.getByRole('button', {name: texts.columns[6], exact: true})});
      await duration.getByRole('button').click();
      await until('demo.kva to sort by duration', async () => (await duration.getAttribute('aria-sort')) === 'descending');
      await shot('sorted');

      await page.getByRole('button', {name: texts.saveAll, exact: true}).click();
      const finished = () => page.getByRole('status').filter({hasText: texts.ended}).count();
      await until('the batch bar to show the save under way', async () => {
        if (await finished()) throw new Error('the save ended before it was seen under way');
        // Both bars moving: the big archive is under way, not only the small ones before it.
        const {archive, batch} = await bars(page, texts);
        return archive.value > 0 && batch.value > 0 && batch.value < batch.max;
      }, {interval: 5});
      await shot('saving');
      assert.equal(await finished(), 0, 'the save was still under way when its screenshot was taken');
      await page.getByRole('button', {name: texts.stop, exact: true}).click();
      await summary(page, texts);
      await shot('summary');
      assert.deepEqual(problems, [], 'the page reported errors');
    });
  }
}

for (const locale of ['ja-JP', 'en-US']) {
  test(`screenshots of the waveform mid-play, light and dark, in ${locale}`, async () => {
    for (const scale of [1, 2]) {
      const {page, context, problems, texts} = await openPage(made.browser, made.server.origin, {locale, scale, viewport: {width: 1280, height: 800}});
      const lang = locale.slice(0, 2);
      const listen = made.listen.archives[0];
      await openArchives(page, [listen.path], texts);
      await waitForArchives(page, [listen.name]);
      await page.getByRole('switch', {name: lang === 'ja' ? '連続再生' : 'Play through', exact: true}).check();
      await page.getByRole('button', {name: `${texts.play} tone.wav`, exact: true}).click();
      const wave = page.getByRole('slider', {name: lang === 'ja' ? '波形' : 'Waveform', exact: true});
      await until('the waveform to be drawn', () => wave.evaluate((canvas) => canvas.dataset.drawn === 'yes'));
      const player = page.getByLabel(texts.player, {exact: true});
      await until('tone.wav to play', () => player.evaluate((audio) => audio.currentTime > 0));
      // Held at 40 %, so that the play head stands where the picture can be compared.
      await player.evaluate((audio) => { audio.pause(); audio.currentTime = 1.6; });
      await until('the play head at 1.6 s', async () => (await wave.getAttribute('aria-valuenow')) === '1.6');
      for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({colorScheme: scheme});
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        await page.screenshot({path: path.join(env.screenshots, `waveform-${scheme}-${lang}-x${scale}.png`)});
      }
      assert.deepEqual(problems, [], 'the page reported errors');
      await context.close();
    }
  });
}

// The archives of the narrow layout's screenshots: long names of archives and entries, kinds that
// give no file, a damaged archive and a file that is not one.
const phoneArchives = () => [...['demo.kva', '音声テスト.kva', 'kinds.kva', 'pastend.kva', 'notarchive.kva'].map((name) => made.table.byName[name]),
                             ...made.long_names.archives];

// Opens the phone screenshots' archives, and taps a row of demo.kva so that its details show.
async function openForPhone(page, texts) {
  const archives = phoneArchives();
  await openArchives(page, archives.map((a) => a.path), texts);
  await waitForArchives(page, archives.map((a) => a.name));
  await page.getByRole('grid', {name: 'demo.kva', exact: true}).getByRole('row').nth(3).getByRole('gridcell').nth(1).tap();
  await until('the row to be current', () => page.evaluate(() => document.activeElement?.getAttribute('aria-rowindex') === '4'));
  // And an entry that plays, for its waveform at this width.
  await page.getByRole('button', {name: `${texts.play} se_chime.wav`, exact: true}).tap();
  await until('the waveform to be drawn', () => page.locator('canvas[role=slider]').evaluate((canvas) => canvas.dataset.drawn === 'yes'));
}

for (const locale of ['ja-JP', 'en-US']) {
  for (const colorScheme of ['light', 'dark']) {
    test(`screenshots of the phone layout in ${locale}, ${colorScheme}`, async () => {
      const {page, context, problems, texts} = await openPage(made.browser, made.server.origin,
                                                              {locale, scale: 2, touch: true, colorScheme, viewport: {width: 390, height: 844}});
      const name = (state) => path.join(env.screenshots, `phone-${state}-${locale.slice(0, 2)}-${colorScheme}.png`);
      await page.screenshot({path: name('idle'), fullPage: true});
      await openForPhone(page, texts);
      await page.screenshot({path: name('list'), fullPage: true});
      await page.getByRole('button', {name: texts.saveAll, exact: true}).tap();
      await summary(page, texts);
      await page.screenshot({path: name('summary')});
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390, 'the page\'s width');
      assert.deepEqual(problems, [], 'the page reported errors');
      await context.close();
    });
  }
}

// The installed page, really installed: in a persistent profile (Chromium never installs from an
// incognito one) the page installs itself through the DevTools protocol and moves into its app
// window, where it is in display-mode standalone.
async function installedPage({locale, colorScheme, viewport, touch}) {
  const context = await chromium.launchPersistentContext(scratch('installed'), {
    executablePath: env.chromium, headless: true, locale, colorScheme, viewport, deviceScaleFactor: 2, hasTouch: touch, isMobile: touch});
  await context.addInitScript(pickerSeam);
  const page = await context.newPage();
  const problems = watchPage(page);
  await page.goto(`${made.server.origin}/`);
  await controlled(page);
  const cdp = await context.newCDPSession(page);
  const {manifest} = await cdp.send('Page.getAppManifest');
  const manifestId = manifest?.id ?? `${made.server.origin}/`;
  await cdp.send('PWA.install', {manifestId});
  await cdp.send('PWA.openCurrentPageInApp', {manifestId});
  await until('the page in its app window', () => page.evaluate(() => matchMedia('(display-mode: standalone)').matches));
  return {context, page, problems};
}

const windows = [{name: 'phone', viewport: {width: 390, height: 844}, touch: true}, {name: 'window', viewport: {width: 960, height: 720}, touch: false}];
for (const [locale, colorScheme] of [['ja-JP', 'light'], ['en-US', 'dark']]) {
  test(`screenshots of the installed page (display-mode: standalone) in ${locale}, ${colorScheme}`, async () => {
    const texts = locale === 'ja-JP' ? japanese : english;
    for (const {name, viewport, touch} of windows) {
      const {page, context, problems} = await installedPage({locale, colorScheme, viewport, touch});
      assert.equal(await page.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches), colorScheme === 'dark', 'the colours');
      if (touch) await openForPhone(page, texts);
      else {
        const archives = phoneArchives();
        await openArchives(page, archives.map((a) => a.path), texts);
        await waitForArchives(page, archives.map((a) => a.name));
      }
      await page.screenshot({path: path.join(env.screenshots, `standalone-${name}-${locale.slice(0, 2)}-${colorScheme}.png`)});
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), viewport.width, 'the page\'s width');
      assert.deepEqual(problems, [], 'the page reported errors');
      await context.close();
    }
  });
}

// A game's folder open: the overview first, then filtered to one match, which shows on the first
// screen with the overview saying where it is.
for (const locale of ['ja-JP', 'en-US']) {
  test(`screenshots of a game folder's overview and of a filter with one match in ${locale}`, async () => {
    const game = gameFolder();
    const kva = game.direct.filter((name) => /\.kva$/i.test(name));
    for (const [form, options] of [['desktop', {viewport: {width: 1280, height: 900}}],
                                   ['phone', {viewport: {width: 390, height: 844}, scale: 2, touch: true}]]) {
      for (const colorScheme of ['light', 'dark']) {
        const {page, context, problems, texts} = await openPage(made.browser, made.server.origin, {locale, colorScheme, ...options});
        const name = (state) => path.join(env.screenshots, `${state}-${form}-${locale.slice(0, 2)}-${colorScheme}.png`);
        await openFolder(page, game.folder, texts);
        const overview = page.locator('#overview-list');
        await until('every archive in the overview', async () => (await overview.getByRole('link').count()) === kva.length,
                    {timeout: 120000});
        await overview.scrollIntoViewIfNeeded();
        await page.screenshot({path: name('overview')});
        await page.getByRole('searchbox', {name: locale === 'ja-JP' ? japanese.filter : english.filter, exact: true})
          .fill('ｖ＿ｃｈ０７＿０１２３');
        await page.evaluate(() => scrollTo(0, 0));
        const row = page.getByRole('grid', {name: 'voice_ch07.kva', exact: true}).getByRole('row').nth(1);
        await row.waitFor();
        await page.screenshot({path: name('filtered')});
        assert.ok(await row.isVisible(), 'the match is shown');
        assert.deepEqual(problems, [], 'the page reported errors');
        await context.close();
      }
    }
  });
}

// Far down a game's folder, an entry of the last archive playing: the window as a person sees it,
// the player's bar over its bottom, the focus on the row that plays.
test('screenshots of an entry playing far down a game\'s folder: light and dark, both languages, desktop and phone', async () => {
  const game = gameFolder();
  const tables = game.direct.filter((name) => game.byName[name].rows).length;
  for (const locale of ['ja-JP', 'en-US']) {
    for (const {name, viewport, touch} of [{name: 'desktop', viewport: {width: 1280, height: 800}},
                                           {name: 'phone', viewport: {width: 390, height: 844}, touch: true}]) {
      for (const colorScheme of ['light', 'dark']) {
        const {page, context, problems, texts} = await openPage(made.browser, made.server.origin, {locale, viewport, touch, colorScheme});
        await openFolder(page, game.folder, texts);
        await until('every table of the folder', () => page.evaluate((n) => document.querySelectorAll('[role=grid]').length === n, tables));
        const last = page.getByRole('grid').last();
        // As a person would, the page is scrolled to the last table before its row is pressed.
        await last.scrollIntoViewIfNeeded();
        const play = last.getByRole('button', {name: new RegExp(`^${texts.play} `)}).nth(2);
        await page.getByLabel(texts.player, {exact: true}).evaluate((audio) => { audio.loop = true; });
        await play.click();
        const wave = page.getByRole('slider', {name: locale === 'ja-JP' ? '波形' : 'Waveform', exact: true});
        await until('the waveform to be drawn', () => wave.evaluate((canvas) => canvas.dataset.drawn === 'yes'));
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('ArrowUp');
        await page.screenshot({path: path.join(env.screenshots, `playing-far-down-${name}-${colorScheme}-${locale.slice(0, 2)}.png`)});
        assert.deepEqual(problems, [], `the page reported errors (${locale}, ${name}, ${colorScheme})`);
        await context.close();
      }
    }
  }
});

// Archives compared with their earlier folder, the removed files listed, light and dark; then
// only the new and changed rows; in each language.
for (const locale of ['ja-JP', 'en-US']) {
  test(`screenshots of a comparison with an earlier version, light and dark, in ${locale}`, async () => {
    const pairs = versionPairs();
    const lang = locale.slice(0, 2);
    const words = comparing[lang];
    const {page, context, problems, texts} = await openPage(made.browser, made.server.origin, {locale, viewport: {width: 1400, height: 900}});
    await openArchives(page, pairs.archives.map((a) => a.path), texts);
    await waitForArchives(page, pairs.archives.map((a) => a.name));
    await compareWithFolder(page, pairs.old, words);
    for (const summary of await page.locator('.comparison details.removed summary').all()) await summary.click();
    for (const [state, only] of [['compared', false], ['only-changed', true]]) {
      if (only) await page.getByRole('checkbox', {name: words.onlyChanged, exact: true}).check();
      for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({colorScheme: scheme});
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        await page.screenshot({path: path.join(env.screenshots, `${state}-${scheme}-${lang}.png`), fullPage: true});
      }
    }
    assert.deepEqual(problems, [], 'the page reported errors');
    await context.close();
  });
}
