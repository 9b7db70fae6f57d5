// What the browser tests share: the archives and kva2wav.exe's results for them, the page served
// from the built site, Chromium, the steps a person takes on the page, found by role and
// accessible name, and a downloaded zip's members read back by Python's zipfile. The one seam is the folder picker, which returns a fresh folder of the
// origin's private file system, so that the page's own write path runs.
//
// Waits poll only for states that stay once reached (a row shown, the summary present), so none
// can be missed; the sleep in `until` is the poll interval, never a wait of its own.
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {after, before} from 'node:test';
import {chromium} from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '..', '..');

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests through ctest --preset web`);
  return value;
}

export const env = {
  site: process.env.MIRUWAV_SITE || path.join(root, 'build', 'web', 'site'),
  kva2wav: () => required('MIRUWAV_KVA2WAV'),
  wineRun: () => required('MIRUWAV_WINE_RUN'),
  screenshots: process.env.MIRUWAV_SCREENSHOTS || path.join(root, 'build', 'web', 'screenshots'),
  chromium: process.env.MIRUWAV_CHROMIUM || '/usr/bin/chromium',
  firefox: process.env.MIRUWAV_FIREFOX || '/usr/bin/firefox-esr',
};

// Scratch folders, removed when the test file's process ends.
const scratches = [];
process.on('exit', () => scratches.forEach((dir) => fs.rmSync(dir, {recursive: true, force: true})));
export function scratch(what) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `miruwav-web-${what}-`));
  scratches.push(dir);
  return dir;
}

// The archives of one table of tests/web/expected.py and what kva2wav.exe made of them.
export function expected(set) {
  if (!fs.existsSync(env.kva2wav())) throw new Error(`${env.kva2wav()} is missing: build the win32 preset first`);
  const dir = scratch(set);
  const run = spawnSync('python3', [path.join(here, 'expected.py'), env.wineRun(), env.kva2wav(), dir, set],
                        {encoding: 'utf8', stdio: ['ignore', 'inherit', 'pipe']});
  if (run.status !== 0) throw new Error(`expected.py ${set} failed (status ${run.status}): ${run.stderr}`);
  const result = JSON.parse(fs.readFileSync(path.join(dir, 'expected.json'), 'utf8'));
  return {...result, dir, byName: Object.fromEntries(result.archives.map((a) => [a.name, a]))};
}

// Polls `probe` until it returns a truthy value; on timeout fails saying what was awaited and
// what was seen last.
export async function until(what, probe, {timeout = 60000, interval = 25} = {}) {
  const deadline = Date.now() + timeout;
  let seen;
  for (;;) {
    seen = await probe();
    if (seen) return seen;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms waiting for ${what}; last seen: ${JSON.stringify(seen)}`);
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

// The built site on 127.0.0.1 at a port the system picks, by the server of scripts/run.sh --web, so
// that the tests get the headers users' servers are asked to send; `log` holds the paths it was
// asked for.
export async function serve(site = env.site) {
  if (!fs.existsSync(path.join(site, 'index.html'))) throw new Error(`no built page in ${site}: build the web preset`);
  const server = spawn('python3', ['-u', path.join(root, 'scripts', 'serve_web.py'), '--port', '0', site],
                       {stdio: ['ignore', 'pipe', 'pipe']});
  const log = [];
  server.stderr.setEncoding('utf8');
  server.stderr.on('data', (text) => log.push(...text.split('\n').filter(Boolean)));
  const port = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.setEncoding('utf8');
    server.stdout.on('data', (text) => {
      out += text;
      const match = /port (\d+)/.exec(out);
      if (match) resolve(Number(match[1]));
    });
    server.on('exit', (code) => reject(new Error(`serve_web.py ended (${code}): ${out} ${log.join('\n')}`)));
  });
  return {origin: `http://127.0.0.1:${port}`, port, log, close: () => server.kill()};
}

// A proxy that every request of the browser goes through, loopback included: it records each
// one and passes on only those to the page's own server. Requests anywhere else get 403.
export async function recordingProxy(origin) {
  const target = new URL(origin);
  const seen = [];
  const proxy = http.createServer((request, response) => {
    seen.push(request.url);
    let url;
    try {
      url = new URL(request.url);
    } catch {
      response.writeHead(400).end();
      return;
    }
    if (url.host !== target.host) {
      response.writeHead(403).end();
      return;
    }
    const onward = http.request({host: target.hostname, port: target.port, path: url.pathname + url.search,
                                 method: request.method, headers: request.headers}, (answer) => {
      response.writeHead(answer.statusCode, answer.headers);
      answer.pipe(response);
    });
    onward.on('error', () => response.destroy());
    request.pipe(onward);
  });
  proxy.on('connect', (request, socket) => {
    seen.push(`CONNECT ${request.url}`);
    socket.destroy();
  });
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  return {server: `http://127.0.0.1:${proxy.address().port}`, seen, close: () => proxy.close()};
}

export function launchChromium(options = {}) {
  return chromium.launch({executablePath: env.chromium, headless: true, ...options});
}

// A test file's archives (the tables of expected.py named in `sets`), server, Chromium and, if
// asked, the recording proxy, made before its tests and closed after them; the returned object
// holds them once made.
export function setUp({sets = [], launch, proxy = false} = {}) {
  const made = {};
  before(async () => {
    for (const set of sets) made[set] = expected(set);
    made.server = await serve();
    if (proxy) made.proxy = await recordingProxy(made.server.origin);
    made.browser = await launchChromium(launch);
  });
  after(async () => {
    await made.browser?.close();
    made.proxy?.close();
    made.server?.close();
  });
  return made;
}

// The one seam: the folder picker gives a fresh folder of the origin's private file system,
// whose name the test reads back; with `same`, the one folder every time, as a person who picks
// the folder of the last save again.
export const pickerSeam = (same = false) => {
  const picked = [];
  Object.defineProperty(window, '__miruwavPicked', {value: picked});
  window.showDirectoryPicker = async function showDirectoryPicker(options = {}) {
    // An open (read only) is handed the folder the test filled (fillOpened); a save a new folder.
    if (options.mode !== 'readwrite') {
      if (!window.__miruwavOpened) throw new DOMException('the test filled no folder to open', 'NotFoundError');
      const opened = await (await navigator.storage.getDirectory()).getDirectoryHandle('opened');
      return opened.getDirectoryHandle(window.__miruwavOpened);
    }
    const name = same ? 'picked-0' : `picked-${picked.length}`;
    picked.push(name);
    const root = await navigator.storage.getDirectory();
    return root.getDirectoryHandle(name, {create: true});
  };
};

export const english = {
  tagline: 'Open .kva sound archives, listen to any entry, save them as WAV files.',
  open: 'Open archives…', openFolder: 'Open a folder…', saveAll: 'Save all', saveSelected: 'Save selected',
  stop: 'Stop', filter: 'Filter by name', archiveBar: 'Archive', batchBar: 'Overall', player: 'Player',
  language: '日本語', play: 'Play', select: 'Select', busy: 'Busy: stop the save or wait for it to end.',
  privacy: 'Everything stays on this device: this page requests nothing but its own files.',
  // A save's summary, once there, begins with how it ended: one of these.
  ended: /Written: |Stopped: |The download was cancelled|The disk or the storage quota is full/,
  written: 'Written', stopped: 'Stopped', skipWhole: 'Skip files already saved whole', playThrough: 'Play through',
  overview: 'Overview', collapseAll: 'Hide every table', expandAll: 'Show every table',
  clearSelection: 'Clear selection', selectShown: 'Select every row shown', closeAll: 'Close all',
  columns: ['#', 'Name', 'Kind', 'Channels', 'Rate', 'Bits', 'Duration', 'Size', 'Note'],
  kinds: {sound: 'sound', other: 'other', damaged: 'damaged', short: 'short', unreadable: 'unreadable'},
};
export const japanese = {
  tagline: '.kva 音声アーカイブを開き、項目を聴いて、WAV ファイルとして保存します。',
  open: 'アーカイブを開く…', openFolder: 'フォルダーを開く…', saveAll: 'すべて保存', saveSelected: '選択を保存',
  stop: '停止', filter: '名前で絞り込む', archiveBar: 'アーカイブ', batchBar: '全体', player: 'プレーヤー',
  language: 'English', play: '再生', select: '選択', busy: '保存中です。停止するか、終わるまでお待ちください。',
  privacy: 'すべてこの端末の中で行われます。このページは自分のファイルしか読み込みません。',
  ended: /書き込み: |中止しました|ダウンロードは取り消され|ディスクか保存領域がいっぱい/, skipWhole: '保存済みのファイルは飛ばす', playThrough: '連続再生',
  columns: ['番号', '名前', '種類', 'チャンネル', 'サンプリング周波数', 'ビット数', '長さ', 'サイズ', '備考'],
  kinds: {sound: '音声', other: 'その他', damaged: '破損', short: 'ヘッダー不足', unreadable: '読めない'},
};

// What a page reports that a person would take for a fault (its errors, its console's errors,
// any dialog, dismissed), gathered as it happens. Choosers are caught from the start: the driver
// turns catching on asynchronously when a test first waits for one, and a key pressed at once
// could open the chooser before that.
export function watchPage(page) {
  page.on('filechooser', () => {});
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('dialog', (dialog) => {
    problems.push(`dialog: ${dialog.type()} ${dialog.message()}`);
    dialog.dismiss().catch(() => {});
  });
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  return problems;
}

// The service worker has taken the page once it is activated and controls it.
export const controlled = (page) => until('the service worker to control the page', () => page.evaluate(async () =>
  (await navigator.serviceWorker.getRegistration())?.active?.state === 'activated' &&
  Boolean(navigator.serviceWorker.controller)));

// A new context (its own private file system) with the page loaded from `at` (its path and query)
// and the picker seam in place (`samePicked`: one folder for every save); `touch` makes it a
// phone's: a touch screen, the viewport meta tag honoured. `noPicker` takes the folder picker
// away, as in the browsers that have none, so that the page saves a zip.
export async function openPage(browser, origin, {locale = 'en-US', scale = 1, viewport = {width: 1280, height: 900},
                                                 bypassCSP = false, proxy, at = '/', touch = false,
                                                 colorScheme = 'light', samePicked = false, noPicker = false} = {}) {
  const context = await browser.newContext({locale, deviceScaleFactor: scale, viewport, bypassCSP, proxy, colorScheme,
                                            hasTouch: touch, isMobile: touch});
  if (noPicker) await context.addInitScript(() => { delete window.showDirectoryPicker; });
  else await context.addInitScript(pickerSeam, samePicked);
  const page = await context.newPage();
  const problems = watchPage(page);
  await page.goto(origin + at);
  return {context, page, problems, texts: locale.startsWith('ja') ? japanese : english};
}

// Opens archives as a person does: the button, then the files in the chooser it brings up.
export async function openArchives(page, files, texts = english) {
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', {name: texts.open, exact: true}).click();
  await (await chooser).setFiles(files);
}

export const region = (page, name) => page.getByRole('region', {name, exact: true});

export async function waitForArchives(page, names) {
  for (const name of names) await region(page, name).waitFor({state: 'visible', timeout: 60000});
}

// Every row of an archive's grid as {column header: cell text}, scrolling it with the wheel to
// bring the rows that are not drawn into view. A figure shown in a person's units is read from
// the cell's data-exact, kva2wav's own figure; `shown` has the same rows as the cells read.
export async function gridRows(page, name, texts = english) {
  const grid = page.getByRole('grid', {name, exact: true});
  await grid.waitFor({state: 'visible'});
  const headers = (await grid.getByRole('columnheader').allInnerTexts()).map((text) => text.trim());
  const rowCount = Number(await grid.getAttribute('aria-rowcount'));
  const rows = new Map();
  const shown = new Map();
  for (let stale = 0; stale < 3;) {
    const before = rows.size;
    for (const row of await grid.getByRole('row').all()) {
      const [cells, texts] = await row.getByRole('gridcell').evaluateAll((all) => [
        all.map((cell) => cell.dataset.exact ?? cell.innerText.trim()), all.map((cell) => cell.innerText.trim())]);
      if (cells.length === 0) continue;
      const key = Number(await row.getAttribute('aria-rowindex'));
      rows.set(key, Object.fromEntries(headers.map((header, i) => [header, cells[i]])));
      shown.set(key, Object.fromEntries(headers.map((header, i) => [header, texts[i]])));
    }
    // The header row counts in aria-rowcount too.
    if (rows.size >= rowCount - 1) break;
    stale = rows.size === before ? stale + 1 : 0;
    await grid.hover();
    await page.mouse.wheel(0, 600);
  }
  const inOrder = (map) => [...map.entries()].sort((a, b) => a[0] - b[0]).map(([, row]) => row);
  return {headers, rowCount, rows: inOrder(rows), shown: inOrder(shown)};
}

// The summary of the last save, once it is there.
export async function summary(page, texts = english) {
  const status = page.getByRole('status').filter({hasText: texts.ended});
  await status.waitFor({state: 'visible', timeout: 120000});
  return (await status.innerText()).trim();
}

// The summary of the save after the one that said `previous` (null for none), once it is there:
// the last one stays shown until the next save starts.
export async function nextSummary(page, previous, texts = english) {
  const status = page.getByRole('status').filter({hasText: texts.ended});
  return until('the summary of the next save', async () => {
    if (!await status.count()) return null;
    const text = (await status.innerText()).trim();
    return text !== previous ? text : null;
  }, {timeout: 120000});
}

// The converter's largest heap in MiB, as the page keeps it beside the summary of the last save.
export const peakMemory = async (page) => {
  const mib = await page.locator('#summary').getAttribute('data-peak-mib');
  return mib === null ? null : Number(mib);
};

// What the page wrote into the last folder the picker gave: each file's size and SHA-256, read
// back inside the page.
export function savedTree(page, {hash = true} = {}) {
  return page.evaluate(async (hash) => {
    const picked = window.__miruwavPicked;
    if (!picked.length) return {error: 'the folder picker was never called'};
    const root = await navigator.storage.getDirectory();
    const folder = await root.getDirectoryHandle(picked.at(-1));
    const tree = {};
    const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
    async function walk(dir, prefix) {
      for await (const [name, handle] of dir.entries()) {
        if (handle.kind === 'directory') {
          await walk(handle, prefix + name + '/');
        } else {
          const file = await handle.getFile();
          tree[prefix + name] = {size: file.size, ...(hash ? {sha256: hex(await crypto.subtle.digest('SHA-256', await file.arrayBuffer()))} : {})};
        }
      }
    }
    await walk(folder, '');
    return tree;
  }, hash);
}

// The bars' values while saving, and (hidden then) after it.
export async function bars(page, texts = english) {
  const read = async (name) => {
    const bar = page.getByRole('progressbar', {name, exact: true, includeHidden: true});
    return bar.evaluate((el) => ({value: el.value, max: el.max, position: el.position}));
  };
  return {archive: await read(texts.archiveBar), batch: await read(texts.batchBar)};
}

// The grid's text for each of kva2wav --list's rows, as the page promises to show it.
export function shownRow(row, texts = english) {
  return {
    index: String(row.index),
    name: row.kind === 'sound' && row.file ? row.file : row.name,
    kind: texts.kinds[row.kind],
    channels: row.channels === null ? '' : String(row.channels),
    rate: row.rate === null ? '' : String(row.rate),
    bits: row.bits === null ? '' : String(row.bits),
    duration: row.duration === null ? '' : row.duration,
    size: String(row.size),
    // A row that gives a file says nothing; a damaged one or a sound without a file name says why.
    noteEmpty: row.kind === 'sound' ? Boolean(row.file) : row.kind === 'damaged' ? false : null,
  };
}

// The SHA-256 of the WAV the player took after `previous` (a blob: URL), once it plays or has
// played; it reads the blob back inside the page, so the page must be opened with bypassCSP.
export async function playedDigest(page, previous = '', texts = english) {
  const player = page.getByLabel(texts.player, {exact: true});
  const seen = await until('the player to take a new blob: source', () => player.evaluate(async (audio, previous) => {
    if (!audio.src.startsWith('blob:') || audio.src === previous || audio.readyState < 1) return null;
    const bytes = await (await fetch(audio.src)).arrayBuffer();
    const digest = [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))]
        .map((b) => b.toString(16).padStart(2, '0')).join('');
    return {src: audio.src, sha256: digest};
  }, previous));
  await until('the player to play', () => player.evaluate((audio) => audio.currentTime > 0 || audio.ended));
  return seen;
}

// Opens a folder as a person does: the button, then the folder in the chooser. Handing over a
// folder of 120,000 files takes the driver a minute or more, and over five minutes once while the
// machine's disk was busy, hence the long timeout.
// Opens a folder as a person does: the button, then the folder in the picker it brings up, which
// is the folder picker where the page has one (the seam's, handed a copy of the folder in the
// private file system), else the folder input's chooser.
export async function openFolder(page, folder, texts = english) {
  if (await page.evaluate(() => typeof window.showDirectoryPicker === 'function')) {
    await fillOpened(page, folder);
    await page.getByRole('button', {name: texts.openFolder, exact: true}).click();
    return;
  }
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', {name: texts.openFolder, exact: true}).click();
  await (await chooser).setFiles(folder, {timeout: 600000});
}

// Copies `folder` from the disk, its subfolders too, into the private file system's "opened"
// folder under its own name, for the seam's folder picker to hand to the next open. The files come
// in through an input of the test's own, taken away afterwards.
export async function fillOpened(page, folder) {
  const id = '__miruwav-fill';
  await page.evaluate((id) => {
    const input = Object.assign(document.createElement('input'), {type: 'file', id, hidden: true, webkitdirectory: true});
    document.body.append(input);
  }, id);
  await page.setInputFiles(`#${id}`, folder, {timeout: 600000});
  const copied = await page.evaluate(async ({id, base}) => {
    const input = document.getElementById(id);
    const files = [...input.files];
    input.remove();
    const opened = await (await navigator.storage.getDirectory()).getDirectoryHandle('opened', {create: true});
    await opened.removeEntry(base, {recursive: true}).catch((error) => { if (error.name !== 'NotFoundError') throw error; });
    const top = await opened.getDirectoryHandle(base, {create: true});
    for (let at = 0; at < files.length; at += 256) {
      await Promise.all(files.slice(at, at + 256).map(async (file) => {
        const parts = file.webkitRelativePath.split('/').slice(1);
        let dir = top;
        for (const part of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(part, {create: true});
        const handle = await dir.getFileHandle(parts.at(-1), {create: true});
        if (!file.size) return;
        const writable = await handle.createWritable();
        await writable.write(file);
        await writable.close();
      }));
    }
    window.__miruwavOpened = base;
    return files.length;
  }, {id, base: path.basename(folder)});
  if (!copied) throw new Error(`${folder}: no file to open`);
}

// Every member of a zip, by Python's zipfile, read as a stream: {path: {sha256, size, stored,
// utf8}}, whether it is stored and has its name flagged as UTF-8; `order` is the paths in the
// zip's own order, so that a path given twice shows.
const readZip = `
import hashlib, json, sys, zipfile
def digest(z, i):
    h = hashlib.sha256()
    with z.open(i) as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({"order": z.namelist(),
                      "members": {i.filename: {"sha256": digest(z, i), "size": i.file_size,
                                              "stored": i.compress_type == zipfile.ZIP_STORED,
                                              "utf8": bool(i.flag_bits & 0x800)}
                                  for i in z.infolist() if not i.is_dir()}}))
`;
export function zipMembers(zip) {
  const read = spawnSync('python3', ['-c', readZip, zip], {encoding: 'utf8', maxBuffer: 1 << 26});
  if (read.status !== 0) throw new Error(`zipfile could not read ${zip}: ${read.stderr}`);
  return JSON.parse(read.stdout);
}
