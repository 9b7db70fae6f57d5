// @ts-check
// Saving: into a folder the user picks (the Worker writes it) where the browser can, else as one
// zip that the service worker streams (zip.js); the bars follow it, Stop ends it, and the summary
// says what came of it. One row's file is a plain download.
import { announceSave } from './announce.js';
import { call, failureOf, stopSave } from './worker_client.js';
import { SAVE_MEASURES, ToWorker } from './protocol.js';
import { waveOfRow } from './sound.js';
import { $, state } from './state.js';
import { clearRefusal, refuse, showActivity, showFailures, showSummary } from './summary.js';
import { resetBars, showProgress as showBars, updateButtons } from './toolbar.js';
import { startZip } from './zip.js';

/**
 * @import { Job, Progress, SaveResult } from './protocol.js'
 * @import { ArchiveView } from './views.js'
 */

$('save-all').addEventListener('click', () => save(false));
$('save-selected').addEventListener('click', () => save(true));
$('stop').addEventListener('click', () => state.saving?.stop());

// Leaving the page in the middle of a save ends it: the browser asks first.
window.addEventListener('beforeunload', (event) => {
  if (!state.saving) return;
  event.preventDefault();
  event.returnValue = '';
});

/** Whether the user is asked, and then allowed, to hear of a save that ends while the tab is hidden. */
function askToNotify() {
  if (typeof Notification === 'undefined' || Notification.permission !== 'default') return;
  Notification.requestPermission().catch(() => {});
}

/** Says how a save ended, if the tab is hidden and the user allowed it. @param {string} headline */
function notifyEnd(headline) {
  if (!document.hidden || typeof Notification === 'undefined' || Notification.permission !== 'granted') return;
  try {
    const note = new Notification(state.t.title, { body: headline, tag: 'miruwav-save' });
    note.addEventListener('click', () => { window.focus(); note.close(); });
  } catch {
    // Some browsers show notifications only from a service worker: the summary says it all the same.
  }
}

/** Told of the archives a save wrote whole (the overview, as page.js connects it). @type {(views: ArchiveView[]) => void} */
let savedWhole = () => {};
/** @param {{saved: (views: ArchiveView[]) => void}} to */
export function connectSave(to) { savedWhole = to.saved; }

/** The URL of the last one-row download. @type {string | null} */
let downloadUrl = null;

/**
 * Downloads one row's WAV under the name a save gives it.
 * @param {ArchiveView} view @param {number} row
 */
export async function saveOne(view, row) {
  const wave = await waveOfRow(view, row);
  if (wave === undefined) return;
  if (wave === null) {
    showFailures([{ file: view.names[row], reason: state.t.noFile }]);
    return;
  }
  // The browser reads the blob after the click returns: the last URL goes when the next is made.
  if (downloadUrl) URL.revokeObjectURL(downloadUrl);
  downloadUrl = URL.createObjectURL(wave.blob);
  const link = document.createElement('a');
  link.href = downloadUrl;
  link.download = wave.file;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
}

/** The rows each archive saves, by row (row n is entry n); null for all. @param {boolean} selectedOnly @returns {Job[]} */
function jobsOf(selectedOnly) {
  return state.batch.archives
    .filter((view) => !selectedOnly || view.selectedCount > 0)
    .map((view) => {
      if (!selectedOnly) return { archive: view.id, indices: null };
      const indices = new Uint32Array(view.selectedCount);
      let at = 0;
      for (let row = 0; row < view.selected.length; ++row) if (view.selected[row]) indices[at++] = row;
      return { archive: view.id, indices };
    });
}

// A save's phases on this thread (SAVE_MEASURES); the Worker measures its own.
const MEASURE = { save: SAVE_MEASURES.save, picker: SAVE_MEASURES.picker, summary: SAVE_MEASURES.summary };

/** @param {boolean} selectedOnly */
async function save(selectedOnly) {
  if (state.saving) { refuse(); return; }
  // The browser keeps every measure: a save's replace the last one's.
  for (const name of Object.values(MEASURE)) performance.clearMeasures(name);
  const clicked = performance.now();
  const jobs = jobsOf(selectedOnly);
  if (!jobs.length) return;
  const views = state.batch.archives.filter((view) => jobs.some((job) => job.archive === view.id));
  /** @type {() => Promise<SaveResult>} */
  let run;
  /** @type {{kind: 'folder' | 'zip', name: string} | null} */
  let into = null;
  if (typeof window.showDirectoryPicker === 'function') {
    let dir;
    const picking = performance.now();
    try {
      dir = await window.showDirectoryPicker({ id: 'miruwav', mode: 'readwrite' });
      performance.measure(MEASURE.picker, { start: picking });
    } catch (error) {
      if (/** @type {Error} */ (error).name === 'AbortError') return;
      finishSave(views, { written: 0, stopped: false, failures: [{ file: '', reason: /** @type {Error} */ (error).message }] });
      return;
    }
    if (state.saving) { refuse(); return; }
    into = { kind: 'folder', name: dir.name };
    const skipWhole = /** @type {HTMLInputElement} */ ($('skip-whole')).checked;
    askToNotify();
    run = () => call(ToWorker.save, { jobs, dir, skipWhole }, { progress: (progress) => showProgress(progress) });
    startSaving(stopSave);
  } else {
    /** @type {{stop: () => void, done: Promise<SaveResult>, name: string} | null} */
    let zip = null;
    let stopEarly = false;
    askToNotify();
    startSaving(() => { if (zip) zip.stop(); else stopEarly = true; });
    run = async () => {
      zip = await startZip(jobs, (progress) => showProgress(progress, true));
      into = { kind: 'zip', name: zip.name };
      if (stopEarly) zip.stop();
      return zip.done;
    };
  }
  /** @type {SaveResult} */
  let result;
  try {
    result = await run();
  } catch (error) {
    result = { written: 0, stopped: false, failures: [failureOf('', error)] };
  }
  const answered = performance.now();
  finishSave(views, result, into);
  performance.measure(MEASURE.summary, { start: answered });
  performance.measure(MEASURE.save, { start: clicked });
}

// The bars follow every file; a screen reader hears the save's start, quarters and end (announce.js).
/** @param {Progress} progress @param {boolean} [zip] a zip's, whose bars keep a step back for its last phase */
function showProgress(progress, zip = false) { showBars(progress, zip); announceSave(progress.batchDone, progress.batchTotal); }

/** @param {() => void} stop */
function startSaving(stop) {
  announceSave(0, 0);
  state.saving = { stop };
  showSummary(null);
  resetBars();
  updateButtons();
}

/**
 * @param {ArchiveView[]} views @param {SaveResult} result
 * @param {{kind: 'folder' | 'zip', name: string} | null} [into] where it went, once that was known
 */
function finishSave(views, result, into = null) {
  if (state.saving) announceSave(0, null);
  state.saving = null;
  showActivity(null);
  resetBars();
  clearRefusal();
  showSummary({
    written: result.written,
    stopped: result.stopped,
    cancelled: result.cancelled ?? false,
    damaged: views.filter((view) => view.info.damaged > 0).map((view) => view.info),
    failures: [...state.batch.failed, ...result.failures],
    folders: result.folders ?? [],
    peak: state.peakHeap,
    bytes: result.bytes ?? 0,
    full: result.full ?? false,
    skipped: result.skipped ?? 0,
    planned: result.planned,
    into,
  });
  updateButtons();
  notifyEnd($('summary').firstElementChild?.textContent ?? state.t.savedNotice(result.written));
  if (result.written > 0 && !result.stopped && !result.cancelled && !result.failures.length) savedWhole(views);
}
