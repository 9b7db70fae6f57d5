// @ts-check
// The module Worker that owns the conversion module, and its message API. The page asks it to
// open archives, to plan a play or a save, for the peaks of a waveform, to save into a folder and
// to stop, and to rank a column's values for a sort; it answers with plain data and transferred
// buffers. Its rooms: worker/binding.js, the module and the archives open in it;
// worker/folder_writer.js, the save into a folder; worker/ranking.js, the sort's ranks;
// worker/zip_crcs.js, the CRCs of a zip's files. A trap of
// the module never leaves the page without one: a fresh module, instantiated from the one compiled
// at the first start, opens the archives again. Every request is answered, when no module can be
// started too, and so is a request of another build. This file stays at the site's root: the
// Worker takes its policy (which lets it compile WebAssembly) from this script's response.
import { BUILD, ToWorker, reasonOf } from './protocol.js';
import { Trapped, compare, constantsOf, earlierOf, fileOf, folderOrder, heapPeak, movedFolders, open, peaks, planJobs, playback, recover, reset,
  started, whyNotStarted, written } from './worker/binding.js';
import { requestStop, saveToFolder } from './worker/folder_writer.js';
import { rank } from './worker/ranking.js';
import { listStep } from './worker/binding.js';
import { sendCrcs } from './worker/zip_crcs.js';

/**
 * @import {Fault, Progress, Reply, WorkerAnswer, WorkerCalls, WorkerCallType, WorkerHandlers, WorkerMessage,
 *   ZipHandOver, ZipStart, ZipStarted} from './protocol.js'
 */

/**
 * Plans a zip and hands the service worker its jobs with the archives' Files, which this Worker
 * holds: the page only starts the download.
 * @param {ZipStart} request @returns {Promise<Reply<ZipStarted>>}
 */
async function startZip({ jobs, port }) {
  // A zip takes every name as it is: the plan's name keys stay here.
  const planned = (await planJobs(jobs, 'zip')).map((job) => ({ ...job, writes: { ...job.writes, keys: undefined } }));
  const single = planned.length === 1 && planned[0].folder;
  const name = single ? `${planned[0].folder}.zip` : 'MiruWav.zip';
  /** @type {ZipHandOver} */
  const handOver = { name, jobs: planned.map((job) => ({ ...job, file: fileOf(job.archive) })) };
  // The files' CRCs are worked out here, from copies of the plan's places and headers.
  const kept = handOver.jobs.map((job) => ({ ...job, writes: { ...job.writes, headers: job.writes.headers.slice(),
    offsets: job.writes.offsets.slice(), sizes: job.writes.sizes.slice() } }));
  port.postMessage(handOver, planned.flatMap(({ writes }) => [writes.headers.buffer, writes.offsets.buffer, writes.sizes.buffer]));
  sendCrcs(port, kept);
  return { result: { name, folders: movedFolders(planned) } };
}

/** @type {WorkerHandlers} */
const handlers = {
  [ToWorker.constants]: constantsOf,
  [ToWorker.open]: ({ file }) => open(file),
  [ToWorker.folder]: ({ names }) => ({ result: folderOrder(names) }),
  [ToWorker.reset]: reset,
  [ToWorker.written]: ({ archive }) => written(archive),
  [ToWorker.play]: ({ archive, index }) => playback(archive, index),
  [ToWorker.peaks]: ({ archive, index, columns }) => peaks(archive, index, columns),
  [ToWorker.rank]: rank,
  [ToWorker.zip]: startZip,
  [ToWorker.save]: saveToFolder,
  [ToWorker.list]: listStep,
  [ToWorker.earlier]: ({ archives, names, folder }) => ({ result: earlierOf(archives, names, folder) }),
  [ToWorker.compare]: ({ archive, earlier }) => compare(archive, earlier),
};

/**
 * @template {WorkerCallType} T
 * @param {T} type @param {WorkerCalls[T]['request']} request @param {(progress: Progress) => void} post
 */
const handle = (type, request, post) => handlers[type](request, post);

/** @param {WorkerAnswer} message @param {Transferable[]} [transfer] */
const reply = (message, transfer = []) => self.postMessage(message, { transfer });

self.onmessage = async (/** @type {MessageEvent<WorkerMessage>} */ { data }) => {
  // The page words `unusable` and a fault in its language; `error` is the same in English.
  if (data.build !== BUILD) {
    if (data.re !== undefined) reply({ re: data.re, build: BUILD, error: 'this page was updated: reload it', unusable: 'updated' });
    return;
  }
  if (data.type === ToWorker.stop) { requestStop(); return; }
  const post = (/** @type {Progress} */ progress) => reply({ re: data.re, build: BUILD, progress });
  try {
    if (!(await started())) throw new Error(whyNotStarted());
    const { result, transfer = [] } = await handle(data.type, data, post);
    reply({ re: data.re, build: BUILD, result, heap: heapPeak() }, transfer);
  } catch (error) {
    /** @type {Fault | undefined} */
    let fault;
    try {
      if (error instanceof Trapped) fault = await recover(error);
    } catch {
      // No module could be started again: `started` says so.
    }
    if (!(await started())) {
      reply({ re: data.re, build: BUILD, error: `the converter could not be started: ${whyNotStarted()}`,
        unusable: 'module', heap: heapPeak() });
      return;
    }
    const reason = fault ? `the converter failed while busy with ${fault.name} and was restarted` : reasonOf(error);
    reply({ re: data.re, build: BUILD, error: reason, fault, heap: heapPeak() });
  }
};

reply({ re: 0, build: BUILD });
