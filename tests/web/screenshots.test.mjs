// Screenshots of the page at device scales 1 and 2, in Japanese and English: idle, a list, a table
// sorted, while saving and the summary, and the waveform of an entry that plays, in the light and
// the dark scheme, for a person to look at. The page takes its language from the browser.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {bars, env, openArchives, openPage, setUp, summary, until, waitForArchives} from './harness.mjs';

const made = setUp({sets: ['table', 'many', 'listen']});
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
      const finished = () => page.getByRole('status').filter({hasText: texts.peak}).count();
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
