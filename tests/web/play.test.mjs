// Playing an entry: the <audio> element gets the entry's WAV as kva2wav.exe writes it, its
// duration is the entry's, and the browser's own decoder gives back the WAV's samples.
//
// The test reads the played blob: back inside the page, which the page's Content-Security-Policy
// (connect-src 'self') forbids to any script, so this context alone bypasses the policy.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {english, openArchives, openPage, region, setUp, until, waitForArchives} from './harness.mjs';

const made = setUp({sets: ['table']});

// The format and samples of a WAV file as kva2wav.exe wrote it (44-byte header).
function wave(file) {
  const data = fs.readFileSync(file);
  const channels = data.readUInt16LE(22);
  const rate = data.readUInt32LE(24);
  const byteRate = data.readUInt32LE(28);
  const bits = data.readUInt16LE(34);
  const samples = data.subarray(44);
  const values = [];
  for (let i = 0; i < samples.length; i += bits / 8) values.push(bits === 8 ? samples[i] : samples.readInt16LE(i));
  return {channels, rate, bits, duration: samples.length / byteRate, values};
}

// What the player holds once it has taken the new source: its duration, the bytes' SHA-256,
// and the samples decodeAudioData gives, interleaved and scaled back to integers.
function played(page, previous) {
  return until('the player to load a new blob: source', () => page.getByLabel(english.player, {exact: true}).evaluate(
      async (audio, previous) => {
        if (!audio.src.startsWith('blob:') || audio.src === previous || audio.readyState < 1) return null;
        const bytes = await (await fetch(audio.src)).arrayBuffer();
        const digest = [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))]
            .map((b) => b.toString(16).padStart(2, '0')).join('');
        const view = new DataView(bytes);
        const channels = view.getUint16(22, true);
        const rate = view.getUint32(24, true);
        const bits = view.getUint16(34, true);
        const decoded = await new OfflineAudioContext(channels, 1, rate).decodeAudioData(bytes.slice(0));
        const values = [];
        for (let i = 0; i < decoded.length; i++) {
          for (let c = 0; c < decoded.numberOfChannels; c++) values.push(decoded.getChannelData(c)[i]);
        }
        return {src: audio.src, duration: audio.duration, sha256: digest, decodedRate: decoded.sampleRate, values};
      }, previous));
}

// Holds the Worker's answer to `written` (which rows a save writes, so which rows a later entry
// replaces) until the test hands it on, by wrapping the page's Worker: the one seam.
const holdWritten = () => {
  const held = [];
  Object.defineProperty(window, '__miruwavHeld', {value: held});
  const Real = window.Worker;
  window.Worker = class extends Real {
    #types = new Map();
    postMessage(message, ...rest) {
      if (typeof message?.re === 'number') this.#types.set(message.re, message.type);
      return super.postMessage(message, ...rest);
    }
    set onmessage(handler) {
      super.onmessage = (event) => {
        if (this.#types.get(event.data?.re) === 'written' && !event.data.progress) held.push(() => handler.call(this, event));
        else handler.call(this, event);
      };
    }
    get onmessage() { return super.onmessage; }
  };
};

// The notes of a table come after its rows: a later entry's name is known only once the Worker
// has planned the archive's save. A press on ▶ whose button goes down before the notes arrive and
// comes up after must still play: the row under the pointer is the same element throughout.
test('a click on ▶ that the table\'s notes arrive in the middle of still plays the row', async () => {
  const {context, page, problems} = await openPage(made.browser, made.server.origin);
  await context.addInitScript(holdWritten);
  await page.reload();
  const twice = made.table.byName['twice.kva'];
  await openArchives(page, [twice.path]);
  await waitForArchives(page, [twice.name]);
  await until('the Worker\'s answer on the written rows, held', () => page.evaluate(() => window.__miruwavHeld.length === 1));
  // Row 0, dup.dat, is replaced by row 2 of the same name.
  const first = region(page, twice.name).locator('[role=row][aria-rowindex="2"]');
  const note = first.locator('[aria-colindex="9"]');
  assert.equal((await note.innerText()).trim(), '', 'no note before the answer');
  const box = await first.locator('button.play').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.evaluate(() => window.__miruwavHeld.shift()());
  await until('the replaced row\'s note', async () => (await note.innerText()).trim() !== '');
  await page.mouse.up();
  await until('the player to take the row\'s WAV', () => page.getByLabel(english.player, {exact: true})
      .evaluate((audio) => (audio.src.startsWith('blob:') ? audio.src : null)), {timeout: 30000});
  assert.equal(await first.getAttribute('aria-current'), 'true', 'the pressed row is the one that plays');
  assert.deepEqual(problems, [], 'the page reported errors');
  await context.close();
});

test('playing entries gives their WAV, their duration and their samples', async () => {
  const {page, problems} = await openPage(made.browser, made.server.origin, {bypassCSP: true});
  const demo = made.table.byName['demo.kva'];
  const kinds = made.table.byName['kinds.kva'];
  await openArchives(page, [demo.path, kinds.path]);
  await waitForArchives(page, [demo.name, kinds.name]);

  let previous = '';
  for (const [archive, file] of [['demo.kva', 'ボイス01.wav'], ['kinds.kva', 'stereo8.wav'], ['demo.kva', 'se_chime.wav']]) {
    const key = `${archive.replace(/\.kva$/, '')}/${file}`;
    const want = wave(path.join(made.table.out, key));
    await region(page, archive).getByRole('button', {name: `${english.play} ${file}`, exact: true}).click();
    const seen = await played(page, previous);
    previous = seen.src;
    assert.equal(seen.sha256, made.table.tree[key].sha256, `${key}: the played WAV's SHA-256 against kva2wav.exe's file`);
    assert.ok(Math.abs(seen.duration - want.duration) <= 0.001,
              `${key}: the player's duration ${seen.duration} s against the entry's ${want.duration} s`);
    assert.equal(seen.decodedRate, want.rate, `${key}: decodeAudioData's rate`);
    assert.equal(seen.values.length, want.values.length, `${key}: decoded samples against the WAV's`);
    // A decoder scales a sample d to d / 2^(bits-1), or, for d > 0, to d / (2^(bits-1) - 1); either
    // way the float is exactly one of the two.
    const half = 2 ** (want.bits - 1);
    const first = seen.values.findIndex((x, i) => {
      const d = want.bits === 8 ? want.values[i] - 128 : want.values[i];
      return Math.abs(x - d / half) > 1e-6 && Math.abs(x - d / (half - 1)) > 1e-6;
    });
    assert.equal(first, -1, `${key}: decoded sample ${first} is ${seen.values[first]}, the WAV has ${want.values[first]}`);
    // It really plays: the position moves on from the start (and stays there once ended).
    await until(`${key} to play`, () => page.getByLabel(english.player, {exact: true})
        .evaluate((audio) => audio.currentTime > 0 || audio.ended));
  }
  assert.equal(await page.locator('audio').count(), 1, 'one player, so one sound at a time');
  assert.deepEqual(problems, [], 'the page reported errors');
});
