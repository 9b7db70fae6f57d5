// What the page remembers across a reload, in Chromium: the language chosen and the play-through
// switch; a new context (another profile) starts from the browser's language, the switch off.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {english, japanese, openPage, setUp} from './harness.mjs';

const made = setUp();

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
