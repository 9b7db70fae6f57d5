// The first screen, in Chromium, in both languages and both schemes, at a desktop's and a
// phone's size: the drop zone and the open buttons come first, no bar shows before a save, the
// filled button is the one action possible (Open, then Save all), the toolbar shows only the
// buttons that open until something is open, a disabled button is not filled, and a touch
// screen's hint does not speak of dropping. Screenshots of each, to look at.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {env, openArchives, openPage, setUp, waitForArchives} from './harness.mjs';

const made = setUp({sets: ['table']});

const hints = {
  en: {drop: 'Drop .kva files or folders anywhere on this page, or open them with the buttons above.',
       touch: 'Open .kva files or a folder with the buttons above.'},
  ja: {drop: '.kva ファイルやフォルダーをこのページのどこかにドロップするか、上のボタンで開いてください。',
       touch: '上のボタンで .kva ファイルかフォルダーを開いてください。'},
};
const screens = [{name: 'desktop', viewport: {width: 1280, height: 800}, touch: false},
                 {name: 'phone', viewport: {width: 390, height: 844}, touch: true}];

// The buttons drawn filled (the page's primary action) among those shown.
const filled = (page) => page.evaluate(() => [...document.querySelectorAll('button.primary')]
  .filter((button) => button.offsetParent && getComputedStyle(button).backgroundColor !== 'rgba(0, 0, 0, 0)')
  .map((button) => button.textContent));

// The toolbar's buttons a person sees, in order: their text and whether they are disabled.
const shownButtons = (page) => page.evaluate(() => [...document.querySelectorAll('#toolbar button')]
  .filter((button) => button.offsetParent)
  .map((button) => ({text: button.textContent, disabled: button.disabled})));

for (const locale of ['en-US', 'ja-JP']) {
  for (const colorScheme of ['light', 'dark']) {
    test(`the first screen in ${locale}, ${colorScheme}: open first, nothing idle, the action possible filled`, async () => {
      const lang = locale.slice(0, 2);
      for (const {name, viewport, touch} of screens) {
        const {page, context, problems, texts} = await openPage(made.browser, made.server.origin,
                                                                {locale, colorScheme, viewport, touch, scale: touch ? 2 : 1});
        const what = `${name}, ${locale}, ${colorScheme}`;
        const hint = page.locator('#hint');
        assert.equal((await hint.innerText()).trim(), touch ? hints[lang].touch : hints[lang].drop, `${what}: the hint`);
        assert.equal(await page.getByRole('progressbar').count(), 0, `${what}: no bar before a save`);
        // The hint is the first thing below the toolbar.
        const [toolbarBottom, hintTop] = await page.evaluate(() => [document.getElementById('toolbar').getBoundingClientRect().bottom,
                                                                   document.getElementById('hint').getBoundingClientRect().top]);
        assert.ok(hintTop - toolbarBottom < 60, `${what}: the drop zone follows the toolbar (${toolbarBottom} → ${hintTop})`);
        assert.deepEqual(await filled(page), [texts.open], `${what}: Open archives… is the one filled button`);
        // Nothing idle: the buttons shown are the two that open, and none waits disabled.
        assert.deepEqual(await shownButtons(page), [texts.open, texts.openFolder].map((text) => ({text, disabled: false})),
                         `${what}: the buttons shown before anything is open`);
        assert.equal(await page.getByRole('button', {name: texts.saveAll, exact: true}).count(), 0,
                     `${what}: Save all waits out of sight for an archive`);
        fs.mkdirSync(env.screenshots, {recursive: true});
        await page.screenshot({path: path.join(env.screenshots, `first-${name}-${lang}-${colorScheme}.png`)});

        const demo = made.table.byName['demo.kva'];
        await openArchives(page, [demo.path], texts);
        await waitForArchives(page, ['demo.kva']);
        await page.getByRole('button', {name: texts.saveAll, exact: true, disabled: false}).waitFor();
        assert.deepEqual(await filled(page), [texts.saveAll], `${what}: with an archive open, Save all is the filled button`);
        const saveSelected = page.getByRole('button', {name: texts.saveSelected, exact: true});
        assert.ok(await saveSelected.isDisabled(), `${what}: Save selected waits for a selection`);
        const look = await saveSelected.evaluate((button) => getComputedStyle(button).backgroundColor);
        assert.equal(look, 'rgba(0, 0, 0, 0)', `${what}: the disabled Save selected is not filled`);
        // The README's picture is the English desktop one, light (docs/page.png).
        await page.screenshot({path: path.join(env.screenshots, `open-${name}-${lang}-${colorScheme}.png`)});
        assert.deepEqual(problems, [], `${what}: the page reported errors`);
        await context.close();
      }
    });
  }
}
