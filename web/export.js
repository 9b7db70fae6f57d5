// @ts-check
// "Export list": the rows shown (the filter applies) of every open archive, as kva2wav --list
// --format=csv or json gives them, with their digests, downloaded as one file. The bytes are the
// module's (mw_list, the same writer as kva2wav's); the digests read every entry shown, so the
// list is made a step at a time: the page says how far it is, and Stop ends it between steps.
import { call, failureOf } from './worker_client.js';
import { ToWorker } from './protocol.js';
import { $, state } from './state.js';
import { showFailures } from './summary.js';
import { updateButtons } from './toolbar.js';

/**
 * @import { Failure, ListPiece, ListRequest } from './protocol.js'
 * @import { ArchiveView } from './views.js'
 *
 * @typedef {object} ExportSources what the list takes from the comparison, once one is shown
 * @property {(view: ArchiveView) => Uint8Array | null} changesOf each row's change (0 none, 1 new,
 *   2 changed, 3 same, 4 removed: the Change column), null for an archive without a comparison
 * @property {(view: ArchiveView) => RemovedSource} removedOf of a compared archive, its earlier
 *   version (since: its name, null when it has none) and the entries of it whose files are gone
 *
 * @typedef {{since: string | null, earlier: File | null, rows: Uint32Array}} RemovedSource
 */

/** @type {ExportSources} */
let sources = { changesOf: () => null, removedOf: () => ({ since: null, earlier: null, rows: new Uint32Array(0) }) };
/** @param {ExportSources} to */
export function connectExport(to) { sources = to; }

/** A step reads at most this many rows, and this many bytes of entries past its first row: Stop
 * and the progress come between steps. */
const ROWS_PER_STEP = 2000;
const BYTES_PER_STEP = 16 << 20;
/** The progress is said at most this often. */
const SAY_EVERY_MS = 500;

/** Spreadsheet programs on Japanese systems take a CSV for UTF-8 by its byte order mark. */
const BOM = new Uint8Array([0xef, 0xbb, 0xbf]);

const FILES = /** @type {const} */ ({ csv: { extension: 'csv', type: 'text/csv;charset=utf-8' },
  json: { extension: 'json', type: 'application/json' } });

const line = $('export-status');
const stopButton = /** @type {HTMLButtonElement} */ ($('export-stop'));

$('export-list').addEventListener('click', () => exportList('csv'));
$('export-json').addEventListener('click', () => exportList('json'));
stopButton.addEventListener('click', () => state.exporting?.stop());

/** The URL of the last list downloaded: it goes when the next is made, once the browser has read it. @type {string | null} */
let downloadUrl = null;

/** What the line says now, kept for a switch of language. @type {((t: typeof state.t) => string) | null} */
let said = null;

/** @param {((t: typeof state.t) => string) | null} words */
function say(words) {
  said = words;
  line.textContent = words ? words(state.t) : '';
}

/** Words the line again in the page's language. */
export function wordExport() { say(said); }

/** The download's name: the one archive's, else the page's. @param {ArchiveView[]} views @param {'csv' | 'json'} format */
function fileName(views, format) {
  const base = views.length === 1 && views[0].info.folder ? views[0].info.folder : 'miruwav';
  return `${base}-list.${FILES[format].extension}`;
}

/** The rows of a view that the list takes: those shown, in entry order, as kva2wav lists them. @param {ArchiveView} view */
const rowsOf = (view) => Uint32Array.from(view.order).sort();

/** The next step's rows, from `at`: at most ROWS_PER_STEP, and BYTES_PER_STEP of entries past the first. @param {ArchiveView} view @param {Uint32Array} rows @param {number} at */
function stepEnd(view, rows, at) {
  let end = at + 1;
  let bytes = view.columns.size[rows[at]];
  while (end < rows.length && end - at < ROWS_PER_STEP && bytes + view.columns.size[rows[end]] <= BYTES_PER_STEP) {
    bytes += view.columns.size[rows[end]];
    ++end;
  }
  return end;
}

/** @param {ListRequest} request @returns {Promise<ListPiece>} */
const step = (request) => call(ToWorker.list, request);

/** Makes the list of the rows shown in `format`, and downloads it. @param {'csv' | 'json'} format */
async function exportList(format) {
  if (state.exporting || state.saving || state.opening) return;
  const views = [...state.batch.archives];
  if (!views.length) return;
  let stopped = false;
  state.exporting = { stop: () => { stopped = true; } };
  stopButton.hidden = false;
  updateButtons();
  const name = fileName(views, format);
  const rowsShown = views.map(rowsOf);
  const total = rowsShown.reduce((sum, rows) => sum + rows.length, 0);
  const changes = views.map((view) => sources.changesOf(view));
  let done = 0;
  let lastSaid = -Infinity;
  const progress = () => {
    const now = performance.now();
    if (now - lastSaid < SAY_EVERY_MS) return;
    lastSaid = now;
    const sofar = done;
    say((t) => t.exporting(sofar, total));
  };
  progress();
  /** @type {Uint8Array[]} */
  const pieces = format === 'csv' ? [BOM] : [];
  /** @type {Failure[]} */
  const unreadable = [];
  /** @type {Failure | null} */
  let failed = null;
  try {
    pieces.push((await step({ step: 'start', format, changes: changes.some(Boolean) })).bytes);
    for (const [n, view] of views.entries()) {
      if (stopped) break;
      const rows = rowsShown[n];
      const changed = changes[n];
      pieces.push((await step({ step: 'archive', archive: view.id })).bytes);
      for (let at = 0; at < rows.length && !stopped;) {
        const end = stepEnd(view, rows, at);
        const some = rows.slice(at, end);
        const piece = await step({ step: 'rows', archive: view.id, rows: some,
          changes: changed ? Uint8Array.from(some, (row) => changed[row]) : null });
        pieces.push(piece.bytes);
        for (const { index, reason } of piece.unreadable) unreadable.push({ file: `${view.info.archive}: ${view.names[index]}`, reason });
        done += end - at;
        at = end;
        progress();
      }
      if (stopped) break;
      // The removed rows of a comparison come here, as rows of its earlier archive.
      if (changed) {
        const { since, earlier, rows: gone } = sources.removedOf(view);
        pieces.push((await step(earlier ? { step: 'removed', since, earlier, rows: gone } : { step: 'removed', since })).bytes);
      }
      pieces.push((await step({ step: 'archiveEnd', archive: view.id })).bytes);
    }
    if (!stopped) pieces.push((await step({ step: 'end' })).bytes);
  } catch (error) {
    failed = failureOf(name, error);
  }
  state.exporting = null;
  stopButton.hidden = true;
  updateButtons();
  if (failed) {
    const why = failed;
    say((t) => t.exportFailed);
    showFailures([why]);
    return;
  }
  if (stopped) {
    say((t) => t.exportStopped);
    return;
  }
  if (downloadUrl) URL.revokeObjectURL(downloadUrl);
  downloadUrl = URL.createObjectURL(new Blob(/** @type {Uint8Array<ArrayBuffer>[]} */ (pieces),
    { type: FILES[format].type }));
  const link = document.createElement('a');
  link.href = downloadUrl;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  const count = unreadable.length;
  say((t) => t.exported(total, name, count));
  // An entry whose samples could not be read is listed as unreadable, as kva2wav lists it: why, below.
  if (count) showFailures(unreadable);
}
