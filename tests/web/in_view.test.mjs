// A whole game's folder open, the page many screens tall: the player stays in view wherever the
// page is scrolled, the row that plays says Pause and pauses, the focus never leaves the window,
// a table is one Tab stop, and the skip link and the archive keys cross the tables.
import assert from 'node:assert/strict';
import {before, test} from 'node:test';
import {english, japanese, openFolder, openPage, setUp, until} from './harness.mjs';
import {gameFolder} from './game_folder.mjs';

const made = setUp();
let game;
before(() => { game = gameFolder(); });

const words = {
  en: {...english, bar: 'Now playing', pause: 'Pause', pausePlayer: 'Pause', resumePlayer: 'Play', nowPlaying: 'Now playing: ', paused: 'Paused: ',
       waveform: 'Waveform'},
  ja: {...japanese, bar: '再生中', pause: '一時停止', pausePlayer: '一時停止', resumePlayer: '再生', nowPlaying: '再生中: ', paused: '一時停止: ',
       waveform: '波形'},
};

// The folder open, every table of it shown; the names of the archives with a table, in page order.
async function openGame(page, texts) {
  await openFolder(page, game.folder, texts);
  const tables = game.direct.filter((name) => game.byName[name].rows).length;
  await until('every table of the folder', () => page.evaluate((n) => document.querySelectorAll('[role=grid]').length === n, tables));
  return page.evaluate(() => [...document.querySelectorAll('[role=grid]')].map((grid) => grid.getAttribute('aria-label')));
}

// Whether the element is whole in the window and the first thing under its middle (not covered).
const uncovered = (locator) => locator.evaluate((el) => {
  const r = el.getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return {top: Math.round(r.top), bottom: Math.round(r.bottom), window: innerHeight,
          whole: r.height > 0 && r.top >= 0 && r.bottom <= innerHeight, first: hit === el || el.contains(hit)};
});

const told = (page) => page.locator('#announce').textContent();

for (const {at, locale, lang, viewport, touch} of [
  {at: 'desktop, English', locale: 'en-US', lang: 'en', viewport: {width: 1280, height: 800}},
  {at: 'phone, Japanese', locale: 'ja-JP', lang: 'ja', viewport: {width: 390, height: 844}, touch: true},
]) {
  test(`a row of the last archive plays; at the top, the middle and the bottom of the page the pause control, the time and the waveform stay in view, and the row's button says Pause and pauses (${at})`, async () => {
    const {page, context, problems} = await openPage(made.browser, made.server.origin, {locale, viewport, touch});
    const texts = words[lang];
    const bar = page.getByRole('region', {name: texts.bar, exact: true});
    assert.equal(await bar.count(), 0, 'no player on the first screen before anything plays');
    const names = await openGame(page, texts);
    const last = names.at(-1);
    const grid = page.getByRole('grid', {name: last, exact: true});
    const play = grid.getByRole('button', {name: new RegExp(`^${texts.play} `)}).first();
    const name = (await play.getAttribute('aria-label')).slice(texts.play.length + 1);
    const audio = page.getByLabel(texts.player, {exact: true});
    await audio.evaluate((a) => { a.loop = true; });
    await play.click();
    await until('the entry to play', () => audio.evaluate((a) => !a.paused && a.currentTime > 0));
    const rowButton = grid.getByRole('button', {name: `${texts.pause} ${name}`, exact: true});
    assert.equal(await rowButton.count(), 1, `the playing row's button says "${texts.pause} ${name}"`);
    await until('"now playing" told', async () => (await told(page)) === `${texts.nowPlaying}${name}${lang === 'ja' ? `（${last}）` : `, ${last}`}`);
    const height = await page.evaluate(() => document.documentElement.scrollHeight);
    assert.ok(height > 8 * viewport.height, `the page is many windows tall: ${height} px`);
    const pause = bar.getByRole('button', {name: texts.pausePlayer, exact: true});
    // The bar's volume is a slider too: the waveform is the one of its name.
    const wave = bar.getByRole('slider', {name: texts.waveform, exact: true});
    for (const [where, y] of [['top', 0], ['middle', height / 2], ['bottom', height]]) {
      await page.evaluate((y) => window.scrollTo(0, y), y);
      for (const [what, locator] of [['pause', pause], ['waveform', wave], ['time', bar.locator('#time')]]) {
        const seen = await uncovered(locator);
        assert.ok(seen.whole && seen.first, `${at}, page at its ${where}: the ${what} in view and uncovered: ${JSON.stringify(seen)}`);
      }
      assert.ok((await bar.locator('#now-playing').textContent()).includes(name), `${where}: the bar names what plays`);
      assert.ok((await bar.locator('#now-playing').textContent()).includes(last), `${where}: and its archive`);
    }
    // The row's own button pauses, and does not start the entry again (a new source).
    const source = await audio.evaluate((a) => a.src);
    await rowButton.click();
    await until('the row\'s button to pause', () => audio.evaluate((a) => a.paused));
    assert.equal(await audio.evaluate((a) => a.src), source, 'paused, not started again');
    assert.equal(await grid.getByRole('button', {name: `${texts.play} ${name}`, exact: true}).count(), 1, 'paused, it says Play again');
    assert.equal(await bar.getByRole('button', {name: texts.resumePlayer, exact: true}).count(), 1, 'and so does the bar');
    await until('the pause told', async () => (await told(page)) === `${texts.paused}${name}`);
    // Next plays the entry after it, which is told too.
    await bar.getByRole('button', {name: lang === 'ja' ? '次へ' : 'Next', exact: true}).click();
    await until('the next entry told', async () => (await told(page)).startsWith(texts.nowPlaying) && !(await told(page)).includes(`${name}`));
    assert.deepEqual(problems, [], `the page reported errors (${at})`);
    await context.close();
  });
}

test('twelve ↓ from a row near the bottom of the window keep the focus on screen, clear of the player; a table is one Tab stop', async () => {
  const viewport = {width: 1280, height: 800};
  const {page, context, problems} = await openPage(made.browser, made.server.origin, {viewport});
  // The skip link: the first Tab stop of the page, shown when it has the focus.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'skip', 'the first Tab: the skip link');
  assert.ok((await uncovered(page.locator('#skip'))).whole, 'shown when it has the focus');
  const names = await openGame(page, english);
  // Something plays, so that the player's bar is over the window's bottom.
  const first = page.getByRole('grid', {name: names[0], exact: true});
  await first.getByRole('button', {name: /^Play /}).first().click();
  await page.getByRole('region', {name: 'Now playing', exact: true}).waitFor({state: 'visible'});
  const barTop = await page.locator('#wave-panel').evaluate((el) => el.getBoundingClientRect().top);
  // A table in the middle, its first rows just above the bar.
  const middle = page.getByRole('grid', {name: names[Math.floor(names.length / 2)], exact: true});
  await middle.evaluate((grid, barTop) => {
    const rowTop = grid.querySelector('.grid-body').getBoundingClientRect().top;
    window.scrollBy(0, rowTop - (barTop - 60));
  }, barTop);
  const row = middle.locator('[role=row][aria-rowindex="2"]');
  const start = await uncovered(row);
  assert.ok(start.whole && start.first && start.bottom > barTop - 70, `the row starts near the bottom: ${JSON.stringify(start)}`);
  await row.getByRole('gridcell').nth(2).click();
  for (let press = 1; press <= 12; press++) {
    await page.keyboard.press('ArrowDown');
    const focused = page.locator(':focus');
    assert.equal(await focused.getAttribute('aria-rowindex'), String(2 + press), `↓ ${press}: the next row has the focus`);
    const seen = await uncovered(focused);
    assert.ok(seen.whole && seen.first, `↓ ${press}: the focused row in the window, not under the player: ${JSON.stringify(seen)}`);
  }
  // One Tab stop a table: Tab leaves it for the next archive's select-all box, then its button
  // that hides its table, then its table.
  const next = names[Math.floor(names.length / 2) + 1];
  const inTable = () => page.evaluate(() => document.activeElement.closest('[role=grid]')?.getAttribute('aria-label') ?? null);
  const named = () => page.evaluate(() => document.activeElement.getAttribute('aria-label') ?? document.activeElement.textContent);
  for (const [press, stop] of [['one Tab', `Select every row shown in ${next}`], ['the next Tab', 'Hide table']]) {
    await page.keyboard.press('Tab');
    assert.deepEqual([await inTable(), await named()], [null, stop], `${press} leaves the table for the next archive's controls`);
  }
  await page.keyboard.press('Tab');
  assert.equal(await inTable(), next, 'the next Tab reaches the next table');
  // Up from the first row reaches the column headers, and Left and Right move along them.
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => document.activeElement.closest('[role=columnheader]')?.getAttribute('aria-colindex')), '1',
               '↑ from the first row: the first column header');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.closest('[role=columnheader]')?.getAttribute('aria-colindex')), '2',
               '→: the next header');
  // Alt+↓ and Alt+↑: the next and the previous archive's table, in view.
  const here = names.indexOf(await inTable());
  await page.keyboard.press('Alt+ArrowDown');
  assert.equal(await inTable(), names[here + 1], 'Alt+↓: the next archive');
  assert.ok((await uncovered(page.locator(':focus'))).whole, 'its focus in view');
  await page.keyboard.press('Alt+ArrowUp');
  await page.keyboard.press('Alt+ArrowUp');
  assert.equal(await inTable(), names[here - 1], 'Alt+↑ twice: the archive before');
  // The skip link goes to the overview of what is open (the archives, before there is one); the
  // next Tab goes on from there.
  await page.locator('#skip').focus();
  await page.keyboard.press('Enter');
  assert.ok(await page.evaluate(() => ['overview', 'archives'].includes(document.activeElement.id)), 'Enter: the focus on the overview');
  await page.keyboard.press('Tab');
  assert.ok(await page.evaluate(() => document.getElementById('overview')?.contains(document.activeElement) ||
                                document.querySelector('section.archive')?.contains(document.activeElement)),
            'and Tab goes on inside it');
  assert.deepEqual(problems, [], 'the page reported errors');
  await context.close();
});
