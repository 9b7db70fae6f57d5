// @ts-check
// Every message that crosses between the page, the Worker that owns the module, and the service
// worker that streams a zip: their names, and what each carries. Each context imports this module,
// so a message is named in one place and its payload is described once.

// --- Page -> Worker. Each request but `stop` carries `re`, the number its answer repeats.
export const ToWorker = Object.freeze({
  /** Describes an archive. {@link OpenRequest} -> {@link Opened} */
  open: 'open',
  /** Chooses a folder's archives and their order. {@link FolderRequest} -> number[] (positions) */
  folder: 'folder',
  /** Closes every open archive. -> null */
  reset: 'reset',
  /** Which rows a save of every entry writes. {@link ArchiveRequest} -> Uint8Array (1 = written) */
  written: 'written',
  /** The WAV header and sample range of one entry. {@link PlayRequest} -> {@link Playback} | null */
  play: 'play',
  /** The writes of a save, for the zip. {@link JobsRequest} -> {@link PlannedJob}[] */
  plan: 'plan',
  /** Saves into a folder the user picked. {@link SaveRequest} -> {@link SaveResult}, with progress */
  save: 'save',
  /** Ends a save after the files under way. No answer. */
  stop: 'stop',
});

/**
 * @typedef {typeof ToWorker[keyof typeof ToWorker]} WorkerRequestType
 * @typedef {{type: WorkerRequestType, re?: number}} WorkerRequest
 * @typedef {{file: File}} OpenRequest
 * @typedef {{names: string}} FolderRequest names joined by '/', which no file name holds
 * @typedef {{archive: number}} ArchiveRequest
 * @typedef {{archive: number, index: number}} PlayRequest
 * @typedef {{archive: number, indices: string}} Job indices: "" for every entry
 * @typedef {{jobs: Job[]}} JobsRequest
 * @typedef {{jobs: Job[], dir: FileSystemDirectoryHandle}} SaveRequest
 *
 * @typedef {object} ArchiveInfo What the module found, as data.
 * @property {number} id the Worker's id of the archive
 * @property {number} handle 0 when the file is not an archive
 * @property {string} archive the file's name
 * @property {string} folder the folder its files go to ("" for the save's root)
 * @property {string | null} rejection why it is not an archive, as a kind
 * @property {string} reason the same, in kva2wav's words
 * @property {number} entryCount
 * @property {number} walked
 * @property {number} outside
 * @property {boolean} cut
 * @property {number} damaged
 *
 * @typedef {object} Columns One typed array a column, one element a row.
 * @property {Float64Array} index
 * @property {Uint8Array} kind position in the module's kind names
 * @property {Float64Array} channels NaN where the row has none
 * @property {Float64Array} rate
 * @property {Float64Array} bits
 * @property {Float64Array} duration
 * @property {Float64Array} size
 * @property {Uint8Array} flags 1: the entry has a file name
 *
 * @typedef {{info: ArchiveInfo, columns: Columns, names: string}} Opened names joined by '\n'
 * @typedef {{header: Uint8Array, offset: number, size: number}} Playback
 *
 * @typedef {object} PlannedWrites
 * @property {string[]} files
 * @property {Uint8Array} headers every file's header, one after the other
 * @property {Float64Array} offsets where each file's samples lie in the archive
 * @property {Float64Array} sizes
 *
 * @typedef {{archive: number, name: string, folder: string, writes: PlannedWrites, failed: string | null}} PlannedJob
 *
 * @typedef {{file: string, reason: string}} Failure
 * @typedef {{written: number, stopped: boolean, failures: Failure[], batchTotal?: number}} SaveResult
 *
 * @typedef {object} Progress
 * @property {string} name the archive being saved
 * @property {number} archiveDone
 * @property {number} archivePlanned
 * @property {number} batchDone
 * @property {number} batchTotal
 *
 * @typedef {object} WorkerAnswer Worker -> page.
 * @property {number} re
 * @property {unknown} [result]
 * @property {string} [error]
 * @property {Progress} [progress]
 * @property {number} [heap] the module's largest heap so far, in bytes
 */

// --- Page -> service worker, and its answers on the MessagePort the `zip` message hands over.
export const ToServiceWorker = Object.freeze({
  /** Registers a zip for the download at zip/<id>/<name>. {@link ZipRequest}, with a port */
  zip: 'zip',
  /** Keeps the service worker awake while a download streams. {@link ZipId} */
  ping: 'ping',
  /** Ends a zip after the file under way. {@link ZipId} */
  stop: 'stop',
});

export const FromServiceWorker = Object.freeze({
  /** The zip is registered; the page may ask for it. */
  ready: 'ready',
  /** {@link Progress} */
  progress: 'progress',
  /** {@link SaveResult}; sent once, last. */
  done: 'done',
  /** The download was not asked for within the zip's `fetchWithinMs`: the zip is dropped, with
   * the Files it held. Sent once, last, instead of `done`. */
  expired: 'expired',
});

/** How long a registered zip waits for its download to be asked for, unless its request says. */
export const ZIP_FETCH_WITHIN_MS = 30000;

/**
 * @typedef {PlannedJob & {file: File}} ZipJob
 * @typedef {object} ZipRequest
 * @property {typeof ToServiceWorker.zip} type
 * @property {string} id from crypto.randomUUID()
 * @property {string} name the download's file name
 * @property {ZipJob[]} jobs
 * @property {number} [fetchWithinMs] see {@link ZIP_FETCH_WITHIN_MS}
 * @typedef {{type: typeof ToServiceWorker.ping | typeof ToServiceWorker.stop, id: string}} ZipId
 * @typedef {ZipRequest | ZipId} ServiceWorkerRequest
 *
 * @typedef {{type: typeof FromServiceWorker.ready}
 *   | ({type: typeof FromServiceWorker.progress} & Progress)
 *   | ({type: typeof FromServiceWorker.done} & SaveResult)
 *   | {type: typeof FromServiceWorker.expired}} ServiceWorkerAnswer
 */
