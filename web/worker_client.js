// @ts-check
// The page's client of the Worker that owns the conversion module: calls that answer once and
// may report progress on the way. A call the module failed on rejects with a WorkerError that carries the fault, or
// why no call can be answered until the page is reloaded, for the page to word. Every call is
// answered: when the Worker cannot load, or is of another build, at once.
import { BUILD, ToWorker, reasonOf } from './protocol.js';
import { state } from './state.js';

/** @import {Fault, Progress, Unusable, WorkerAnswer, WorkerCalls, WorkerCallType} from './protocol.js' */

export class WorkerError extends Error {
  /**
   * @param {string} message @param {Fault | null} fault
   * @param {Unusable | null} [unusable]
   */
  constructor(message, fault, unusable = null) {
    super(message);
    this.fault = fault;
    this.unusable = unusable;
  }
}

/** The failure of a call, as the summary lists it. @param {string} file @param {unknown} error */
export function failureOf(file, error) {
  const fault = error instanceof WorkerError ? error.fault : null;
  const unusable = error instanceof WorkerError ? error.unusable : null;
  return { file, reason: reasonOf(error), fault, unusable };
}

const worker = new Worker('worker.js', { type: 'module' });
/** @type {Map<number, {resolve: (value: unknown) => void, reject: (error: Error) => void, progress?: (p: Progress) => void}>} */
const calls = new Map();
let nextCall = 1;
/** Set for good once no call can be answered: each call then fails at once with it. @type {Unusable | null} */
let unusable = null;

/** @param {Unusable} why */
const unusableError = (why) => new WorkerError(why === 'updated' ? 'this page was updated: reload it'
  : 'the converter could not be loaded: reload the page', null, why);

/** @param {Unusable} why */
function giveUp(why) {
  unusable ??= why;
  for (const pending of calls.values()) pending.reject(unusableError(unusable));
  calls.clear();
}

worker.onmessage = (/** @type {MessageEvent<WorkerAnswer>} */ { data }) => {
  // A Worker of another build (its files changed while this page loaded) answers nothing rightly.
  if (data.build !== BUILD) { giveUp('updated'); return; }
  const pending = calls.get(data.re);
  if (!pending) return;
  if (data.progress) { pending.progress?.(data.progress); return; }
  calls.delete(data.re);
  if (data.heap) state.peakHeap = Math.max(state.peakHeap, data.heap);
  if (data.error !== undefined) pending.reject(new WorkerError(data.error, data.fault ?? null, data.unusable ?? null));
  else pending.resolve(data.result);
};
// Its script or the module's could not be loaded (the browser's words for it are not the page's),
// or it failed past every answer.
worker.onerror = (/** @type {ErrorEvent} */ event) => {
  event.preventDefault();
  giveUp('worker');
};

/**
 * Asks the Worker for `type` with its payload, as the protocol's map declares both.
 * @template {WorkerCallType} T
 * @param {T} type
 * @param {WorkerCalls[T]['request']} data
 * @param {{transfer?: Transferable[], progress?: (p: Progress) => void}} [options]
 * @returns {Promise<WorkerCalls[T]['answer']>}
 */
export function call(type, data, { transfer = [], progress } = {}) {
  if (unusable) return Promise.reject(unusableError(unusable));
  const re = nextCall++;
  return new Promise((resolve, reject) => {
    // The Worker answers `type` with its answer (worker.js types its handlers by the same map).
    const settle = /** @type {(value: unknown) => void} */ (resolve);
    calls.set(re, { resolve: settle, reject, progress });
    worker.postMessage({ ...data, type, build: BUILD, re }, transfer);
  });
}

/** Asks the save under way to end after the files it is writing. */
export function stopSave() { worker.postMessage({ type: ToWorker.stop, build: BUILD }); }
