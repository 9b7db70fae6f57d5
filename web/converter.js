// @ts-check
// The Worker that owns the conversion module, as calls that answer once and may report progress
// on the way. A call the module failed on rejects with a WorkerError that carries the fault, for
// the page to word.
import { ToWorker } from './protocol.js';
import { state } from './state.js';

/** @typedef {import('./protocol.js').WorkerAnswer} WorkerAnswer */

export class WorkerError extends Error {
  /** @param {string} message @param {import('./protocol.js').Fault | null} fault */
  constructor(message, fault) {
    super(message);
    this.fault = fault;
  }
}

/** The failure of a call, as the summary lists it. @param {string} file @param {unknown} error */
export function failureOf(file, error) {
  const fault = error instanceof WorkerError ? error.fault : null;
  return { file, reason: error instanceof Error ? error.message : String(error), fault };
}

const worker = new Worker('worker.js', { type: 'module' });
/** @type {Map<number, {resolve: (value: any) => void, reject: (error: Error) => void, progress?: (p: any) => void}>} */
const calls = new Map();
let nextCall = 1;

worker.onmessage = (/** @type {MessageEvent<WorkerAnswer>} */ { data }) => {
  const pending = calls.get(data.re);
  if (!pending) return;
  if (data.progress) { pending.progress?.(data.progress); return; }
  calls.delete(data.re);
  if (data.heap) state.peakHeap = Math.max(state.peakHeap, data.heap);
  if (data.error !== undefined) pending.reject(new WorkerError(data.error, data.fault ?? null));
  else pending.resolve(data.result);
};
worker.onerror = (/** @type {ErrorEvent} */ event) => {
  event.preventDefault();
  const reason = event.message || 'the converter could not be loaded';
  for (const pending of calls.values()) pending.reject(new Error(reason));
  calls.clear();
};

/**
 * @param {import('./protocol.js').WorkerRequestType} type
 * @param {object} [data]
 * @param {{transfer?: Transferable[], progress?: (p: import('./protocol.js').Progress) => void}} [options]
 * @returns {Promise<any>}
 */
export function call(type, data = {}, { transfer = [], progress } = {}) {
  const re = nextCall++;
  return new Promise((resolve, reject) => {
    calls.set(re, { resolve, reject, progress });
    worker.postMessage({ ...data, type, re }, transfer);
  });
}

/** Asks the save under way to end after the files it is writing. */
export function stopSave() { worker.postMessage({ type: ToWorker.stop }); }
