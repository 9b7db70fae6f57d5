// @ts-check
// The Worker's binding to the conversion module: it starts the module, calls into it, reads its
// JSON answers, and after a trap starts a fresh one that opens the archives again. Every rule
// (recognition, kinds, names and their keys, folders, headers, durations, which entries a save
// writes) comes from the module; this file moves bytes. No argument reaches the module's stack:
// texts and lists are written into memory from its malloc. What the module is doing is passed
// with each call, and a trap leaves as a Trapped that carries it, for the words of the fault.
import createMiruWav from '../miruwav.js';
import { reasonOf } from '../protocol.js';

/**
 * @import {ArchiveInfo, Constants, Fault, Job, ListPiece, ListRequest, MovedFolder, Opened, Peaks, PlannedJob, PlannedWrites,
 *   Playback, RankedColumn, Reply} from '../protocol.js'
 * @import {MiruWavModule, ModuleConstants, ModuleList, ModuleOpened, ModulePeaks, ModulePlan} from '../miruwav.js'
 * @import {Compared} from '../protocol.js'
 * @import {ModuleCompared} from '../miruwav.js'
 */
/**
 * @typedef {{during: Fault['during'], name: string}} Doing what the module is asked to do, and
 *   the archive it is busy with ("" for none)
 * @typedef {object} OpenArchive
 * @property {File} file
 * @property {number} handle the module's, which never leaves the Worker: a restart gives another
 * @property {string} mount
 * @property {ArchiveInfo} info
 * @property {string} folder the one it claimed as it opened, which every save of it writes into
 * @property {Uint8Array} written 1 for each row a save of every entry writes, as the module said at open
 * @property {Record<RankedColumn, string[] | Float64Array>} rows what the table's sort ranks, kept
 *   here rather than sent back by the page
 * @typedef {'_mw_folder_order' | '_mw_name_keys' | '_mw_batch_folders'} NamesCall
 */

/**
 * The Emscripten module; null (as the type does not say) only while none is started, when no
 * call reaches it.
 */
let module = /** @type {MiruWavModule} */ (/** @type {unknown} */ (null));
/** What the module counts in and is bounded by: read once, at the first start. @type {Constants | null} */
let constants = null;
let peakHeap = 0;
/** @type {Map<number, OpenArchive>} by the page's id */
const archives = new Map();
let nextId = 1;
/**
 * The archives that claimed a folder since the last reset, in the order they opened, and the
 * module that holds those claims: a fresh module after a fault is given them again before it
 * claims another, so that no folder held is given twice.
 * @type {string[]}
 */
let claims = [];
/** @type {MiruWavModule | null} */
let claimsHeldBy = null;

// Compiled once, at the first start, and kept: after the site is updated, a fetch of
// miruwav.wasm gets the new build's, whose imports need not match this miruwav.js.
/** @type {Promise<WebAssembly.Module> | null} */
let compiled = null;

/** Why the last start failed, in English. */
let startFailure = '';

/** A fresh module; false when none can be started. */
async function startModule() {
  try {
    compiled ??= WebAssembly.compileStreaming(fetch(new URL('../miruwav.wasm', import.meta.url)));
    const wasm = await compiled;
    /** @type {(error: unknown) => void} */
    let failed = () => {};
    const instantiation = new Promise((_, reject) => { failed = reject; });
    // The module's own promise never settles when its instantiation fails, hence the race.
    module = await Promise.race([instantiation, createMiruWav({
      /** @param {WebAssembly.Imports} imports @param {(instance: WebAssembly.Instance, wasm: WebAssembly.Module) => void} receive */
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm), failed);
        return {};
      },
    })]);
    module.FS.mkdir('/in');
    notePeak();
    constants ??= /** @type {ModuleConstants} */ (answer(module._mw_constants(), 'give its constants').json);
    return true;
  } catch (error) {
    module = /** @type {MiruWavModule} */ (/** @type {unknown} */ (null));
    startFailure = reasonOf(error);
    return false;
  }
}
/** Settles once the module is started: true, or false when it cannot be (and no later request starts it). */
let ready = startModule();

/** Settles once the module is started: true, or false when none can be. */
export const started = () => ready;

/** Why no module could be started, in English. */
export const whyNotStarted = () => startFailure;

/** The module's largest heap so far, in bytes. */
export const heapPeak = () => peakHeap;

/** The module's constants, for the page; once started. @returns {Reply<Constants>} */
export function constantsOf() {
  if (!constants) throw new Error('the converter is not started');
  return { result: constants };
}

function notePeak() { peakHeap = Math.max(peakHeap, module.HEAPU8.length); }

/** A trap or an abort of the module: both leave it unusable. @param {unknown} error */
const isTrap = (error) => error instanceof WebAssembly.RuntimeError;

/** The module trapped while doing `doing`: it is unusable until recover() is called. */
export class Trapped extends Error {
  /** @param {Doing} doing @param {WebAssembly.RuntimeError} error */
  constructor(doing, error) {
    super(error.message);
    this.doing = doing;
  }
}

/**
 * Runs `use` on the module; a trap leaves as a Trapped that says what it was doing.
 * @template T @param {Doing} doing @param {() => T} use @returns {T}
 */
function doingThis(doing, use) {
  try {
    return use();
  } catch (error) {
    if (isTrap(error)) throw new Trapped(doing, /** @type {WebAssembly.RuntimeError} */ (error));
    throw error;
  }
}

/**
 * Copies `text` into memory from the module's malloc for the length of `use`.
 * @template T @param {string} text @param {(at: number, size: number) => T} use @returns {T}
 */
function withText(text, use) {
  const size = module.lengthBytesUTF8(text);
  const at = module._malloc(size + 1);
  if (!at) throw new Error('the converter has no memory left for the names');
  const owner = module;
  try {
    module.stringToUTF8(text, at, size + 1);
    return use(at, size);
  } finally {
    // A module that trapped meanwhile is dropped whole.
    if (owner === module) module._free(at);
  }
}

/**
 * Reads the module's answer at `pointer` (JSON, and bytes beside it) and frees it. Its JSON is
 * of the type miruwav.d.ts declares for the call, which each caller names.
 * @param {number} pointer @param {string} what @returns {{json: unknown, bytes: Uint8Array}}
 */
function answer(pointer, what) {
  notePeak();
  if (!pointer) throw new Error(`the converter could not ${what}`);
  try {
    const bytesAt = module._mw_answer_bytes(pointer);
    const size = module._mw_answer_size(pointer);
    const bytes = bytesAt ? module.HEAPU8.slice(bytesAt, bytesAt + size) : new Uint8Array(0);
    return { json: JSON.parse(module.UTF8ToString(pointer)), bytes };
  } finally {
    module._mw_free(pointer);
  }
}

/**
 * A module call over a list of names joined by '/' (and, for the batch's folders, whether the
 * claims start afresh).
 * @param {NamesCall} name @param {string[]} names @param {number} [fresh] for _mw_batch_folders
 * @returns {unknown} number[] of _mw_folder_order, string[] of the others
 */
function namesCall(name, names, fresh = 0) {
  return withText(names.join('/'), (at, size) => answer(name === '_mw_batch_folders' ? module[name](at, size, fresh)
    : module[name](at, size), 'read the names')).json;
}

/**
 * The folder an archive that writes claims as it opens, after every archive open before it
 * (convert::BatchFolders): it keeps it until the archives are replaced, whatever each save writes.
 * @param {string} name @returns {string}
 */
function claimFolder(name) {
  const fresh = claimsHeldBy !== module;
  const folders = /** @type {string[]} */ (namesCall('_mw_batch_folders', fresh ? [...claims, name] : [name], fresh ? 1 : 0));
  claims.push(name);
  claimsHeldBy = module;
  return folders[folders.length - 1];
}

/**
 * The keys under which the file system takes two names for one: of names the module did not give
 * (a plan gives its files' own).
 * @param {string[]} names @param {Doing} doing @returns {string[]}
 */
export const nameKeys = (names, doing) => (names.length
  ? /** @type {string[]} */ (doingThis(doing, () => namesCall('_mw_name_keys', names))) : []);

/**
 * The positions of a folder's archives, in the order they are opened.
 * @param {string[]} names @returns {number[]}
 */
export const folderOrder = (names) => (names.length
  ? /** @type {number[]} */ (doingThis({ during: 'folder', name: '' }, () => namesCall('_mw_folder_order', names))) : []);

/**
 * The plan of the entries `indices` (every entry when null) of an open archive.
 * @param {OpenArchive} archive @param {Uint32Array | null} indices @returns {{json: ModulePlan, bytes: Uint8Array}}
 */
function plan(archive, indices) {
  const count = indices ? indices.length : 0;
  const at = count ? module._malloc(count * 4) : 0;
  if (count && !at) throw new Error('the converter has no memory left for the selection');
  const owner = module;
  try {
    if (indices && count) module.HEAPU32.set(indices, at >> 2);
    const { json, bytes } = answer(module._mw_plan(archive.handle, at, count, indices ? 0 : 1), `plan ${archive.info.archive}`);
    return { json: /** @type {ModulePlan} */ (json), bytes };
  } finally {
    if (at && owner === module) module._free(at);
  }
}

/** Mounts `file` for the module and describes it; the mount stays only for an archive. @param {number} id @param {File} file */
function describe(id, file) {
  const mount = `/in/${id}`;
  module.FS.mkdir(mount);
  module.FS.mount(module.WORKERFS, { files: [file] }, mount);
  let kept = false;
  try {
    const json = /** @type {ModuleOpened} */ (withText(`${mount}/${file.name}`,
      (at) => answer(module._mw_open(at), `open ${file.name}`)).json);
    kept = json.handle !== 0;
    return { json, mount };
  } finally {
    if (!kept) {
      module.FS.unmount(mount);
      module.FS.rmdir(mount);
    }
  }
}

/** Describes `file`, and keeps it open when it is an archive. @param {File} file @returns {Reply<Opened>} */
export function open(file) {
  return doingThis({ during: 'open', name: file.name }, () => {
    const id = nextId++;
    const { json, mount } = describe(id, file);
    const { entries, handle, ...rest } = json;
    /** @type {ArchiveInfo} */
    const info = { ...rest, id };
    const number = (/** @type {number | null} */ value) => (value === null ? NaN : value);
    const columns = {
      kind: Uint8Array.from(entries.kind),
      channels: Float64Array.from(entries.channels, number),
      rate: Float64Array.from(entries.rate, number),
      bits: Float64Array.from(entries.bits, number),
      size: Float64Array.from(entries.size),
      playable: Uint8Array.from(entries.playable),
    };
    if (handle) {
      /** @type {OpenArchive} */
      const archive = { file, handle, mount, info, folder: info.folder, written: Uint8Array.from(entries.written), rows: {
        name: entries.name,
        duration: Float64Array.from(entries.duration, (text) => (text === null ? NaN : Number(text))),
        // Copies: the page is given the columns' own buffers.
        channels: columns.channels.slice(), rate: columns.rate.slice(), bits: columns.bits.slice(),
        size: columns.size.slice(),
      } };
      if (entries.playable.includes(1)) {
        try {
          archive.folder = claimFolder(info.archive);
        } catch (error) {
          module._mw_close(handle);
          module.FS.unmount(mount);
          module.FS.rmdir(mount);
          throw error;
        }
      }
      archives.set(id, archive);
    }
    // The texts travel as one string each: the module shows control characters as \xNN, so no
    // name holds a line break.
    const names = entries.name.join('\n');
    const durations = entries.duration.map((text) => text ?? '').join('\n');
    const ownNames = entries.own.join('\n');
    return { result: { info, columns, names, ownNames, durations }, transfer: Object.values(columns).map((column) => column.buffer) };
  });
}

/**
 * Opens the archives again in a fresh module after a trap, under their ids; those that no longer
 * open are closed, and named.
 * @returns {Promise<string[]>} the names of the archives lost
 */
async function restart() {
  /** @type {string[]} */
  const lost = [];
  for (;;) {
    ready = startModule();
    if (!(await ready)) throw new Error(`the converter could not be started again: ${startFailure}`);
    let trapped = false;
    for (const [id, archive] of archives) {
      try {
        const { json, mount } = describe(id, archive.file);
        if (json.handle === 0 || json.walked !== archive.info.walked) throw new Error('it changed');
        archive.handle = json.handle;
        archive.mount = mount;
      } catch (error) {
        archives.delete(id);
        lost.push(archive.info.archive);
        // The module trapped again on this archive: the others open in yet another one.
        if (isTrap(error)) { trapped = true; break; }
      }
    }
    if (!trapped) return lost;
  }
}

/** After a trap: a fresh module, and the fault as the page words it. @param {Trapped} trapped @returns {Promise<Fault>} */
export async function recover({ doing }) {
  return { during: doing.during, name: doing.name, lost: await restart() };
}

/** @param {number} id */
function opened(id) {
  const archive = archives.get(id);
  if (!archive) throw new Error('the archive is no longer open: open it again');
  return archive;
}

/** The File of an open archive, or null when it is no longer open. @param {number} id */
export const fileOf = (id) => archives.get(id)?.file ?? null;

/**
 * Which rows a save of every entry writes (a later entry of the same name wins), as the module
 * said at open: no plan is made for it.
 * @param {number} archive @returns {Reply<Uint8Array>}
 */
export function written(archive) {
  const flags = opened(archive).written.slice();
  return { result: flags, transfer: [flags.buffer] };
}

/**
 * A column of an open archive as the sort ranks it: names, or numbers (NaN where a row has none).
 * @param {number} archive @param {RankedColumn} column
 */
export const rowsOf = (archive, column) => opened(archive).rows[column];

/** Closes every open archive, and forgets the folders they claimed. @returns {Reply<null>} */
export function reset() {
  doingThis({ during: 'open', name: '' }, () => {
    for (const archive of archives.values()) {
      module._mw_close(archive.handle);
      module.FS.unmount(archive.mount);
      module.FS.rmdir(archive.mount);
    }
  });
  archives.clear();
  claims = [];
  claimsHeldBy = null;
  return { result: null };
}

/** @param {number} archive @param {number} index @returns {Reply<Playback | null>} */
export function playback(archive, index) {
  const open = opened(archive);
  return doingThis({ during: 'play', name: open.info.archive }, () => {
    const { json, bytes } = plan(open, Uint32Array.of(index));
    if (json.count === 0) return { result: null };
    const header = bytes.slice(0, json.headerSize);
    return { result: { header, offset: json.samplesOffset[0], size: json.samplesSize[0], file: json.file[0] },
      transfer: [header.buffer] };
  });
}

/** @param {number} archive @param {number} index @param {number} columns @returns {Reply<Peaks>} */
export function peaks(archive, index, columns) {
  const open = opened(archive);
  return doingThis({ during: 'play', name: open.info.archive }, () => {
    const { json, bytes } = answer(module._mw_peaks(open.handle, index, columns), `read the waveform of ${open.info.archive}`);
    const peaks = /** @type {ModulePeaks} */ (json);
    const values = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
    return { result: { ...peaks, peaks: values }, transfer: [values.buffer] };
  });
}

/**
 * The writes of each job, in save order, with their headers as bytes, and the folder each archive
 * claimed as it opened (never one folder for two archives open).
 * @param {Job[]} jobs @param {'save' | 'zip'} during @returns {Promise<PlannedJob[]>}
 */
export async function planJobs(jobs, during) {
  /** @type {PlannedJob[]} */
  const planned = [];
  for (const { archive, indices } of jobs) {
    const open = archives.get(archive);
    /** @type {PlannedWrites} */
    let writes = { files: [], keys: [], headers: new Uint8Array(0), headerSize: 0, offsets: new Float64Array(0),
      sizes: new Float64Array(0) };
    /** @type {string | null} */
    let failed = null;
    /** @type {Fault | null} */
    let fault = null;
    const name = open ? open.info.archive : '';
    try {
      if (!open) throw new Error('the archive is no longer open: open it again');
      const { json, bytes } = doingThis({ during, name }, () => plan(open, indices));
      writes = { files: json.file, keys: json.key, headers: bytes, headerSize: json.headerSize,
        offsets: Float64Array.from(json.samplesOffset), sizes: Float64Array.from(json.samplesSize) };
      if (json.failed) failed = `entry ${json.failed.entry}: ${json.failed.reason}`;
    } catch (error) {
      // The archive could not be planned (a File changed since it was picked, or the module
      // failed): it writes nothing, and says why.
      // A fault goes as it is, for the page to word in its language (saving.js, jobFailure).
      if (error instanceof Trapped) fault = await recover(error);
      else failed = reasonOf(error);
    }
    planned.push({ archive, name, folder: open ? open.folder : '', plainFolder: open ? open.info.folder : '', writes, failed,
      fault });
  }
  return planned;
}

/**
 * The archives that write and whose folder is not their plain one, for the summary.
 * @param {PlannedJob[]} planned @returns {MovedFolder[]}
 */
export function movedFolders(planned) {
  return planned.filter((job) => job.writes.files.length > 0 && job.folder !== job.plainFolder)
    .map(({ archive, name, folder, plainFolder }) => ({ id: archive, archive: name, folder, plain: plainFolder }));
}

/** mw_list's step numbers (miruwav.d.ts' ListStep), by the protocol's names. */
const LIST_STEPS = /** @type {const} */ ({ start: 0, archive: 1, rows: 2, removed: 3, archiveEnd: 4, end: 5 });
const LIST_FORMATS = /** @type {const} */ ({ tsv: 0, csv: 1, json: 2 });

/**
 * Copies `values` into memory from the module's malloc for the length of `use` (0 for none).
 * @template T @param {Uint32Array | Uint8Array | null} values @param {(at: number) => T} use @returns {T}
 */
function withValues(values, use) {
  if (!values || !values.length) return use(0);
  const at = module._malloc(values.byteLength);
  if (!at) throw new Error('the converter has no memory left for the rows');
  const owner = module;
  try {
    if (values instanceof Uint32Array) module.HEAPU32.set(values, at >> 2);
    else module.HEAPU8.set(values, at);
    return use(at);
  } finally {
    if (owner === module) module._free(at);
  }
}

let earlierListed = 0;

/**
 * The rows of the entries `rows` of the earlier archive `file`, each listed as removed: the file is
 * opened in the module for this step alone.
 * @param {File} file @param {Uint32Array} rows @returns {Uint8Array}
 */
function removedRows(file, rows) {
  const mount = `/in/earlier-list-${++earlierListed}`;
  module.FS.mkdir(mount);
  module.FS.mount(module.WORKERFS, { files: [file] }, mount);
  const owner = module;
  let handle = 0;
  try {
    const json = /** @type {ModuleOpened} */ (withText(`${mount}/${file.name}`,
      (at) => answer(module._mw_open(at), `open ${file.name}`)).json);
    handle = json.handle;
    if (!handle) throw new Error(`the earlier ${file.name} can no longer be read`);
    const removed = new Uint8Array(rows.length).fill(4);
    return withValues(rows, (rowsAt) => withValues(removed, (changesAt) =>
      answer(module._mw_list(LIST_STEPS.rows, 0, handle, rowsAt, rows.length, changesAt, 0, 0), `list the earlier ${file.name}`).bytes));
  } finally {
    // A module that trapped meanwhile is dropped whole.
    if (owner === module) {
      if (handle) module._mw_close(handle);
      module.FS.unmount(mount);
      module.FS.rmdir(mount);
    }
  }
}

/**
 * One step of a list for programs (the module's mw_list), its bytes moved to the page.
 * @param {ListRequest} request @returns {Reply<ListPiece>}
 */
export function listStep(request) {
  const open = 'archive' in request ? archives.get(request.archive) : null;
  if ('archive' in request && !open) throw new Error('the archive is no longer open: open it again');
  const name = open ? open.info.archive : '';
  return doingThis({ during: 'list', name }, () => {
    const step = LIST_STEPS[request.step];
    const handle = open ? open.handle : 0;
    /** @param {number} format @param {number} rows @param {number} count @param {number} changes @param {number} text @param {number} size */
    const list = (format, rows, count, changes, text, size) => {
      const { json, bytes } = answer(module._mw_list(step, format, handle, rows, count, changes, text, size),
        name ? `list ${name}` : 'write the list');
      const { unreadable } = /** @type {ModuleList} */ (json);
      return { result: { bytes, unreadable }, transfer: [bytes.buffer] };
    };
    switch (request.step) {
      case 'start': return list(LIST_FORMATS[request.format] + (request.changes ? 4 : 0), 0, 0, 0, 0, 0);
      // The folder is the one the archive claimed as it opened, which its saves write into.
      case 'archive': return withText(/** @type {OpenArchive} */ (open).folder, (at, size) => list(0, 0, 0, 0, at, size));
      case 'rows': {
        const { rows, changes } = request;
        if (changes && changes.length !== rows.length) throw new Error('a change for each row, or none');
        return withValues(rows, (rowsAt) => withValues(changes, (changesAt) => list(0, rowsAt, rows.length, changesAt, 0, 0)));
      }
      case 'removed': {
        if (request.since === null) return list(0, 0, 0, 0, 0, 0);
        const begun = withText(request.since, (at, size) => list(0, 0, 0, 0, at, size));
        const { earlier, rows } = request;
        if (!earlier || !rows || !rows.length) return begun;
        const gone = removedRows(earlier, rows);
        const bytes = new Uint8Array(begun.result.bytes.length + gone.length);
        bytes.set(begun.result.bytes);
        bytes.set(gone, begun.result.bytes.length);
        return { result: { bytes, unreadable: [] }, transfer: [bytes.buffer] };
      }
      default: return list(0, 0, 0, 0, 0, 0);
    }
  });
}

/**
 * For each open archive (by id), the position among `names` of its earlier version, null for none,
 * as the module matches them (convert/since.h).
 * @param {number[]} ids @param {string[]} names @param {boolean} folder @returns {(number | null)[]}
 */
export function earlierOf(ids, names, folder) {
  const archiveNames = ids.map((id) => opened(id).info.archive);
  return doingThis({ during: 'compare', name: '' }, () => withText(archiveNames.join('/'), (archivesAt, archivesSize) =>
    withText(names.join('/'), (namesAt, namesSize) => /** @type {(number | null)[]} */ (answer(
      module._mw_earlier_of(archivesAt, archivesSize, namesAt, namesSize, folder ? 1 : 0), 'match the earlier versions').json))));
}

let earlierMounts = 0;

/**
 * Compares an open archive with its earlier version (null: it has none), which is mounted for the
 * call alone.
 * @param {number} id @param {File | null} earlier @returns {Reply<Compared>}
 */
export function compare(id, earlier) {
  const open = opened(id);
  return doingThis({ during: 'compare', name: open.info.archive }, () => {
    const ask = (/** @type {number} */ at) => /** @type {ModuleCompared} */ (answer(module._mw_compare(open.handle, at),
      `compare ${open.info.archive}`).json);
    let json;
    if (!earlier) {
      json = ask(0);
    } else {
      const mount = `/in/earlier-${++earlierMounts}`;
      module.FS.mkdir(mount);
      module.FS.mount(module.WORKERFS, { files: [earlier] }, mount);
      const owner = module;
      try {
        json = withText(`${mount}/${earlier.name}`, ask);
      } finally {
        // A module that trapped meanwhile is dropped whole.
        if (owner === module) {
          module.FS.unmount(mount);
          module.FS.rmdir(mount);
        }
      }
    }
    const changes = Uint8Array.from(json.change ?? []);
    return { result: { matched: json.matched, changes, changeNames: json.changeNames,
      counts: json.counts ?? { new: 0, changed: 0, same: 0, removed: 0 }, removed: json.removed ?? [], problem: json.problem },
    transfer: [changes.buffer] };
  });
}
