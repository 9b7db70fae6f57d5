// Listening comfort, in Chromium: the player's volume slider, remembered across a reload; "Even out
// loudness", which plays a quiet entry and a loud one (the same tone at a twentieth and at half of
// full scale) at gains in the ratio of their loudness, as the core measured it, checked against
// the RMS of kva2wav.exe's own files computed here; and "Play on select", with which three ↓ play
// three rows, each stopping the one before. Both languages. The saves stay kva2wav.exe's bytes.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {english, japanese, openArchives, openPage, setUp, until, waitForArchives} from './harness.mjs';
import {COMFORT, rmsLevel} from './comfort.mjs';

const made = setUp({sets: ['comfort']});

async function comfortPage(options = {}) {
  const {page, context, problems, texts} = await openPage(made.browser, made.server.origin, options);
  const archive = made.comfort.byName['comfort.kva'];
  await openArchives(page, [archive.path], texts);
  await waitForArchives(page, [archive.name]);
  const words = COMFORT[texts === japanese ? 'ja' : 'en'];
  return {page, context, problems, texts, words, grid: page.getByRole('grid', {name: archive.name, exact: true})};
}

// The player's state: the rows marked as playing, whether it plays, its volume and the loudness
// it was told.
const player = (page) => page.evaluate(() => {
  const audio = document.querySelector('audio');
  return {
    rows: [...document.querySelectorAll('[role="row"][aria-current="true"]')].map((row) => row.querySelector('.col-name .text').textContent),
    playing: !audio.paused && audio.readyState >= 2,
    volume: audio.volume,
    loudness: audio.dataset.loudness ?? '',
  };
});

// Plays `name` with its row's button and waits until it plays, its loudness measured.
async function playRow(page, grid, texts, name) {
  await grid.getByRole('button', {name: `${texts.play} ${name}`, exact: true}).click();
  return until(`${name} to play, its loudness known`, async () => {
    const now = await player(page);
    return now.rows.length === 1 && now.rows[0] === name && now.playing && now.loudness !== '' ? now : null;
  });
}

// The slider at `value` (a multiple of its step, 0.05), by its keys from the top.
async function setVolume(page, words, value) {
  const slider = page.getByRole('slider', {name: words.volume, exact: true});
  await slider.focus();
  await page.keyboard.press('End');
  for (let n = 0; n < Math.round((1 - value) / 0.05); ++n) await page.keyboard.press('ArrowLeft');
  assert.ok(Math.abs(Number(await slider.inputValue()) - value) < 1e-9, `the slider at ${value}: ${await slider.inputValue()}`);
  return slider;
}

const file = (name) => path.join(made.comfort.out, 'comfort', name);

test('the volume slider sets the player\'s volume and survives a reload, in both languages', async () => {
  for (const locale of ['en-US', 'ja-JP']) {
    const {page, context, problems, texts, words, grid} = await comfortPage({locale});
    await playRow(page, grid, texts, 'third.wav');
    const slider = await setVolume(page, words, 0.35);
    assert.ok(Math.abs((await player(page)).volume - 0.35) < 1e-6, `${locale}: the player at the slider's volume`);
    await page.reload();
    await page.getByRole('button', {name: texts.open, exact: true}).waitFor();
    assert.ok(Math.abs(await page.evaluate(() => document.querySelector('audio').volume) - 0.35) < 1e-6,
              `${locale}: the player's volume after the reload`);
    await openArchives(page, [made.comfort.byName['comfort.kva'].path], texts);
    await playRow(page, grid, texts, 'fourth.wav');
    assert.ok(Math.abs(Number(await slider.inputValue()) - 0.35) < 1e-9, `${locale}: the slider after the reload`);
    assert.ok(Math.abs((await player(page)).volume - 0.35) < 1e-6, `${locale}: the player after the reload`);
    assert.deepEqual(problems, [], `the page reported errors (${locale})`);
    await context.close();
  }
});

test('with "Even out loudness" on, a quiet entry and a loud one play at gains in the ratio of their loudness, as an RMS of their files gives it', async () => {
  const quiet = rmsLevel(fs.readFileSync(file('quiet.wav')));
  const loud = rmsLevel(fs.readFileSync(file('loud.wav')));
  // The fixture is what it says: 20 dB apart.
  assert.ok(Math.abs(loud - quiet - 20) < 0.01, `the tones' levels: ${quiet} and ${loud} dB`);
  for (const locale of ['en-US', 'ja-JP']) {
    const {page, context, problems, texts, words, grid} = await comfortPage({locale});
    const off = await playRow(page, grid, texts, 'quiet.wav');
    assert.equal(off.volume, 1, `${locale}: with the switch off, the slider's volume`);
    await setVolume(page, words, 0.3);
    await page.getByRole('switch', {name: words.evenLoudness, exact: true}).check();
    const seen = {};
    for (const name of ['loud.wav', 'quiet.wav']) seen[name] = await playRow(page, grid, texts, name);
    const measured = {quiet: Number(seen['quiet.wav'].loudness), loud: Number(seen['loud.wav'].loudness)};
    assert.ok(Math.abs(measured.quiet - quiet) < 0.01, `${locale}: the quiet tone measured ${measured.quiet} dB, its RMS ${quiet} dB`);
    assert.ok(Math.abs(measured.loud - loud) < 0.01, `${locale}: the loud tone measured ${measured.loud} dB, its RMS ${loud} dB`);
    const ratio = seen['quiet.wav'].volume / seen['loud.wav'].volume;
    const want = 10 ** ((loud - quiet) / 20);
    assert.ok(Math.abs(ratio / want - 1) < 0.005, `${locale}: the gains' ratio ${ratio} against ${want}`);
    assert.ok(seen['quiet.wav'].volume <= 1 && seen['loud.wav'].volume < 0.3, `${locale}: ${JSON.stringify(seen)}`);
    // At the slider's top the quiet one goes no louder than the player goes: its gain is capped.
    await setVolume(page, words, 1);
    assert.equal((await player(page)).volume, 1, `${locale}: the quiet tone at full volume`);
    // The saved file is still kva2wav.exe's.
    const [download] = await Promise.all([page.waitForEvent('download', {timeout: 30000}),
      grid.getByRole('row').filter({hasText: 'quiet.wav'}).getByRole('button', {name: `${texts === japanese ? '保存' : 'Save'} quiet.wav`, exact: true}).click()]);
    const bytes = fs.readFileSync(await download.path());
    assert.equal(crypto.createHash('sha256').update(bytes).digest('hex'), made.comfort.tree['comfort/quiet.wav'].sha256,
                 `${locale}: the saved quiet.wav against kva2wav.exe's`);
    // The switch is remembered.
    await page.reload();
    assert.ok(await page.getByRole('switch', {name: words.evenLoudness, exact: true}).isChecked(), `${locale}: the switch after a reload`);
    assert.deepEqual(problems, [], `the page reported errors (${locale})`);
    await context.close();
  }
});

test('"Play on select": three ↓ play three rows, each stopping the one before, and the switch is remembered', async () => {
  for (const locale of ['en-US', 'ja-JP']) {
    const {page, context, problems, words, grid} = await comfortPage({locale});
    const row = (name) => grid.getByRole('row').filter({hasText: name});
    // Off: ↓ moves and plays nothing.
    await row('quiet.wav').getByRole('gridcell').nth(2).click();
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.querySelector('audio').getAttribute('src')), null, `${locale}: nothing plays with the switch off`);
    await page.keyboard.press('ArrowUp');
    await page.getByRole('switch', {name: words.playOnSelect, exact: true}).check();
    await row('quiet.wav').getByRole('gridcell').nth(2).click();
    const played = [];
    for (const name of ['loud.wav', 'third.wav', 'fourth.wav']) {
      await page.keyboard.press('ArrowDown');
      const now = await until(`${locale}: ↓ to play ${name}`, async () => {
        const seen = await player(page);
        return seen.playing && seen.rows.length === 1 && seen.rows[0] === name ? seen : null;
      });
      played.push(now.rows[0]);
      const focused = await page.evaluate(() => document.activeElement.querySelector('.col-name .text')?.textContent);
      assert.equal(focused, name, `${locale}: the focus stays on the row that plays`);
    }
    assert.deepEqual(played, ['loud.wav', 'third.wav', 'fourth.wav'], `${locale}: the rows played`);
    await page.reload();
    assert.ok(await page.getByRole('switch', {name: words.playOnSelect, exact: true}).isChecked(), `${locale}: the switch after a reload`);
    assert.deepEqual(problems, [], `the page reported errors (${locale})`);
    await context.close();
  }
});
