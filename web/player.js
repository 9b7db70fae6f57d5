// @ts-check
// Play: the module's header and the entry's samples, straight from the archive's File.
import { call, failureOf } from './converter.js';
import { ToWorker } from './protocol.js';
import { $, state } from './state.js';
import { showFailures } from './summary.js';

const player = /** @type {HTMLAudioElement} */ ($('player'));
/** @type {string | null} */
let playUrl = null;

/** @param {any} view @param {number} row */
export async function play(view, row) {
  let planned;
  try {
    planned = await call(ToWorker.play, { archive: view.id, index: row });
  } catch (error) {
    showFailures([failureOf(view.names[row], error)]);
    return;
  }
  if (!planned) return;
  const { header, offset, size } = planned;
  const blob = new Blob([header, view.file.slice(offset, offset + size)], { type: 'audio/wav' });
  const old = playUrl;
  playUrl = URL.createObjectURL(blob);
  player.src = playUrl;
  if (old) URL.revokeObjectURL(old);
  player.play().catch(() => {});
}

export function wordPlayer() { player.setAttribute('aria-label', state.t.player); }
