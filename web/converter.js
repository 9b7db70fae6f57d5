// @ts-check
// The Worker that owns the conversion module, as calls that answer once and may report progress
// on the way. A call the module failed on rejects with a WorkerError that carries the fault, or
// why no call can be answered until the page is reloaded, for the page to word. Every call is
// answered: when the Worker cannot load, or is of another build, at once.
import { BUILD, ToWorker } from './protocol.js';
import { state } from './state.js';

/**
 * @typedef {import('./protocol.js').WorkerAnswer} WorkerAnswer
 * @typedef {import('./protocol.js').Unusable} Unusable
 */

export class WorkerError extends Error {
  /**
   * @param {string} message @param {import('./protocol.js').Fault | null} fault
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
  return { file, reason: error instanceof Error ? error.message : String(error), fault, unusable };
}

const worker = new Worker('worker.js', { type: 'module' });
/** @type {Map<number, {resolve: (value: any) => void, reject: (error: Error) => void, progress?: (p: any) => void}>} */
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
 * @param {import('./protocol.js').WorkerRequestType} type
 * @param {object} [data]
 * @param {{transfer?: Transferable[], progress?: (p: import('./protocol.js').Progress) => void}} [options]
 * @returns {Promise<any>}
 */
export function call(type, data = {}, { transfer = [], progress } = {}) {
  if (unusable) return Promise.reject(unusableError(unusable));
  const re = nextCall++;
  return new Promise((resolve, reject) => {
    calls.set(re, { resolve, reject, progress });
    worker.postMessage({ ...data, type, build: BUILD, re }, transfer);
  });
}

/** Asks the save under way to end after the files it is writing. */
export function stopSave() { worker.postMessage({ type: ToWorker.stop, build: BUILD }); }
