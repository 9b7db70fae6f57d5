// The Worker that owns the conversion module. The page asks it to open archives, to plan a play or
// a save, to save into a folder and to stop; it answers with plain data and transferred buffers.
// Every rule (recognition, kinds, names, headers, which entries a save writes) comes from the
// module; this file moves bytes.
'use strict';

importScripts('miruwav.js');

const KINDS = ['sound', 'other', 'short', 'unreadable', 'damaged'];
// Writes in flight at once: createWritable costs about 5 ms a file one at a time, about 1 ms with
// several under way.
const IN_FLIGHT = 8;
const PROGRESS_EVERY_MS = 100;
const GROUP_BYTES = 8 * 1024 * 1024;
const GROUP_GAP = 64 * 1024;

let module = null;
let peakHeap = 0;
const archives = new Map(); // id -> {file, handle, mount, info}
let nextId = 1;
let stopRequested = false;

const ready = createMiruWav().then((m) => {
  module = m;
  module.FS.mkdir('/in');
  notePeak();
});

function notePeak() { peakHeap = Math.max(peakHeap, module.HEAPU8.length); }

// Calls a module function that returns a malloc'd JSON string, and frees it.
function callJson(name, types, args) {
  const pointer = module.ccall(name, 'number', types, args);
  notePeak();
  if (!pointer) throw new Error(`${name} returned nothing`);
  try {
    return JSON.parse(module.UTF8ToString(pointer));
  } finally {
    module.ccall('mw_free', null, ['number'], [pointer]);
  }
}

function plan(handle, indices) { return callJson('mw_plan', ['number', 'string'], [handle, indices]); }

function headerBytes(hex, target = new Uint8Array(hex.length / 2), at = 0) {
  for (let i = 0; i < hex.length; i += 2) target[at + i / 2] = parseInt(hex.substr(i, 2), 16);
  return target;
}

function open(file) {
  const id = nextId++;
  const mount = `/in/${id}`;
  module.FS.mkdir(mount);
  module.FS.mount(module.WORKERFS, { files: [file] }, mount);
  const described = callJson('mw_open', ['string'], [`${mount}/${file.name}`]);
  const { entries, ...info } = described;
  info.id = id;
  archives.set(id, { file, handle: info.handle, mount, info, rows: entries.map(([index]) => index) });
  const count = entries.length;
  const columns = {
    index: new Float64Array(count),
    kind: new Uint8Array(count),
    channels: new Float64Array(count),
    rate: new Float64Array(count),
    bits: new Float64Array(count),
    duration: new Float64Array(count),
    size: new Float64Array(count),
    // 1: the entry has a file name.
    flags: new Uint8Array(count),
  };
  const names = new Array(count);
  const number = (value) => (value === null || value === undefined ? NaN : value);
  entries.forEach(([index, name, kind, channels, rate, bits, duration, size, fileName], row) => {
    columns.index[row] = index;
    columns.kind[row] = KINDS.indexOf(kind);
    columns.channels[row] = number(channels);
    columns.rate[row] = number(rate);
    columns.bits[row] = number(bits);
    columns.duration[row] = number(duration);
    columns.size[row] = size;
    columns.flags[row] = fileName ? 1 : 0;
    names[row] = fileName || name;
  });
  // The names travel as one string: the module shows control characters as \xNN, so no name
  // holds a line break.
  const result = { info, columns, names: names.join('\n') };
  return { result, transfer: Object.values(columns).map((column) => column.buffer) };
}

// Which rows a save of every entry writes (a later entry of the same name wins), by row.
function written({ archive }) {
  const { handle, rows } = archives.get(archive);
  const flags = new Uint8Array(rows.length);
  const rowOf = new Map(rows.map((index, row) => [index, row]));
  for (const [index] of plan(handle, '').writes) flags[rowOf.get(index)] = 1;
  return { result: flags, transfer: [flags.buffer] };
}

function reset() {
  for (const archive of archives.values()) {
    if (archive.handle) module.ccall('mw_close', null, ['number'], [archive.handle]);
    module.FS.unmount(archive.mount);
    module.FS.rmdir(archive.mount);
  }
  archives.clear();
  return { result: null };
}

function playback({ archive, index }) {
  const { handle } = archives.get(archive);
  const [write] = plan(handle, String(index)).writes;
  if (!write) return { result: null };
  const header = headerBytes(write[2]);
  return { result: { header, offset: write[3], size: write[4] }, transfer: [header.buffer] };
}

// The writes of each job ({archive, indices}), in archive order, with their headers as bytes.
function planJobs(jobs) {
  return jobs.map(({ archive, indices }) => {
    const { handle, info } = archives.get(archive);
    let planned;
    try {
      planned = plan(handle, indices);
    } catch (error) {
      // The archive could not be read for the plan (a File changed since it was picked): it
      // writes nothing, and says why.
      planned = { writes: [], failed: null, error: reasonOf(error) };
    }
    const count = planned.writes.length;
    const writes = {
      files: new Array(count),
      headers: new Uint8Array(count * 44),
      offsets: new Float64Array(count),
      sizes: new Float64Array(count),
    };
    planned.writes.forEach(([, file, header, offset, size], n) => {
      writes.files[n] = file;
      headerBytes(header, writes.headers, n * 44);
      writes.offsets[n] = offset;
      writes.sizes[n] = size;
    });
    const failed = planned.failed ? `entry ${planned.failed.entry}: ${planned.failed.reason}` : planned.error || null;
    return { archive, name: info.archive, folder: info.folder, writes, failed };
  });
}

function planForZip({ jobs }) {
  const planned = planJobs(jobs);
  const transfer = planned.flatMap(({ writes }) => [writes.headers.buffer, writes.offsets.buffer, writes.sizes.buffer]);
  return { result: planned, transfer };
}

function reasonOf(error) { return error && error.message ? error.message : String(error); }

// Writes one file through a swap file: it appears whole on close(), and on any failure the swap
// is dropped, and a file this save created is removed again.
async function writeFile(folder, name, existing, body) {
  const handle = await folder.getFileHandle(name, { create: true });
  let writable = null;
  try {
    writable = await handle.createWritable();
    // One write a file: each write() costs a round trip to the browser's file system.
    await writable.write(body);
    await writable.close();
  } catch (error) {
    if (writable) await writable.abort().catch(() => {});
    if (!existing.has(name.toLowerCase())) await folder.removeEntry(name).catch(() => {});
    throw error;
  }
}

// Samples that lie one after the other in the archive are read with one File read of up to
// GROUP_BYTES (a read costs about a millisecond whatever its size), then written from memory; a
// sound alone in its group is written straight from its File slice.
function groupsOf(offsets, sizes) {
  const groups = [];
  const groupOf = new Uint32Array(offsets.length);
  let group = null;
  for (let n = 0; n < offsets.length; ++n) {
    const start = offsets[n];
    const end = start + sizes[n];
    const follows = group && start >= group.end && start - group.end <= GROUP_GAP && end - group.start <= GROUP_BYTES;
    if (follows) {
      group.end = end;
      ++group.files;
      ++group.left;
    } else {
      group = { start, end, files: 1, left: 1, bytes: null };
      groups.push(group);
    }
    groupOf[n] = groups.length - 1;
  }
  return { groups, groupOf };
}

// The WAV file of write `n`: its header and its samples, from the group's bytes or the File.
async function bodyOf(file, group, header, offset, size) {
  if (group.files === 1) return new Blob([header, file.slice(offset, offset + size)]);
  if (!group.bytes) group.bytes = file.slice(group.start, group.end).arrayBuffer();
  const bytes = new Uint8Array(await group.bytes, offset - group.start, size);
  const body = new Uint8Array(header.length + size);
  body.set(header);
  body.set(bytes, header.length);
  return body;
}

async function existingNames(folder) {
  const names = new Set();
  for await (const name of folder.keys()) names.add(name.toLowerCase());
  return names;
}

async function saveToFolder({ jobs, dir }, post) {
  stopRequested = false;
  const planned = planJobs(jobs);
  const batchTotal = planned.reduce((sum, job) => sum + job.writes.files.length, 0);
  const failures = [];
  let written = 0;
  let stopped = false;
  let lastPost = 0;
  const report = (job, done, force) => {
    const now = performance.now();
    if (!force && now - lastPost < PROGRESS_EVERY_MS) return;
    lastPost = now;
    post({ archive: job.archive, name: job.name, archiveDone: done, archivePlanned: job.writes.files.length,
      batchDone: written, batchTotal });
  };
  for (const [jobNo, job] of planned.entries()) {
    if (stopRequested) { stopped = true; break; }
    const { file } = archives.get(job.archive);
    if (job.failed) failures.push({ file: job.name, reason: job.failed, order: [jobNo, -1] });
    const { files, headers, offsets, sizes } = job.writes;
    report(job, 0, true);
    if (files.length === 0) continue;
    let folder;
    let existing;
    try {
      folder = job.folder ? await dir.getDirectoryHandle(job.folder, { create: true }) : dir;
      existing = await existingNames(folder);
    } catch (error) {
      failures.push({ file: job.folder, reason: reasonOf(error), order: [jobNo, -1] });
      continue;
    }
    let next = 0;
    let done = 0;
    const pathOf = (n) => (job.folder ? `${job.folder}/${files[n]}` : files[n]);
    const { groups, groupOf } = groupsOf(offsets, sizes);
    const lane = async () => {
      while (next < files.length && !stopRequested) {
        const n = next++;
        const group = groups[groupOf[n]];
        try {
          const body = await bodyOf(file, group, headers.subarray(n * 44, n * 44 + 44), offsets[n], sizes[n]);
          await writeFile(folder, files[n], existing, body);
          ++written;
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
    report(job, done, true);
    if (next < files.length) { stopped = true; break; }
  }
  // Lanes finish out of turn; the summary lists failures in plan order.
  failures.sort((a, b) => a.order[0] - b.order[0] || a.order[1] - b.order[1]);
  return { result: { written, stopped, failures: failures.map(({ file, reason }) => ({ file, reason })), batchTotal } };
}

const handlers = {
  open: ({ file }) => open(file),
  folder: ({ names }) => ({ result: callJson('mw_folder_order', ['string'], [names]) }),
  reset,
  written,
  play: playback,
  plan: planForZip,
  save: saveToFolder,
};

self.onmessage = async ({ data }) => {
  if (data.type === 'stop') { stopRequested = true; return; }
  const post = (progress) => self.postMessage({ re: data.re, progress });
  try {
    await ready;
    const { result, transfer = [] } = await handlers[data.type](data, post);
    self.postMessage({ re: data.re, result, heap: peakHeap }, transfer);
  } catch (error) {
    self.postMessage({ re: data.re, error: reasonOf(error), heap: peakHeap });
  }
};
