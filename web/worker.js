// @ts-check
// The module Worker that owns the conversion module. The page asks it to open archives, to plan a
// play or a save, for the peaks of a waveform, to save into a folder and to stop, and to rank a column's values for a sort
// (which needs no module, only time off the page's thread); it answers with plain data and
// transferred buffers. Every rule (recognition, kinds, names and their keys, folders, headers, durations,
// which entries a save writes) comes from the module; this file moves bytes. No argument reaches
// the module's stack: texts and lists are written into memory from its malloc. A trap of the
// module never leaves the page without one: a fresh module, instantiated from the one compiled at
// the first start, opens the archives again. Every request is answered, when no module can be
// started too, and so is a request of another build.
import createMiruWav from './miruwav.js';
import { BUILD, ToWorker } from './protocol.js';

/**
 * @typedef {import('./protocol.js').ArchiveInfo} ArchiveInfo
 * @typedef {import('./protocol.js').PlannedJob} PlannedJob
 * @typedef {import('./protocol.js').Job} Job
 * @typedef {import('./protocol.js').Fault} Fault
 * @typedef {import('./protocol.js').Failure} Failure
 * @typedef {{file: File, handle: number, mount: string, info: ArchiveInfo, folder: string}} OpenArchive folder: the
 *   one it claimed as it opened, which every save of it writes into
 * @typedef {{result: any, transfer?: Transferable[]}} Reply
 * @typedef {{start: number, end: number, files: number, left: number, bytes: Promise<ArrayBuffer> | null}} Group
 */

// Writes in flight at once: createWritable costs about 5 ms a file one at a time, about 1 ms with
// several under way; 16 under way wrote 2,000 files of 100 KiB 10-25 % faster than 8 here.
const IN_FLIGHT = 16;
const PROGRESS_EVERY_MS = 100;
// A save's phases, as the browser's performance tools (and bench/web.mjs) show them.
const MEASURE = { plan: 'save: plan', folder: 'save: folder and names', files: 'save: files' };
const GROUP_BYTES = 8 * 1024 * 1024;
const GROUP_GAP = 64 * 1024;

/** @type {any} the Emscripten module */
let module = null;
let peakHeap = 0;
/** @type {Map<number, OpenArchive>} by the page's id */
const archives = new Map();
let nextId = 1;
let stopRequested = false;
/**
 * The archives that claimed a folder since the last reset, in the order they opened, and the
 * module that holds those claims: a fresh module after a fault is given them again before it
 * claims another, so that no folder held is given twice.
 * @type {string[]}
 */
let claims = [];
/** @type {any} */
let claimsHeldBy = null;
/** What the module is doing, for the words of a fault. @type {{during: Fault['during'], name: string}} */
let doing = { during: 'open', name: '' };

// Compiled once, at the first start, and kept: after the site is updated, a fetch of
// miruwav.wasm gets the new build's, whose imports need not match this miruwav.js.
/** @type {Promise<WebAssembly.Module> | null} */
let compiled = null;

/** Why the last start failed, in English. */
let startFailure = '';

/** A fresh module; false when none can be started. */
async function startModule() {
  try {
    compiled ??= WebAssembly.compileStreaming(fetch(new URL('miruwav.wasm', import.meta.url)));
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
    return true;
  } catch (error) {
    module = null;
    startFailure = reasonOf(error);
    return false;
  }
}
/** Settles once the module is started: true, or false when it cannot be (and no later request starts it). */
let ready = startModule();

function notePeak() { peakHeap = Math.max(peakHeap, module.HEAPU8.length); }

/** A trap or an abort of the module: both leave it unusable. @param {unknown} error */
const isTrap = (error) => error instanceof WebAssembly.RuntimeError;

/** @param {unknown} error */
function reasonOf(error) { return error instanceof Error ? error.message : String(error); }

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
 * Reads the module's answer at `pointer` (JSON, and bytes beside it) and frees it.
 * @param {number} pointer @param {string} what @returns {{json: any, bytes: Uint8Array}}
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
 * A module call over a list of names joined by '/', and `more` arguments after them.
 * @param {string} name @param {string[]} names @param {number[]} more
 */
function namesCall(name, names, ...more) {
  return withText(names.join('/'), (at, size) => answer(module[name](at, size, ...more), 'read the names')).json;
}

/**
 * The folder an archive that writes claims as it opens, after every archive open before it
 * (convert::BatchFolders): it keeps it until the archives are replaced, whatever each save writes.
 * @param {string} name @returns {string}
 */
function claimFolder(name) {
  const fresh = claimsHeldBy !== module;
  const folders = namesCall('_mw_batch_folders', fresh ? [...claims, name] : [name], fresh ? 1 : 0);
  claims.push(name);
  claimsHeldBy = module;
  return folders[folders.length - 1];
}

/** The keys under which the file system takes two names for one. @param {string[]} names @returns {string[]} */
const nameKeys = (names) => (names.length ? namesCall('_mw_name_keys', names) : []);

/**
 * The plan of the entries `indices` (every entry when null) of an open archive.
 * @param {OpenArchive} archive @param {Uint32Array | null} indices
 */
function plan(archive, indices) {
  const count = indices ? indices.length : 0;
  const at = count ? module._malloc(count * 4) : 0;
  if (count && !at) throw new Error('the converter has no memory left for the selection');
  const owner = module;
  try {
    if (indices && count) module.HEAPU32.set(indices, at >> 2);
    return answer(module._mw_plan(archive.handle, at, count, indices ? 0 : 1), `plan ${archive.info.archive}`);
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
    const { json } = withText(`${mount}/${file.name}`, (at) => answer(module._mw_open(at), `open ${file.name}`));
    kept = json.handle !== 0;
    return { json, mount };
  } finally {
    if (!kept) {
      module.FS.unmount(mount);
      module.FS.rmdir(mount);
    }
  }
}

/** @param {{file: File}} request @returns {Reply} */
function open({ file }) {
  const id = nextId++;
  doing = { during: 'open', name: file.name };
  const { json, mount } = describe(id, file);
  const { entries, ...rest } = json;
  /** @type {ArchiveInfo} */
  const info = { ...rest, id };
  if (info.handle) {
    /** @type {OpenArchive} */
    const archive = { file, handle: info.handle, mount, info, folder: info.folder };
    if (entries.playable.includes(1)) {
      try {
        archive.folder = claimFolder(info.archive);
      } catch (error) {
        module._mw_close(info.handle);
        module.FS.unmount(mount);
        module.FS.rmdir(mount);
        throw error;
      }
    }
    archives.set(id, archive);
  }
  const number = (/** @type {number | null} */ value) => (value === null ? NaN : value);
  const columns = {
    kind: Uint8Array.from(entries.kind),
    channels: Float64Array.from(entries.channels, number),
    rate: Float64Array.from(entries.rate, number),
    bits: Float64Array.from(entries.bits, number),
    size: Float64Array.from(entries.size),
    playable: Uint8Array.from(entries.playable),
  };
  // The texts travel as one string each: the module shows control characters as \xNN, so no
  // name holds a line break.
  const names = entries.name.join('\n');
  const durations = entries.duration.map((/** @type {string | null} */ text) => text ?? '').join('\n');
  return { result: { info, columns, names, durations }, transfer: Object.values(columns).map((column) => column.buffer) };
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

/** After a trap: a fresh module, and the fault as the page words it. @returns {Promise<Fault>} */
async function recover() {
  const { during, name } = doing;
  return { during, name, lost: await restart() };
}

/** @param {number} id */
function opened(id) {
  const archive = archives.get(id);
  if (!archive) throw new Error('the archive is no longer open: open it again');
  return archive;
}

/** Which rows a save of every entry writes (a later entry of the same name wins). @param {{archive: number}} request */
function written({ archive }) {
  const open = opened(archive);
  doing = { during: 'list', name: open.info.archive };
  const flags = new Uint8Array(open.info.walked);
  for (const entry of plan(open, null).json.entry) flags[entry] = 1;
  return { result: flags, transfer: [flags.buffer] };
}

function reset() {
  for (const archive of archives.values()) {
    module._mw_close(archive.handle);
    module.FS.unmount(archive.mount);
    module.FS.rmdir(archive.mount);
  }
  archives.clear();
  claims = [];
  claimsHeldBy = null;
  return { result: null };
}

/** @param {{archive: number, index: number}} request @returns {Reply} */
function playback({ archive, index }) {
  const open = opened(archive);
  doing = { during: 'play', name: open.info.archive };
  const { json, bytes } = plan(open, Uint32Array.of(index));
  if (json.count === 0) return { result: null };
  const header = bytes.slice(0, json.headerSize);
  return { result: { header, offset: json.samplesOffset[0], size: json.samplesSize[0], file: json.file[0] },
    transfer: [header.buffer] };
}

/** @param {import('./protocol.js').PeaksRequest} request @returns {Reply} */
function peaks({ archive, index, columns }) {
  const open = opened(archive);
  doing = { during: 'play', name: open.info.archive };
  const { json, bytes } = answer(module._mw_peaks(open.handle, index, columns), `read the waveform of ${open.info.archive}`);
  const values = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
  return { result: { ...json, peaks: values }, transfer: [values.buffer] };
}

/**
 * Each row's place among a column's distinct values, so that the page sorts 300,000 rows by
 * counting rather than comparing, and never blocks on a sort of its own.
 * @param {import('./protocol.js').RankRequest} request @returns {Reply}
 */
function rank({ values, texts, numeric }) {
  /** @type {(number | string)[] | Float64Array} */
  let keys;
  /** @type {(row: number) => boolean} */
  let present;
  if (values) {
    keys = values;
    present = (row) => !Number.isNaN(values[row]);
  } else {
    const split = (texts ?? '').split('\n');
    if (numeric) {
      const numbers = Float64Array.from(split, (text) => (text === '' ? NaN : Number(text)));
      keys = numbers;
      present = (row) => !Number.isNaN(numbers[row]);
    } else {
      keys = split;
      present = () => true;
    }
  }
  const count = keys.length;
  const ranks = new Uint32Array(count);
  const rows = [];
  for (let row = 0; row < count; ++row) if (present(row)) rows.push(row);
  const sorted = Uint32Array.from(rows).sort((a, b) => (keys[a] < keys[b] ? -1 : keys[a] > keys[b] ? 1 : 0));
  let distinct = 0;
  for (let n = 0; n < sorted.length; ++n) {
    if (n > 0 && keys[sorted[n]] !== keys[sorted[n - 1]]) ++distinct;
    ranks[sorted[n]] = distinct;
  }
  if (sorted.length) ++distinct;
  for (let row = 0; row < count; ++row) if (!present(row)) ranks[row] = distinct;
  return { result: { ranks, distinct }, transfer: [ranks.buffer] };
}

/**
 * The writes of each job, in save order, with their headers as bytes, and the folder each archive
 * claimed as it opened (never one folder for two archives open).
 * @param {Job[]} jobs @param {'save' | 'zip'} during @returns {Promise<PlannedJob[]>}
 */
async function planJobs(jobs, during) {
  /** @type {PlannedJob[]} */
  const planned = [];
  for (const { archive, indices } of jobs) {
    const open = archives.get(archive);
    /** @type {import('./protocol.js').PlannedWrites} */
    let writes = { files: [], headers: new Uint8Array(0), headerSize: 0, offsets: new Float64Array(0), sizes: new Float64Array(0) };
    /** @type {string | null} */
    let failed = null;
    /** @type {Fault | null} */
    let fault = null;
    const name = open ? open.info.archive : '';
    try {
      if (!open) throw new Error('the archive is no longer open: open it again');
      doing = { during, name };
      const { json, bytes } = plan(open, indices);
      writes = { files: json.file, headers: bytes, headerSize: json.headerSize,
        offsets: Float64Array.from(json.samplesOffset), sizes: Float64Array.from(json.samplesSize) };
      if (json.failed) failed = `entry ${json.failed.entry}: ${json.failed.reason}`;
    } catch (error) {
      // The archive could not be planned (a File changed since it was picked, or the module
      // failed): it writes nothing, and says why.
      if (isTrap(error)) fault = await recover();
      failed = fault ? `the converter failed while saving ${name} and was restarted` : reasonOf(error);
    }
    planned.push({ archive, name, folder: open ? open.folder : '', plainFolder: open ? open.info.folder : '', writes, failed,
      fault });
  }
  return planned;
}

/** @param {{jobs: Job[]}} request @returns {Promise<Reply>} */
async function planForZip({ jobs }) {
  const planned = await planJobs(jobs, 'zip');
  const transfer = planned.flatMap(({ writes }) => [writes.headers.buffer, writes.offsets.buffer, writes.sizes.buffer]);
  return { result: { jobs: planned, folders: movedFolders(planned) }, transfer };
}

/**
 * Writes one file through a swap file: it appears whole on close(), and on any failure the swap
 * is dropped, and a file this save created is removed again.
 * @param {FileSystemDirectoryHandle} folder @param {string} name @param {boolean} existed
 * @param {Blob | Uint8Array<ArrayBuffer>} body
 */
async function writeFile(folder, name, existed, body) {
  const handle = await folder.getFileHandle(name, { create: true });
  /** @type {FileSystemWritableFileStream | null} */
  let writable = null;
  try {
    writable = await handle.createWritable();
    // One write a file: each write() costs a round trip to the browser's file system.
    await writable.write(body);
    await writable.close();
  } catch (error) {
    if (writable) await writable.abort().catch(() => {});
    if (!existed) await folder.removeEntry(name).catch(() => {});
    throw error;
  }
}

/**
 * Samples that lie one after the other in the archive are read with one File read of up to
 * GROUP_BYTES (a read costs about a millisecond whatever its size), then written from memory; a
 * sound alone in its group is written straight from its File slice. A group's read starts a
 * header's length before its first samples, and a file whose header fits in the bytes before its
 * samples that no other file of the group holds (the archive's own entry header is there) is
 * written as one view of the group's bytes, its header in place: no copy of its samples.
 * @param {Float64Array} offsets @param {Float64Array} sizes @param {number} headerSize
 */
function groupsOf(offsets, sizes, headerSize) {
  /** @type {Group[]} */
  const groups = [];
  const groupOf = new Uint32Array(offsets.length);
  const inPlace = new Uint8Array(offsets.length);
  /** @type {Group | null} */
  let group = null;
  for (let n = 0; n < offsets.length; ++n) {
    const start = offsets[n];
    const end = start + sizes[n];
    const follows = group && start >= group.end && start - group.end <= GROUP_GAP && end - group.start <= GROUP_BYTES;
    // The end of the bytes a file before this one in its group holds.
    let taken;
    if (group && follows) {
      taken = group.end;
      group.end = end;
      ++group.files;
      ++group.left;
    } else {
      group = { start: Math.max(0, start - headerSize), end, files: 1, left: 1, bytes: null };
      taken = group.start;
      groups.push(group);
    }
    groupOf[n] = groups.length - 1;
    inPlace[n] = start - headerSize >= taken ? 1 : 0;
  }
  return { groups, groupOf, inPlace };
}

/**
 * Starts reading a group's bytes, once: never again after its last file is written. A read
 * started ahead and then not awaited (after a Stop) must not fail unheard.
 * @param {File} file @param {Group} group
 */
function readGroup(file, group) {
  if (!group.bytes && group.left > 0) {
    group.bytes = file.slice(group.start, group.end).arrayBuffer();
    group.bytes.catch(() => {});
  }
  return /** @type {Promise<ArrayBuffer>} */ (group.bytes);
}

/**
 * The WAV file of one write: its header and its samples, from the group's bytes or the File.
 * @param {File} file @param {Group} group @param {Uint8Array<ArrayBuffer>} header @param {number} offset
 * @param {number} size @param {boolean} inPlace its header fits before its samples (groupsOf)
 */
async function bodyOf(file, group, header, offset, size, inPlace) {
  if (group.files === 1) return new Blob([header, file.slice(offset, offset + size)]);
  const buffer = await readGroup(file, group);
  if (inPlace) {
    const body = new Uint8Array(buffer, offset - group.start - header.length, header.length + size);
    body.set(header);
    return body;
  }
  const bytes = new Uint8Array(buffer, offset - group.start, size);
  const body = new Uint8Array(header.length + size);
  body.set(header);
  body.set(bytes, header.length);
  return body;
}

/** The keys of the names in a folder, as the module folds them. @param {FileSystemDirectoryHandle} folder */
async function existingKeys(folder) {
  /** @type {string[]} */
  const names = [];
  for await (const name of /** @type {any} */ (folder).keys()) names.push(name);
  return new Set(nameKeys(names));
}

/**
 * @param {{jobs: Job[], dir: FileSystemDirectoryHandle}} request
 * @param {(progress: import('./protocol.js').Progress) => void} post
 * @returns {Promise<Reply>}
 */
async function saveToFolder({ jobs, dir }, post) {
  stopRequested = false;
  // The browser keeps every measure: a save's replace the last one's.
  for (const name of Object.values(MEASURE)) performance.clearMeasures(name);
  const planning = performance.now();
  const planned = await planJobs(jobs, 'save');
  performance.measure(MEASURE.plan, { start: planning });
  const batchTotal = planned.reduce((sum, job) => sum + job.writes.files.length, 0);
  /** @type {(Failure & {order: number[]})[]} */
  const failures = [];
  let written = 0;
  /** The archives of which a file was written. @type {Set<number>} */
  const wrote = new Set();
  let stopped = false;
  let lastPost = 0;
  /** @param {PlannedJob} job @param {number} done @param {boolean} force */
  const report = (job, done, force) => {
    const now = performance.now();
    if (!force && now - lastPost < PROGRESS_EVERY_MS) return;
    lastPost = now;
    post({ name: job.name, archiveDone: done, archivePlanned: job.writes.files.length, batchDone: written, batchTotal });
  };
  for (const [jobNo, job] of planned.entries()) {
    if (stopRequested) { stopped = true; break; }
    if (job.failed) failures.push({ file: job.name, reason: job.failed, fault: job.fault, order: [jobNo, -1] });
    const { files, headers, headerSize, offsets, sizes } = job.writes;
    report(job, 0, true);
    const open = archives.get(job.archive);
    if (files.length === 0 || !open) continue;
    let folder;
    let existing;
    let keys;
    const naming = performance.now();
    try {
      folder = job.folder ? await dir.getDirectoryHandle(job.folder, { create: true }) : dir;
      existing = await existingKeys(folder);
      keys = nameKeys(files);
    } catch (error) {
      failures.push({ file: job.folder, reason: reasonOf(error), order: [jobNo, -1] });
      continue;
    }
    performance.measure(MEASURE.folder, { start: naming });
    const into = folder;
    let next = 0;
    let done = 0;
    const pathOf = (/** @type {number} */ n) => (job.folder ? `${job.folder}/${files[n]}` : files[n]);
    const { groups, groupOf, inPlace } = groupsOf(offsets, sizes, headerSize);
    const writing = performance.now();
    const lane = async () => {
      while (next < files.length && !stopRequested) {
        const n = next++;
        const group = groups[groupOf[n]];
        // The next group is read while this one is written: else every lane waits on its read.
        const after = groups[groupOf[n] + 1];
        if (after && after.files > 1) readGroup(open.file, after);
        try {
          const header = /** @type {Uint8Array<ArrayBuffer>} */ (headers.subarray(n * headerSize, (n + 1) * headerSize));
          const body = await bodyOf(open.file, group, header, offsets[n], sizes[n], inPlace[n] === 1);
          await writeFile(into, files[n], existing.has(keys[n]), body);
          ++written;
          wrote.add(job.archive);
        } catch (error) {
          failures.push({ file: pathOf(n), reason: reasonOf(error), order: [jobNo, n] });
        }
        // The group's bytes go once its last file is written.
        if (--group.left === 0) group.bytes = null;
        ++done;
        report(job, done, false);
      }
    };
    await Promise.all(Array.from({ length: Math.min(IN_FLIGHT, files.length) }, lane));
    performance.measure(MEASURE.files, { start: writing });
    report(job, done, true);
    if (next < files.length) { stopped = true; break; }
  }
  // Lanes finish out of turn; the summary lists failures in plan order.
  failures.sort((a, b) => a.order[0] - b.order[0] || a.order[1] - b.order[1]);
  return { result: { written, stopped, failures: failures.map(({ order, ...failure }) => failure), batchTotal,
    folders: movedFolders(planned.filter((job) => wrote.has(job.archive))) } };
}

/**
 * The archives that write and whose folder is not their plain one, for the summary.
 * @param {PlannedJob[]} planned @returns {import('./protocol.js').MovedFolder[]}
 */
function movedFolders(planned) {
  return planned.filter((job) => job.writes.files.length > 0 && job.folder !== job.plainFolder)
    .map(({ archive, name, folder, plainFolder }) => ({ id: archive, archive: name, folder, plain: plainFolder }));
}

/** @type {Record<string, (data: any, post: (progress: any) => void) => Reply | Promise<Reply>>} */
const handlers = {
  [ToWorker.open]: open,
  [ToWorker.folder]: ({ names }) => {
    doing = { during: 'folder', name: '' };
    return { result: names.length ? namesCall('_mw_folder_order', names) : [] };
  },
  [ToWorker.reset]: reset,
  [ToWorker.written]: written,
  [ToWorker.play]: playback,
  [ToWorker.peaks]: peaks,
  [ToWorker.rank]: rank,
  [ToWorker.plan]: planForZip,
  [ToWorker.save]: saveToFolder,
};

/** @param {import('./protocol.js').WorkerAnswer} message @param {Transferable[]} [transfer] */
const reply = (message, transfer = []) => self.postMessage(message, { transfer });

self.onmessage = async ({ data }) => {
  // The page words `unusable` and a fault in its language; `error` is the same in English.
  if (data.build !== BUILD) {
    if (data.re !== undefined) reply({ re: data.re, build: BUILD, error: 'this page was updated: reload it', unusable: 'updated' });
    return;
  }
  if (data.type === ToWorker.stop) { stopRequested = true; return; }
  const post = (/** @type {any} */ progress) => reply({ re: data.re, build: BUILD, progress });
  try {
    if (!(await ready)) throw new Error(startFailure);
    const { result, transfer = [] } = await handlers[data.type](data, post);
    reply({ re: data.re, build: BUILD, result, heap: peakHeap }, transfer);
  } catch (error) {
    /** @type {Fault | undefined} */
    let fault;
    try {
      if (isTrap(error)) fault = await recover();
    } catch {
      // No module could be started again: `ready` says so.
    }
    if (!(await ready)) {
      reply({ re: data.re, build: BUILD, error: `the converter could not be started: ${startFailure}`,
        unusable: 'module', heap: peakHeap });
      return;
    }
    const reason = fault ? `the converter failed while busy with ${fault.name} and was restarted` : reasonOf(error);
    reply({ re: data.re, build: BUILD, error: reason, fault, heap: peakHeap });
  }
};

reply({ re: 0, build: BUILD });
