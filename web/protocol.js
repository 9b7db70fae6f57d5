// @ts-check
// Every message that crosses between the page, the Worker that owns the module, and the service
// worker that streams a zip: their names, and what each carries. Each context imports this module,
// so a message is named in one place and its payload is described once.

// The build this file is part of, the name of the service worker's cache without its prefix:
// filled in when the site is built (scripts/stamp_sw.py). Every request to the Worker, every zip
// asked of the service worker and every answer carries it, since after an update an old tab's page
// and Worker meet a new service worker (or, while the files change under a loading page, a page and
// a Worker of two builds meet): a request of another build is answered with `updated`, never
// ignored.
export const BUILD = 'unbuilt';

// --- Page -> Worker. Each request carries `build`, and each but `stop` `re`, the number its
// answer repeats. Once its script has run, the Worker says which build it is: an answer of `re` 0.
export const ToWorker = Object.freeze({
  /** What the module counts in and is bounded by, asked once. -> {@link Constants} */
  constants: 'constants',
  /** Describes an archive. {@link OpenRequest} -> {@link Opened} */
  open: 'open',
  /** Chooses a folder's archives and their order. {@link FolderRequest} -> number[] (positions) */
  folder: 'folder',
  /** Closes every open archive. -> null */
  reset: 'reset',
  /** Which rows a save of every entry writes. {@link ArchiveRequest} -> Uint8Array (1 = written) */
  written: 'written',
  /** The WAV header, sample range and file name of one entry. {@link PlayRequest} -> {@link Playback} | null */
  play: 'play',
  /** The peaks of one entry's waveform, from the core. {@link PeaksRequest} -> {@link Peaks} */
  peaks: 'peaks',
  /** Ranks a column of an open archive for a sort, from the rows the Worker holds. {@link RankRequest} -> {@link Ranks} */
  rank: 'rank',
  /** Plans a zip and hands its jobs, with the archives' Files, to the service worker on the
   * request's port (a {@link ZipHandOver}). {@link ZipStart} -> {@link ZipStarted} */
  zip: 'zip',
  /** Saves into a folder the user picked. {@link SaveRequest} -> {@link SaveResult}, with progress */
  save: 'save',
  /** Ends a save after the files under way. No answer. */
  stop: 'stop',
  /** One step of a list for programs of the rows shown, in kva2wav --list --format's bytes (the
   * page drives the steps, and stops between them). {@link ListRequest} -> {@link ListPiece} */
  list: 'list',
  /** Which earlier file is the earlier version of each open archive, by name. {@link EarlierRequest} -> (number | null)[] */
  earlier: 'earlier',
  /** Compares an open archive with its earlier version. {@link CompareRequest} -> {@link Compared} */
  compare: 'compare',
});

/**
 * What each request to the Worker carries and what it answers, by its type: `call` (the page's)
 * and the Worker's handlers are both typed by this map, so a field named otherwise on either side
 * fails the type check.
 * @typedef {object} WorkerCalls
 * @property {{request: NoPayload, answer: Constants}} constants
 * @property {{request: OpenRequest, answer: Opened}} open
 * @property {{request: FolderRequest, answer: number[]}} folder the positions of the archives, in opening order
 * @property {{request: NoPayload, answer: null}} reset
 * @property {{request: ArchiveRequest, answer: Uint8Array}} written 1 for a row written
 * @property {{request: PlayRequest, answer: Playback | null}} play
 * @property {{request: PeaksRequest, answer: Peaks}} peaks
 * @property {{request: RankRequest, answer: Ranks}} rank
 * @property {{request: ZipStart, answer: ZipStarted}} zip
 * @property {{request: SaveRequest, answer: SaveResult}} save with {@link Progress} on the way
 * @property {{request: ListRequest, answer: ListPiece}} list
 * @property {{request: EarlierRequest, answer: (number | null)[]}} earlier for each archive, the position of its
 *   earlier version among the names, null for none
 * @property {{request: CompareRequest, answer: Compared}} compare
 * @typedef {keyof WorkerCalls} WorkerCallType
 * @typedef {Record<string, never>} NoPayload
 * @typedef {{[T in WorkerCallType]: WorkerCalls[T]['request'] & {type: T, build: string, re: number}}[WorkerCallType]
 *   | {type: typeof ToWorker.stop, build: string, re?: undefined}} WorkerMessage a request as it travels
 */
/**
 * What a handler of the Worker gives for a request: its answer, and the buffers that move with it.
 * @template T
 * @typedef {{result: T, transfer?: Transferable[]}} Reply
 */
/**
 * The Worker's handler of each request, typed by the map: what it reads of the request and what
 * it answers are checked against what the page sends and expects.
 * @typedef {{[T in WorkerCallType]: (request: WorkerCalls[T]['request'], post: (progress: Progress) => void) =>
 *   Reply<WorkerCalls[T]['answer']> | Promise<Reply<WorkerCalls[T]['answer']>>}} WorkerHandlers
 */
/**
 * @typedef {{file: File}} OpenRequest
 * @typedef {{archives: number[], names: string[], folder: boolean}} EarlierRequest archives: open archives (the
 *   Worker's ids); names: the earlier files'; folder: they are a folder's (else they are one archive)
 * @typedef {{archive: number, earlier: File | null}} CompareRequest earlier: its earlier version; null when it
 *   has none, and every file is new
 *
 * @typedef {'new' | 'changed' | 'same'} Change a file's, against the earlier version: not there, its digest
 *   (XXH3-64 of the WAV file's bytes) differs, or the same
 * @typedef {object} RemovedEntry An entry of the earlier version whose file the archive no longer writes: the
 *   fields of kva2wav's list row of it (its folder is the archive's)
 * @property {number} index in the earlier version
 * @property {string} name its own name, as kva2wav's lists give it (decoded, control characters and all)
 * @property {string} file
 * @property {number} kind position in the constants' kinds
 * @property {number} channels
 * @property {number} rate
 * @property {number} bits
 * @property {string | null} duration as kva2wav prints it
 * @property {number} size
 * @property {string} digest
 * @typedef {import('./miruwav.js').ModuleCompareProblem} CompareProblem
 * @typedef {object} Compared An archive against its earlier version.
 * @property {boolean} matched it has one (else every file is new)
 * @property {Uint8Array} changes per row, a position in `changeNames`: the change of the file the row writes,
 *   0 for a row that writes none (an earlier entry of its file, or no sound)
 * @property {string[]} changeNames "" and the {@link Change}s ("removed" last)
 * @property {{new: number, changed: number, same: number, removed: number}} counts of the files
 * @property {RemovedEntry[]} removed
 * @property {CompareProblem | null} problem the comparison could not be made (then nothing else is set)
 * @typedef {{names: string[]}} FolderRequest the names of the files directly inside the folder
 * @typedef {{archive: number}} ArchiveRequest
 * @typedef {{archive: number, index: number}} PlayRequest index: the entry's row
 * @typedef {{archive: number, index: number, columns: number}} PeaksRequest index: the entry's row;
 *   columns: how many the waveform has (1 to the constants' mostColumns)
 * @typedef {{archive: number, indices: Uint32Array | null}} Job indices: rows; null for every entry
 * @typedef {{jobs: Job[], port: MessagePort}} ZipStart port: the one the page hands the service worker
 *   with the zip's request, moved to the Worker with the request
 * @typedef {{jobs: Job[], dir: FileSystemDirectoryHandle, skipWhole?: boolean}} SaveRequest skipWhole: a file already
 *   in the folder at the size it would be written is left as it is (a save stopped by a full disk is finished so)
 *
 * @typedef {'tsv' | 'csv' | 'json'} ListFormat
 * @typedef {{step: 'start', format: ListFormat, changes: boolean}
 *   | {step: 'archive', archive: number}
 *   | {step: 'rows', archive: number, rows: Uint32Array, changes: Uint8Array | null}
 *   | {step: 'removed', since: string | null, earlier?: File, rows?: Uint32Array}
 *   | {step: 'archiveEnd', archive: number}
 *   | {step: 'end'}} ListRequest the steps of a list, in order: start (changes: a change column);
 *   then for each archive (the page's id), its start, its rows (entries, in index order; each row's
 *   change, 0 none, 1 new, 2 changed, 3 same, 4 removed), with changes the removed rows (`since`: the
 *   earlier archive's name; `earlier`: its file, whose entries `rows` are listed as removed), its end;
 *   then the end
 * @typedef {{bytes: Uint8Array, unreadable: {index: number, reason: string}[]}} ListPiece the list's
 *   next bytes (UTF-8), and the rows of the step that could not be read for their digest (listed as
 *   unreadable)
 *
 * @typedef {import('./miruwav.js').ModuleConstants} Constants the module's, given to the page once:
 *   the kind names (Columns.kind counts in them), the rejections, the limits of what the open
 *   archives may hold together, the most columns of a waveform
 * @typedef {import('./miruwav.js').Rejection} Rejection
 *
 * @typedef {object} ArchiveInfo What the module found, as data.
 * @property {number} id the Worker's id of the archive, by which the page knows it
 * @property {string} archive the file's name
 * @property {string} folder the folder its files go to ("" for the save's root)
 * @property {Rejection | null} rejection why it is not an archive (null: it is one, and open)
 * @property {string} reason the same, in kva2wav's words
 * @property {number} entryCount
 * @property {number} walked
 * @property {number} outside
 * @property {boolean} cut
 * @property {number} damaged
 * @property {{entries: number, indexBytes: number, alone: boolean}} holds what this archive holds by itself;
 *   alone: refused for the limits, which it passes with nothing else open
 *
 * @typedef {object} Columns One typed array a column, one element a row; row n is entry n.
 * @property {Uint8Array} kind position in the constants' kinds
 * @property {Float64Array} channels NaN where the row has none
 * @property {Float64Array} rate
 * @property {Float64Array} bits
 * @property {Float64Array} size
 * @property {Uint8Array} playable 1: the entry gives a file (a sound with a file name)
 *
 * @typedef {object} Opened
 * @property {ArchiveInfo} info
 * @property {Columns} columns
 * @property {string} names the name each row shows, joined by '\n' (which the module never lets a name hold)
 * @property {string} ownNames each entry's own name in the archive where the row shows its file's
 *   name instead, "" where the row shows its own, joined by '\n'
 * @property {string} durations each row's duration as kva2wav prints it, "" for none, joined by '\n'
 * @typedef {{header: Uint8Array, offset: number, size: number, file: string}} Playback file: the name a
 *   save gives the WAV
 *
 * @typedef {object} Peaks The waveform of a sound, as the core reads its samples.
 * @property {boolean} readable the entry is a sound of PCM the core reads (8, 16, 24 or 32 bits)
 * @property {number} columns as asked, 0 when not readable
 * @property {number | null} duration seconds, as the Duration column counts them
 * @property {Float32Array} peaks per column its least then its greatest value, -1..1, over all
 *   channels; empty when not readable
 * @property {number | null} [loudness] the RMS level of all its samples in dB of full scale, measured
 *   as the peaks are read; null (or absent) for silence, or when not readable or not read
 * @property {string | null} failed why the samples could not be read (then `peaks` is not drawn)
 *
 * @typedef {'name' | 'duration' | 'channels' | 'rate' | 'bits' | 'size'} RankedColumn a column the Worker
 *   ranks: names compare as text (code unit by code unit), the others as numbers, a row without one last
 * @typedef {{archive: number, column: RankedColumn}} RankRequest
 * @typedef {object} Ranks
 * @property {Uint32Array} ranks each row's place among the distinct values, the least 0; equal
 *   values share one; a row without a value has `distinct`
 * @property {number} distinct how many distinct values the rows have
 *
 * @typedef {object} PlannedWrites
 * @property {string[]} files
 * @property {string[]} [keys] each file's name key (the module's): in the Worker, for a save into
 *   a folder; a zip's plan goes without them
 * @property {Uint8Array} headers every file's header, one after the other
 * @property {number} headerSize the bytes of each header in `headers`, as the module's plan says
 * @property {Float64Array} offsets where each file's samples lie in the archive
 * @property {Float64Array} sizes
 *
 * @typedef {object} PlannedJob
 * @property {number} archive
 * @property {string} name the archive's file name
 * @property {string} folder the folder its files go to, claimed as it opened (convert::BatchFolders)
 * @property {string} plainFolder the folder it would go to alone
 * @property {PlannedWrites} writes
 * @property {string | null} failed why it writes less than planned, in English
 * @property {Fault | null} fault the module failed on it
 *
 * @typedef {object} Fault The module trapped; the Worker started a fresh one and opened the archives again.
 * @property {'open' | 'folder' | 'list' | 'play' | 'save' | 'zip' | 'compare'} during what it was doing
 * @property {string} name the archive it was busy with ("" for a folder's names)
 * @property {string[]} lost the archives that could not be opened again, to be opened by the user
 *
 * @typedef {{id: number, archive: string, folder: string, plain: string}} MovedFolder an archive (the
 *   Worker's id, and its name) saved into another folder than its plain one, since an archive opened
 *   before it holds that
 * @typedef {{name: string, folders: MovedFolder[]}} ZipStarted name: the download's file name
 *
 * @typedef {{file: string, reason: string, fault?: Fault | null, unusable?: Unusable | null, kind?: FailureKind}} Failure
 *   kind: of a file that could not be written, what the page words it by (the reason is the browser's)
 * @typedef {'full' | 'denied' | 'gone' | 'unreadable' | 'other'} FailureKind the disk or the quota is full; the
 *   browser refused the write; the folder or the file went away; the archive could not be read; anything else
 * @typedef {object} SaveResult
 * @property {number} written the files saved (of a zip, only once the whole download was given to the browser)
 * @property {boolean} stopped
 * @property {boolean} [cancelled] the browser cancelled the zip's download: nothing was saved
 * @property {number[]} [reached] of a zip, the archives of which a file was written
 * @property {Failure[]} failures
 * @property {MovedFolder[]} [folders] of the archives of which a file was written
 * @property {number} [bytes] the bytes of the files saved (of a zip, its files' bytes, once the download has them all)
 * @property {boolean} [full] the disk or the quota filled up: the save stopped there
 * @property {number} [skipped] files already in the folder whole, left as they were
 * @property {number} [planned] the files the save was to write
 *
 * @typedef {object} Progress
 * @property {string} name the archive being saved
 * @property {number} archiveDone
 * @property {number} archivePlanned
 * @property {number} batchDone
 * @property {number} batchTotal
 * @property {number} bytesDone the bytes of the files written so far (of a zip, given to the stream)
 * @property {number} bytesTotal the bytes of every file the save writes
 * @property {boolean} [finishing] of a zip: every file is in the stream; the download still takes its last bytes
 *
 * @typedef {'module' | 'updated' | 'worker'} Unusable why the converter cannot answer until the page is
 *   reloaded: its module could not be started (again); the other side is of another build; the
 *   Worker could not be loaded at all
 *
 * @typedef {object} WorkerAnswer Worker -> page.
 * @property {number} re 0 for the Worker's word that it has loaded
 * @property {string} build the Worker's {@link BUILD}
 * @property {unknown} [result]
 * @property {string} [error] in English
 * @property {Fault} [fault] with `error`: the module failed and was restarted
 * @property {Unusable} [unusable] with `error`: no answer can come until the page is reloaded
 * @property {Progress} [progress]
 * @property {number} [heap] the module's largest heap so far, in bytes
 */

// --- Module <-> Worker: the C API of module/module.h. Every text and list argument is written into
// memory from the module's _malloc (never through ccall, which puts them on the module's stack);
// every answer is JSON at the pointer returned, with bytes beside it for a plan, freed by mw_free.
// The exports and each JSON answer are declared in miruwav.d.ts (MiruWavModule, ModuleConstants,
// ModuleOpened, ModulePlan, ModulePeaks), which web/worker/binding.js reads them by.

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
  /** The request is of another build than this service worker's: nothing is registered. Sent once,
   * instead of `ready`. */
  updated: 'updated',
});

/** How long a registered zip waits for its download to be asked for, unless its request says. */
export const ZIP_FETCH_WITHIN_MS = 30000;

/** The path, relative to the site, at which the service worker serves zip `id` as `name`. @param {string} id @param {string} name */
export const zipPath = (id, name) => `zip/${id}/${encodeURIComponent(name)}`;

/** The id of the zip that a path relative to the site asks for, or null. @param {string} path */
export const zipIdOf = (path) => /^zip\/([^/]+)\//.exec(path)?.[1] ?? null;

// --- What every context says alike.

/** An error as the text a {@link Failure}'s reason carries. @param {unknown} error */
export const reasonOf = (error) => (error instanceof Error ? error.message : String(error));

/**
 * The names of a save's phases, as the browser's performance tools (and bench/web.mjs) show them:
 * the page measures the whole save, the folder picker and the summary; the Worker the plan, the
 * folder with its names' keys, and the files.
 */
export const SAVE_MEASURES = Object.freeze({ save: 'save', picker: 'save: folder picker', plan: 'save: plan',
  folder: 'save: folder and names', files: 'save: files', summary: 'save: summary' });

/**
 * @typedef {PlannedJob & {file: File | null}} ZipJob file: the archive's, null once it is no longer
 *   open (the job then writes nothing)
 * @typedef {{name: string, jobs: ZipJob[]}} ZipHandOver Worker -> service worker, on the zip
 *   request's second port: what the zip holds
 * @typedef {{type: 'crcs', job: number, from: number, crcs: Uint32Array}} ZipCrcs Worker -> service
 *   worker, on the same port after the hand-over: the CRC-32 of job `job`'s files from file `from`
 *   on; the service worker answers anything once the zip has ended, for the Worker to stop
 * @typedef {object} ZipRequest With a port for the answers, and a second one on which the Worker
 *   hands over the zip's name and jobs; without that port, they come with the request.
 * @property {typeof ToServiceWorker.zip} type
 * @property {string} build the page's {@link BUILD}
 * @property {string} id from crypto.randomUUID()
 * @property {string} [name] the download's file name
 * @property {ZipJob[]} [jobs]
 * @property {number} [fetchWithinMs] see {@link ZIP_FETCH_WITHIN_MS}
 * @typedef {{type: typeof ToServiceWorker.ping | typeof ToServiceWorker.stop, id: string}} ZipId
 * @typedef {ZipRequest | ZipId} ServiceWorkerRequest
 *
 * @typedef {{type: typeof FromServiceWorker.ready}
 *   | ({type: typeof FromServiceWorker.progress} & Progress)
 *   | ({type: typeof FromServiceWorker.done} & SaveResult)
 *   | {type: typeof FromServiceWorker.expired}
 *   | {type: typeof FromServiceWorker.updated}} ServiceWorkerReply
 * @typedef {ServiceWorkerReply & {build: string}} ServiceWorkerAnswer as it travels: with the
 *   service worker's {@link BUILD}
 */
