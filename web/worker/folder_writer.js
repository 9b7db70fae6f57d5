// @ts-check
// The Worker's save into a folder the user picked: the plan of each job from the module, then
// each file written whole through a swap file, several at once, the samples read in groups.
import { SAVE_MEASURES as MEASURE, reasonOf } from '../protocol.js';
import { bytesIn, bytesOfFile, failureKindOf, filesIn, headerOf, jobFailure, pathOf, progressReporter } from '../saving.js';
import { fileOf, movedFolders, nameKeys, planJobs } from './binding.js';

/**
 * @import {Failure, PlannedJob, Progress, Reply, SaveRequest, SaveResult} from '../protocol.js'
 * @import {Doing} from './binding.js'
 */
/** @typedef {{start: number, end: number, files: number, left: number, bytes: Promise<ArrayBuffer> | null}} Group */

// Writes in flight at once: createWritable costs about 5 ms a file one at a time, about 1 ms with
// several under way; 16 under way wrote 2,000 files of 100 KiB 10-25 % faster than 8 here.
const IN_FLIGHT = 16;
const GROUP_BYTES = 8 * 1024 * 1024;
const GROUP_GAP = 64 * 1024;

let stopRequested = false;

/** Ends the save under way after the files it is writing. */
export function requestStop() { stopRequested = true; }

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

/**
 * The names in a folder by their keys, as the module folds them.
 * @param {FileSystemDirectoryHandle} folder @param {Doing} doing
 */
async function existingKeys(folder, doing) {
  /** @type {string[]} */
  const names = [];
  for await (const name of folder.keys()) names.push(name);
  const keys = nameKeys(names, doing);
  return new Map(keys.map((key, n) => [key, names[n]]));
}

/**
 * Whether the folder holds `name` already as a file of `size` bytes: then a save that skips what
 * is whole leaves it. A swap file appears only whole, so a file of the right size is the one written.
 * @param {FileSystemDirectoryHandle} folder @param {string | undefined} name @param {number} size
 */
async function isWhole(folder, name, size) {
  if (name === undefined) return false;
  try {
    const handle = await folder.getFileHandle(name);
    return (await handle.getFile()).size === size;
  } catch {
    return false;
  }
}

/**
 * @param {SaveRequest} request @param {(progress: Progress) => void} post
 * @returns {Promise<Reply<SaveResult>>}
 */
export async function saveToFolder({ jobs, dir, skipWhole = false }, post) {
  stopRequested = false;
  // The browser keeps every measure: a save's replace the last one's.
  for (const name of [MEASURE.plan, MEASURE.folder, MEASURE.files]) performance.clearMeasures(name);
  const planning = performance.now();
  const planned = await planJobs(jobs, 'save');
  performance.measure(MEASURE.plan, { start: planning });
  const plannedFiles = filesIn(planned);
  const report = progressReporter(post, plannedFiles, bytesIn(planned));
  /** @type {(Failure & {order: number[]})[]} */
  const failures = [];
  let written = 0;
  let skipped = 0;
  let bytes = 0;
  // Bytes of the files done, skipped ones included: what the bar counts.
  let bytesDone = 0;
  // The disk or the quota is full: every write after it would fail alike, so the save ends now.
  let full = false;
  /** The archives of which a file was written. @type {Set<number>} */
  const wrote = new Set();
  let stopped = false;
  for (const [jobNo, job] of planned.entries()) {
    if (stopRequested) { stopped = true; break; }
    const failure = jobFailure(job);
    if (failure) failures.push({ ...failure, order: [jobNo, -1] });
    // The plan gives its files' keys: only the names already in the folder are keyed here.
    const { files, keys, headerSize, offsets, sizes } = job.writes;
    report(job, 0, written + skipped, true, bytesDone);
    const file = fileOf(job.archive);
    if (files.length === 0 || !file) continue;
    let folder;
    let existing;
    const naming = performance.now();
    try {
      folder = job.folder ? await dir.getDirectoryHandle(job.folder, { create: true }) : dir;
      const doing = { during: /** @type {const} */ ('save'), name: job.name };
      if (!keys) throw new Error(`the plan of ${job.name} gave no name keys`);
      existing = await existingKeys(folder, doing);
    } catch (error) {
      failures.push({ file: job.folder, reason: reasonOf(error), order: [jobNo, -1] });
      continue;
    }
    performance.measure(MEASURE.folder, { start: naming });
    const into = folder;
    let next = 0;
    let done = 0;
    const { groups, groupOf, inPlace } = groupsOf(offsets, sizes, headerSize);
    const writing = performance.now();
    const lane = async () => {
      while (next < files.length && !stopRequested) {
        const n = next++;
        const group = groups[groupOf[n]];
        // The next group is read while this one is written: else every lane waits on its read.
        const after = groups[groupOf[n] + 1];
        if (after && after.files > 1) readGroup(file, after);
        const size = bytesOfFile(job.writes, n);
        try {
          const there = existing.get(keys[n]);
          if (skipWhole && await isWhole(into, there, size)) {
            ++skipped;
          } else {
            const body = await bodyOf(file, group, headerOf(job.writes, n), offsets[n], sizes[n], inPlace[n] === 1);
            await writeFile(into, files[n], there !== undefined, body);
            ++written;
            bytes += size;
            wrote.add(job.archive);
          }
        } catch (error) {
          const kind = failureKindOf(error);
          if (kind === 'full') { full = true; stopRequested = true; }
          failures.push({ file: pathOf(job, n), reason: reasonOf(error), kind, order: [jobNo, n] });
        }
        bytesDone += size;
        // The group's bytes go once its last file is written.
        if (--group.left === 0) group.bytes = null;
        ++done;
        report(job, done, written + skipped, false, bytesDone);
      }
    };
    await Promise.all(Array.from({ length: Math.min(IN_FLIGHT, files.length) }, lane));
    performance.measure(MEASURE.files, { start: writing });
    report(job, done, written + skipped, true, bytesDone);
    if (next < files.length) { stopped = true; break; }
  }
  // Lanes finish out of turn; the summary lists failures in plan order.
  failures.sort((a, b) => a.order[0] - b.order[0] || a.order[1] - b.order[1]);
  return { result: { written, stopped, full, skipped, bytes, planned: plannedFiles, failures: failures.map(({ order, ...failure }) => failure),
    folders: movedFolders(planned.filter((job) => wrote.has(job.archive))) } };
}
