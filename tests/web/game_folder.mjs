// A folder like a game's data folder, for the tests of a whole folder open: the "game" table of
// expected.py (42 archives, 20,382 entries, two damaged, two of Japanese names, one in a
// subfolder, an empty file, a .kva of text, a text file and desktop.ini), with what
// `kva2wav.exe --list` printed for each file and the SHA-256 of every file kva2wav.exe wrote.
//
// Making it takes Wine a while, so it is kept in the web build's folder, under a key of what it is
// made from (expected.py, the archive maker, kva2wav.exe); a test process that finds it made uses
// it as it is. One test process makes it while the others wait for it (a lock folder holding the
// maker's pid; one whose maker is gone is taken over), in a folder of its own renamed into place,
// so that no test sees half of it.
import {spawnSync} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {env, root} from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const cacheRoot = process.env.MIRUWAV_FIXTURES || path.join(root, 'build', 'web', 'fixtures');

function keyOf() {
  const hash = crypto.createHash('sha256');
  for (const file of [path.join(here, 'expected.py'), path.join(here, '..', 'cli', 'kva.py'), env.kva2wav()]) {
    hash.update(file).update(fs.readFileSync(file));
  }
  return hash.digest('hex').slice(0, 16);
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

function make(final) {
  const building = `${final}.${process.pid}.part`;
  fs.rmSync(building, {recursive: true, force: true});
  fs.mkdirSync(building, {recursive: true});
  const run = spawnSync('python3', [path.join(here, 'expected.py'), env.wineRun(), env.kva2wav(), building, 'game'],
                        {encoding: 'utf8', stdio: ['ignore', 'inherit', 'pipe']});
  if (run.status !== 0) {
    fs.rmSync(building, {recursive: true, force: true});
    throw new Error(`expected.py game failed (status ${run.status}): ${run.stderr}`);
  }
  // The files kva2wav.exe wrote are known by their digests; only the archives stay on disk. Paths
  // are kept relative to the fixture, which is renamed below.
  const result = JSON.parse(fs.readFileSync(path.join(building, 'expected.json'), 'utf8'));
  fs.rmSync(path.join(building, 'out'), {recursive: true, force: true});
  const inside = path.join(building, 'in');
  const listing = {
    ...result,
    out: undefined,
    archives: result.archives.map((archive) => ({...archive, path: path.relative(inside, archive.path)})),
  };
  fs.writeFileSync(path.join(building, 'listing.json'), JSON.stringify(listing));
  fs.rmSync(path.join(building, 'expected.json'));
  try {
    fs.renameSync(building, final);
  } catch (error) {
    // Another test made it first: its copy is the same.
    fs.rmSync(building, {recursive: true, force: true});
    if (!fs.existsSync(path.join(final, 'listing.json'))) throw error;
  }
  // Fixtures of older keys are of no more use.
  for (const name of fs.readdirSync(cacheRoot)) {
    const other = path.join(cacheRoot, name);
    if (name.startsWith('game-') && !/\.(part|lock)$/.test(name) && other !== final) fs.rmSync(other, {recursive: true, force: true});
  }
}

/**
 * The game's folder, made once per key.
 * @returns {{folder: string, archives: object[], byName: Record<string, object>, direct: string[],
 *            tree: Record<string, {sha256: string, size: number}>, listStatus: number, convertStatus: number}}
 *   folder: the folder to open; archives: every file given to kva2wav.exe, with its `path` (absolute),
 *   `name`, `count` and `rows` (null for a file that is not an archive) and `said` (its line on
 *   standard error, or null); byName: the same by file name; direct: the names of the files directly
 *   inside the folder, of which opening the folder takes those named .kva (the subfolder's archive
 *   is not among them);
 *   tree: every file kva2wav.exe wrote, by its path in the output folder ("voice_ch07/v_ch07_0123.wav").
 */
export function gameFolder() {
  fs.mkdirSync(cacheRoot, {recursive: true});
  const final = path.join(cacheRoot, `game-${keyOf()}`);
  const made = () => fs.existsSync(path.join(final, 'listing.json'));
  const lock = `${final}.lock`;
  const pause = new Int32Array(new SharedArrayBuffer(4));
  while (!made()) {
    try {
      fs.mkdirSync(lock);
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
      let holder = NaN;
      try { holder = Number(fs.readFileSync(path.join(lock, 'pid'), 'utf8')); } catch { /* not written yet */ }
      // A lock without a pid a while after it was taken is one whose maker ended before writing it.
      const orphan = Number.isNaN(holder) && Date.now() - (fs.statSync(lock, {throwIfNoEntry: false})?.mtimeMs ?? 0) > 10000;
      if ((Number.isInteger(holder) && !alive(holder)) || orphan) fs.rmSync(lock, {recursive: true, force: true});
      // The poll interval while another process makes it; the state awaited stays once reached.
      else Atomics.wait(pause, 0, 0, 200);
      continue;
    }
    try {
      fs.writeFileSync(path.join(lock, 'pid'), String(process.pid));
      if (!made()) make(final);
    } finally {
      fs.rmSync(lock, {recursive: true, force: true});
    }
  }
  const folder = path.join(final, 'in');
  const listing = JSON.parse(fs.readFileSync(path.join(final, 'listing.json'), 'utf8'));
  const archives = listing.archives.map((archive) => ({...archive, path: path.join(folder, archive.path)}));
  return {
    ...listing,
    folder,
    archives,
    byName: Object.fromEntries(archives.map((archive) => [archive.name, archive])),
    direct: archives.filter((archive) => path.dirname(archive.path) === folder).map((archive) => archive.name),
  };
}
