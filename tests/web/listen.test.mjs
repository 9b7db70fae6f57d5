// Listening through an archive: with "Play through" on, each entry's `ended` event plays the next
// sound row in the sorted order, the row that plays is marked (aria-current) and the Media
// Session names it, and the session's next and previous actions move along the list. The
// waveform is a slider: a click seeks to its fraction of the duration, the arrow keys by the
// step its description states. The table's keys play, pause and move on. An entry the browser
// cannot decode says so in its row, and its save still gives kva2wav.exe's bytes.
//
// The Media Session's actions are invoked as the system would, by calling the handlers the page
// gave navigator.mediaSession.setActionHandler: an init script keeps them as they are set. That,
// and the log of the player's events, are the only additions to the page.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import {test} from 'node:test';
import {english, japanese, openArchives, openPage, region, setUp, until, waitForArchives} from './harness.mjs';

const made = setUp({sets: ['listen']});

// Keeps each action handler the page sets, and logs the player's `playing` and `ended` events
// with the title the Media Session had then.
export const listenSeam = () => {
  const actions = {};
  const events = [];
  Object.defineProperty(window, '__miruwavActions', {value: actions});
  Object.defineProperty(window, '__miruwavEvents', {value: events});
  const session = navigator.mediaSession;
  const set = session.setActionHandler.bind(session);
  session.setActionHandler = (action, handler) => {
    actions[action] = handler;
    set(action, handler);
  };
  for (const type of ['playing', 'ended', 'error']) {
    document.addEventListener(type, () => events.push({type, title: navigator.mediaSession.metadata?.title ?? null}), true);
  }
};

async function listening(options = {}) {
  const {page, context, problems, texts} = await openPage(made.browser, made.server.origin, options);
  await context.addInitScript(listenSeam);
  await page.reload();
  const archive = made.listen.byName['listen.kva'];
  await openArchives(page, [archive.path], texts);
  await waitForArchives(page, [archive.name]);
  return {page, context, problems, texts, archive, grid: page.getByRole('grid', {name: archive.name, exact: true})};
}

// What plays now: the row marked current, the session's names and the player's state.
const nowPlaying = (page) => page.evaluate(() => {
  const rows = [...document.querySelectorAll('[role="row"][aria-current="true"]')];
  const metadata = navigator.mediaSession.metadata;
  const audio = document.querySelector('audio');
  return {
    rows: rows.map((row) => row.querySelector('.col-name .text').textContent),
    title: metadata?.title ?? null,
    album: metadata?.album ?? null,
    paused: audio.paused,
  };
});

const events = (page) => page.evaluate(() => window.__miruwavEvents.slice());

test('play through: each entry\'s end plays the next sound row in the sorted order, and the session names each', async () => {
  const {page, context, problems, grid} = await listening();
  // By name: a, b, c, odd, readme (no sound), tone; entry order is c, readme, a, tone, b, odd.
  await grid.getByRole('button', {name: english.columns[1], exact: true}).click();
  await until('the sort by name', async () => (await grid.getByRole('row').nth(1).innerText()).includes('a.wav'));
  const toggle = page.getByRole('switch', {name: 'Play through', exact: true});
  await toggle.check();
  await grid.getByRole('button', {name: 'Play a.wav', exact: true}).click();
  // Each of a, b and c plays and ends, and its end starts the next; odd.wav comes next.
  const seen = await until('a, b and c to play and end, and odd.wav to come next', async () => {
    const log = await events(page);
    const titles = log.map((e) => `${e.type} ${e.title}`);
    const end = titles.indexOf('ended c.wav');
    return end >= 0 && log.slice(end + 1).some((e) => e.title === 'odd.wav') ? titles : null;
  });
  const played = seen.filter((line) => line.startsWith('playing') || line.startsWith('ended'));
  const firstOfEach = (prefix) => [...new Set(played.filter((l) => l.startsWith(prefix)).map((l) => l.split(' ')[1]))];
  assert.deepEqual(firstOfEach('playing').slice(0, 3), ['a.wav', 'b.wav', 'c.wav'], `the order played: ${seen.join(', ')}`);
  for (const [ended, next] of [['a.wav', 'b.wav'], ['b.wav', 'c.wav']]) {
    assert.ok(seen.indexOf(`ended ${ended}`) < seen.indexOf(`playing ${next}`), `${ended} ends before ${next} plays: ${seen.join(', ')}`);
  }
  // odd.wav does not decode; play through goes on past it to tone.wav, passing the row without a sound.
  const tone = await until('tone.wav to play', async () => {
    const now = await nowPlaying(page);
    return now.title === 'tone.wav' && !now.paused ? now : null;
  });
  assert.deepEqual(tone, {rows: ['tone.wav'], title: 'tone.wav', album: 'listen.kva', paused: false});

  // The session's previous and next, as the system's media keys call them.
  const action = (name, details = {}) => page.evaluate(([name, details]) => window.__miruwavActions[name]({action: name, ...details}), [name, details]);
  await toggle.uncheck();
  await action('previoustrack');
  assert.deepEqual((await until('previoustrack to play c.wav', async () => {
    const now = await nowPlaying(page);
    return now.title === 'c.wav' ? now : null;
  })).rows, ['c.wav'], 'previoustrack passes odd.wav, which does not decode, and marks c.wav\'s row');
  await action('previoustrack');
  await until('previoustrack to play b.wav', async () => (await nowPlaying(page)).title === 'b.wav');
  await action('nexttrack');
  const next = await until('nexttrack to play c.wav', async () => {
    const now = await nowPlaying(page);
    return now.title === 'c.wav' && now.rows[0] === 'c.wav' ? now : null;
  });
  assert.equal(next.album, 'listen.kva');
  await action('pause');
  await until('the pause action to pause', async () => (await nowPlaying(page)).paused);
  await action('play');
  await until('the play action to play', async () => !(await nowPlaying(page)).paused || (await events(page)).at(-1).type === 'ended');
  for (const name of ['play', 'pause', 'previoustrack', 'nexttrack', 'seekto', 'seekbackward', 'seekforward']) {
    assert.equal(await page.evaluate((name) => typeof window.__miruwavActions[name], name), 'function', `the ${name} action`);
  }
  assert.deepEqual(problems, [], 'the page reported errors');
  await context.close();
});

test('seek: a click at a fraction of the waveform, the arrow keys by the step stated, and the seekto action', async () => {
  const {page, context, problems, grid} = await listening();
  await grid.getByRole('button', {name: 'Play tone.wav', exact: true}).click();
  const wave = page.getByRole('slider', {name: 'Waveform', exact: true});
  await until('the waveform to be drawn', () => wave.evaluate((canvas) => canvas.dataset.drawn === 'yes'));
  const audio = page.getByLabel(english.player, {exact: true});
  await until('the player to know its duration', () => audio.evaluate((a) => a.duration > 0));
  await audio.evaluate((a) => a.pause());
  await until('the player to pause', () => audio.evaluate((a) => a.paused));
  const duration = await audio.evaluate((a) => a.duration);
  assert.ok(Math.abs(duration - 4) < 0.01, `tone.wav lasts 4 s: ${duration}`);
  const box = await wave.boundingBox();
  for (const fraction of [0.3, 0.75, 0.1]) {
    await page.mouse.click(box.x + fraction * box.width, box.y + box.height / 2);
    const at = await until(`the seek to ${fraction}`, () => audio.evaluate((a, want) => (!a.seeking && Math.abs(a.currentTime - want) < 0.2 ? a.currentTime : null), fraction * duration));
    assert.ok(Math.abs(at - fraction * duration) <= 0.01 * duration, `a click at ${fraction} of the waveform: ${at} s of ${duration} s`);
    assert.equal(Number(await wave.getAttribute('aria-valuenow')), Math.round(at * 10) / 10, 'the slider\'s value');
  }
  // The step the waveform's description states.
  const described = await wave.evaluate((canvas) => document.getElementById(canvas.getAttribute('aria-describedby')).textContent);
  const step = Number(/→ move (\d+(?:\.\d+)?) s/.exec(described)?.[1]);
  assert.ok(step > 0, `the description states the step: ${described}`);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('role')), 'slider', 'a click focuses the waveform');
  for (const [key, sign] of [['ArrowRight', 1], ['ArrowRight', 1], ['ArrowLeft', -1], ['ArrowUp', 1], ['ArrowDown', -1]]) {
    const before = await audio.evaluate((a) => a.currentTime);
    await page.keyboard.press(key);
    const after = await audio.evaluate((a) => a.currentTime);
    assert.ok(Math.abs(after - before - sign * step) < 0.005, `${key} moves ${sign * step} s: from ${before} to ${after}`);
  }
  await page.keyboard.press('End');
  assert.ok(Math.abs(await audio.evaluate((a) => a.currentTime) - duration) < 0.005, 'End goes to the end');
  await page.keyboard.press('Home');
  assert.equal(await audio.evaluate((a) => a.currentTime), 0, 'Home goes to the start');
  assert.match(await wave.getAttribute('aria-valuetext'), /^0:00\.0 of 0:04\.0$/, 'the value as a time');
  // A drag seeks as it goes.
  await page.mouse.move(box.x + 0.2 * box.width, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 0.6 * box.width, box.y + box.height / 2, {steps: 5});
  await page.mouse.up();
  const dragged = await audio.evaluate((a) => a.currentTime);
  assert.ok(Math.abs(dragged - 0.6 * duration) <= 0.01 * duration, `a drag to 0.6 of the waveform: ${dragged} s`);
  await page.evaluate(() => window.__miruwavActions.seekto({action: 'seekto', seekTime: 1.5}));
  assert.ok(Math.abs(await audio.evaluate((a) => a.currentTime) - 1.5) < 0.005, 'the seekto action');
  assert.deepEqual(problems, [], 'the page reported errors');
  await context.close();
});

test('the table\'s keys: arrows move, Enter plays, Space pauses and plays on, ] and [ play the next and the previous', async () => {
  for (const [locale, texts, playThrough] of [['en-US', english, 'Play through'], ['ja-JP', japanese, '連続再生']]) {
    const {page, context, problems, grid} = await listening({locale});
    assert.equal(await page.getByRole('switch', {name: playThrough, exact: true}).isChecked(), false, `${locale}: the switch, off`);
    // Entry order: c, readme, a, tone, b, odd. A click on c's kind cell focuses its row.
    await grid.getByRole('row').filter({hasText: 'c.wav'}).getByRole('gridcell').nth(2).click();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    const focused = await page.evaluate(() => document.activeElement.querySelector('.col-name .text')?.textContent);
    assert.equal(focused, 'a.wav', `${locale}: two rows down from c.wav`);
    // Looping before it starts: a.wav lasts 0.2 s, and once ended it would never be seen playing.
    await page.getByLabel(texts.player, {exact: true}).evaluate((a) => { a.loop = true; });
    await page.keyboard.press('Enter');
    await until(`${locale}: Enter to play a.wav`, async () => (await nowPlaying(page)).title === 'a.wav');
    await until(`${locale}: a.wav to play`, async () => !(await nowPlaying(page)).paused);
    await page.keyboard.press(' ');
    await until(`${locale}: Space to pause`, async () => (await nowPlaying(page)).paused);
    await page.keyboard.press(' ');
    await until(`${locale}: Space to play on`, async () => !(await nowPlaying(page)).paused);
    await page.keyboard.press(']');
    const next = await until(`${locale}: ] to play tone.wav`, async () => {
      const now = await nowPlaying(page);
      return now.title === 'tone.wav' ? now : null;
    });
    assert.deepEqual(next.rows, ['tone.wav'], `${locale}: the row marked`);
    const current = await page.evaluate(() => document.activeElement.querySelector('.col-name .text')?.textContent);
    assert.equal(current, 'tone.wav', `${locale}: the row focus follows the row that plays`);
    await page.keyboard.press('[');
    await until(`${locale}: [ to play a.wav again`, async () => (await nowPlaying(page)).title === 'a.wav');
    await page.keyboard.press('[');
    await until(`${locale}: [ to play c.wav, passing the row without a sound`, async () => (await nowPlaying(page)).title === 'c.wav');
    const hints = await page.locator('#table-keys').innerText();
    assert.match(hints, /\[.*\]/, `${locale}: the keys are stated: ${hints}`);
    assert.deepEqual(problems, [], `the page reported errors (${locale})`);
    await context.close();
  }
});

test('an entry the browser cannot decode says so in its row, in both languages, and still saves kva2wav.exe\'s bytes', async () => {
  const want = made.listen.tree['listen/odd.wav'];
  for (const [locale, note, save] of [['en-US', 'this browser cannot play it; it still saves', 'Save'],
                                      ['ja-JP', 'このブラウザーでは再生できません（保存はできます）', '保存']]) {
    const {page, context, problems, grid, texts} = await listening({locale});
    await grid.getByRole('button', {name: `${texts.play} odd.wav`, exact: true}).click();
    const row = grid.getByRole('row').filter({hasText: 'odd.wav'});
    await until(`${locale}: the row's note`, async () => (await row.innerText()).includes(note));
    assert.equal((await events(page)).filter((e) => e.type === 'error').length, 1, `${locale}: the player's error`);
    const [download] = await Promise.all([page.waitForEvent('download', {timeout: 30000}),
      row.getByRole('button', {name: `${save} odd.wav`, exact: true}).click()]);
    const file = await download.path();
    const bytes = fs.readFileSync(file);
    assert.deepEqual({name: download.suggestedFilename(), size: bytes.length,
                      sha256: crypto.createHash('sha256').update(bytes).digest('hex')},
                     {name: 'odd.wav', ...want}, `${locale}: the download against kva2wav.exe's file`);
    assert.deepEqual(problems, [], `the page reported errors (${locale})`);
    await context.close();
  }
});
