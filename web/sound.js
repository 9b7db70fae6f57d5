// @ts-check
// One row's sound as a file: the WAV a save writes for it, made of the module's header and the
// entry's samples straight from the archive's File, for the player to play and for a one-row
// download. An entry's plan (its header and where its samples lie) does not change while its
// archive is open, so each is asked of the Worker once and kept: a row played again, or one
// pointed at before the click (`planAhead`), starts without waiting for the Worker.
import { call, failureOf } from './worker_client.js';
import { ToWorker } from './protocol.js';
import { showFailures } from './summary.js';

/**
 * @import { Playback } from './protocol.js'
 * @import { ArchiveView } from './views.js'
 */

/** The plans asked for, by view and row. @type {WeakMap<ArchiveView, Map<number, Promise<Playback | null>>>} */
const asked = new WeakMap();
/** The plans answered, by view and row. @type {WeakMap<ArchiveView, Map<number, Playback | null>>} */
const known = new WeakMap();

/** @param {ArchiveView} view @param {number} row @returns {Promise<Playback | null>} */
function planOf(view, row) {
  let rows = asked.get(view);
  if (!rows) asked.set(view, (rows = new Map()));
  let plan = rows.get(row);
  if (!plan) {
    const made = call(ToWorker.play, { archive: view.id, index: row });
    plan = made;
    rows.set(row, made);
    made.then((answer) => {
      let answered = known.get(view);
      if (!answered) known.set(view, (answered = new Map()));
      answered.set(row, answer);
    }, () => { if (rows.get(row) === made) rows.delete(row); });
  }
  return plan;
}

/** Asks for a row's plan before it is played, its failure left to the play that follows. @param {ArchiveView} view @param {number} row */
export function planAhead(view, row) {
  planOf(view, row).catch(() => {});
}

/** @param {ArchiveView} view @param {Playback} planned */
function fileOf(view, { header, offset, size, file }) {
  // The header came from the Worker in a message: its buffer is a plain ArrayBuffer.
  const bytes = /** @type {Uint8Array<ArrayBuffer>} */ (header);
  return { blob: new Blob([bytes, view.file.slice(offset, offset + size)], { type: 'audio/wav' }), file };
}

/**
 * The WAV file of a row whose plan is known already, at once; undefined when it is not known yet
 * (`waveOfRow` then), null when the row gives no file.
 * @param {ArchiveView} view @param {number} row @returns {{blob: Blob, file: string} | null | undefined}
 */
export function knownWaveOfRow(view, row) {
  const planned = known.get(view)?.get(row);
  if (planned === undefined) return undefined;
  return planned && fileOf(view, planned);
}

/**
 * The WAV file of one row and its file name. Null when the row gives no file; undefined when the
 * Worker failed, which is shown.
 * @param {ArchiveView} view @param {number} row @returns {Promise<{blob: Blob, file: string} | null | undefined>}
 */
export async function waveOfRow(view, row) {
  /** @type {Playback | null} */
  let planned;
  try {
    planned = await planOf(view, row);
  } catch (error) {
    showFailures([failureOf(view.names[row], error)]);
    return undefined;
  }
  return planned && fileOf(view, planned);
}
