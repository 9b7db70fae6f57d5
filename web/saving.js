// @ts-check
// What the two ways of saving share: the folder save, which the Worker writes, and the zip, which
// the service worker streams. Both take the same planned jobs, so a job's failure, a file's
// header and its path in the save, and how often progress is said, are decided here once.

/**
 * @import {Failure, FailureKind, PlannedJob, PlannedWrites, Progress} from './protocol.js'
 */

/** Progress is said at most this often, and always at an archive's start and end. */
export const PROGRESS_EVERY_MS = 100;

/**
 * Why a job writes less than planned, as the summary lists it; null when it writes all. A fault
 * travels as it is, for the page to word in its language.
 * @param {PlannedJob} job @returns {Failure | null}
 */
export function jobFailure(job) {
  if (job.fault) return { file: job.name, reason: '', fault: job.fault };
  if (job.failed) return { file: job.name, reason: job.failed, fault: null };
  return null;
}

/** The path of a job's file `n` in the save. @param {PlannedJob} job @param {number} n */
export const pathOf = (job, n) => (job.folder ? `${job.folder}/${job.writes.files[n]}` : job.writes.files[n]);

/** The header of file `n`, a view of the plan's bytes. @param {PlannedWrites} writes @param {number} n */
export const headerOf = (writes, n) => /** @type {Uint8Array<ArrayBuffer>} */ (
  writes.headers.subarray(n * writes.headerSize, (n + 1) * writes.headerSize));

/**
 * Says a save's progress through `post`, at most every PROGRESS_EVERY_MS unless forced.
 * @param {(progress: Progress) => void} post @param {number} batchTotal @param {number} bytesTotal
 * @returns {(job: PlannedJob, done: number, batchDone: number, force: boolean, bytesDone: number, finishing?: boolean) => void}
 */
export function progressReporter(post, batchTotal, bytesTotal) {
  let last = -Infinity;
  return (job, done, batchDone, force, bytesDone, finishing = false) => {
    const now = performance.now();
    if (!force && now - last < PROGRESS_EVERY_MS) return;
    last = now;
    post({ name: job.name, archiveDone: done, archivePlanned: job.writes.files.length, batchDone, batchTotal,
      bytesDone, bytesTotal, finishing });
  };
}

/** The files a save of these jobs writes in all. @param {PlannedJob[]} jobs */
export const filesIn = (jobs) => jobs.reduce((sum, job) => sum + job.writes.files.length, 0);

/** The bytes of file `n` of a plan: its header and its samples. @param {PlannedWrites} writes @param {number} n */
export const bytesOfFile = (writes, n) => writes.headerSize + writes.sizes[n];

/** The bytes of every file a save of these jobs writes. @param {PlannedJob[]} jobs */
export const bytesIn = (jobs) => jobs.reduce((sum, job) => {
  let bytes = 0;
  for (let n = 0; n < job.writes.files.length; ++n) bytes += bytesOfFile(job.writes, n);
  return sum + bytes;
}, 0);

/**
 * What a write's failure was, for the page to word: a full disk or quota (the browser's
 * QuotaExceededError, or the system's "no space" passed on), a refusal, a folder or file gone,
 * an archive no longer readable.
 * @param {unknown} error @returns {FailureKind}
 */
export function failureKindOf(error) {
  const name = error instanceof Error || error instanceof DOMException ? error.name : '';
  const message = error instanceof Error || error instanceof DOMException ? error.message : String(error);
  if (name === 'QuotaExceededError' || /no space|ENOSPC|disk is full|not enough space/i.test(message)) return 'full';
  if (name === 'NotAllowedError' || name === 'SecurityError') return 'denied';
  if (name === 'NotFoundError') return 'gone';
  if (name === 'NotReadableError') return 'unreadable';
  return 'other';
}
