// @ts-check
// Play: the module's header and the entry's samples, straight from the archive's File.
import { call, failureOf } from './converter.js';
import { ToWorker } from './protocol.js';
import { $, state } from './state.js';
import { showFailures } from './summary.js';

const player = /** @type {HTMLAudioElement} */ ($('player'));
/** @type {string | null} */
let playUrl = null;

/**
 * The WAV file of one row, as a save writes it: the module's header and the entry's samples,
 * straight from the archive's File, and its file name. Null when the row gives no file;
 * undefined when the Worker failed, which is shown.
 * @param {any} view @param {number} row @returns {Promise<{blob: Blob, file: string} | null | undefined>}
 */
export async function waveOfRow(view, row) {
  /** @type {import('./protocol.js').Playback | null} */
  let planned;
  try {
    planned = await call(ToWorker.play, { archive: view.id, index: row });
  } catch (error) {
    showFailures([failureOf(view.names[row], error)]);
    return undefined;
  }
  if (!planned) return null;
  const { header, offset, size, file } = planned;
  return { blob: new Blob([header, view.file.slice(offset, offset + size)], { type: 'audio/wav' }), file };
}

/** @param {any} view @param {number} row */
export async function play(view, row) {
  const wave = await waveOfRow(view, row);
  if (!wave) return;
  const old = playUrl;
  playUrl = URL.createObjectURL(wave.blob);
  player.src = playUrl;
  if (old) URL.revokeObjectURL(old);
  player.play().catch(() => {});
}

export function wordPlayer() { player.setAttribute('aria-label', state.t.player); }
