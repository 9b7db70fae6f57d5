// @ts-check
// One row's sound as a file: the WAV a save writes for it, made of the module's header and the
// entry's samples straight from the archive's File, for the player to play and for a one-row
// download.
import { call, failureOf } from './worker_client.js';
import { ToWorker } from './protocol.js';
import { showFailures } from './summary.js';

/**
 * @import { Playback } from './protocol.js'
 * @import { ArchiveView } from './views.js'
 */

/**
 * The WAV file of one row and its file name. Null when the row gives no file; undefined when the
 * Worker failed, which is shown.
 * @param {ArchiveView} view @param {number} row @returns {Promise<{blob: Blob, file: string} | null | undefined>}
 */
export async function waveOfRow(view, row) {
  /** @type {Playback | null} */
  let planned;
  try {
    planned = await call(ToWorker.play, { archive: view.id, index: row });
  } catch (error) {
    showFailures([failureOf(view.names[row], error)]);
    return undefined;
  }
  if (!planned) return null;
  const { header, offset, size, file } = planned;
  // The header came from the Worker in a message: its buffer is a plain ArrayBuffer.
  const bytes = /** @type {Uint8Array<ArrayBuffer>} */ (header);
  return { blob: new Blob([bytes, view.file.slice(offset, offset + size)], { type: 'audio/wav' }), file };
}
