// The page's figures beside native kva2wav, in one run: saving 2,000 entries of 100 KiB into the
// origin's private file system against `kva2wav -j1` and against the browser's own floor (the
// same 2,000 files, names and sizes, written by a bare Worker with nothing of the page), with the
// save's phases and each write's steps; the time from opening a 20,000- and a 300,000-entry
// archive to the first row shown; the longest main-thread task while opening, sorting every
// column both ways, scrolling and saving; the converter's peak memory for 300,000 entries with a
// plan of every row, and on a sparse archive above 2 GiB; and, for a 60 s stereo 44.1 kHz entry,
// the time from the click on its play button to its waveform drawn and to the player's `playing`,
// beside a bare <audio>'s start on the same format; the play start on one page, warm, and the first
// click after an open, beside a bare <audio> given a header and a slice of the same File; 40 archives
// of 500 entries opened at once, to the last table shown, and the longest task while the overview,
// the filter and the selection change.
// It prints figures and "target met"/"target missed"; it never fails because of a figure.
//
// Usage: node bench/web.mjs --site build/web/site --kva2wav build/linux/kva2wav
//                           --make-archive build/linux/make_archive --data DIR [--rounds N]
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
const { chromium } = require("playwright-core");

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  if (at < 0) {
    if (fallback === undefined) throw new Error(`web.mjs: ${name} is required`);
    return fallback;
  }
  return process.argv[at + 1];
}

const site = path.resolve(option("--site"));
const kva2wav = path.resolve(option("--kva2wav"));
const makeArchive = path.resolve(option("--make-archive"));
const data = path.resolve(option("--data"));
const rounds = Number(option("--rounds", "5"));
// "zip" runs the zip's part alone (the folder save, the zip and their floor, in Chromium and Firefox).
const only = option("--only", "");

function run(command, args) {
  const result = spawnSync(command, args, { stdio: ["ignore", "ignore", "inherit"] });
  if (result.status !== 0) throw new Error(`${command} ${args.join(" ")} exited with ${result.status}`);
}

function archive(name, args) {
  const file = path.join(data, name);
  if (!fs.existsSync(file)) {
    run(makeArchive, [...args, `${file}.part`]);
    fs.renameSync(`${file}.part`, file);
  }
  return file;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// A server of the site's files on a free loopback port, as scripts/run.sh --web serves it.
async function serve(folder = site) {
  const server = spawn("python3", [fileURLToPath(new URL("../scripts/serve_web.py", import.meta.url)), "--port", "0", folder], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  let text = "";
  for await (const chunk of server.stdout) {
    text += chunk;
    // The whole line, so that a port number split between two reads is never taken for a shorter one.
    const port = /port (\d+)\n/.exec(text);
    if (port) return { server, url: `http://127.0.0.1:${port[1]}/` };
  }
  throw new Error("the server ended before it said its port");
}

async function openPage(browser, url) {
  const context = await browser.newContext({ locale: "en-US" });
  // The folder picker gives a fresh folder of the origin's private file system; the main
  // thread's long tasks (over 50 ms) are noted from the start; and the time a file is handed to
  // the page (the chooser's change event, as a drop's event) and the first frame that shows a row
  // of the table are noted, in the page's own clock.
  await context.addInitScript(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longTasks.push({ start: entry.startTime, duration: entry.duration });
    }).observe({ type: "longtask", buffered: true });
    window.showDirectoryPicker = async () => {
      const root = await navigator.storage.getDirectory();
      return root.getDirectoryHandle(`bench-${Date.now()}-${Math.random()}`, { create: true });
    };
    // A save from the click on its button to its summary in the page.
    window.saving = { clicked: 0, summary: 0 };
    addEventListener("click", (event) => {
      if (event.target instanceof Element && event.target.closest("#save-all, #save-selected")) {
        window.saving = { clicked: performance.now(), summary: 0 };
      }
    }, true);
    addEventListener("DOMContentLoaded", () => {
      const summary = document.getElementById("summary");
      new MutationObserver(() => {
        if (window.saving.clicked && !window.saving.summary && /Written:|Stopped:|Failed:/.test(summary.textContent)) {
          window.saving.summary = performance.now();
        }
      }).observe(summary, { childList: true, subtree: true, characterData: true });
    });
    window.opening = { given: 0, shown: 0 };
    addEventListener("change", (event) => {
      if (event.target instanceof HTMLInputElement && event.target.type === "file") {
        window.opening = { given: performance.now(), shown: 0 };
        const look = (now) => {
          if (document.querySelector('[role="gridcell"]')) window.opening.shown = now;
          else requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      }
    }, true);
  });
  const page = await context.newPage();
  await page.goto(url);
  return { context, page };
}

async function openArchive(page, file) {
  const chooser = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Open archives…" }).click();
  await (await chooser).setFiles(file);
}

async function summaryText(page) {
  const status = page.getByRole("status");
  await status.filter({ hasText: /Written:|Stopped:|Failed:/ }).waitFor({ timeout: 600000 });
  return status.innerText();
}

// The longest main-thread task since `since` (the page's clock), in ms (0 when none passed 50 ms).
async function longestTask(page, since = 0) {
  return page.evaluate((since) => Math.max(0, ...window.longTasks.filter((task) => task.start >= since)
    .map((task) => task.duration)), since);
}

const pageNow = (page) => page.evaluate(() => performance.now());

// Seconds from the file handed to the page to the first frame with a row of its table.
async function openedSeconds(page) {
  await page.waitForFunction(() => window.opening.shown > 0, null, { timeout: 600000 });
  return page.evaluate(() => (window.opening.shown - window.opening.given) / 1000);
}

async function clearOpfs(page) {
  await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    for await (const name of root.keys()) await root.removeEntry(name, { recursive: true });
  });
}

// The page's save phases: its own measures on the page's thread and in its Worker (User Timing),
// read from a trace of the browser, in ms by name (summed over a save's archives). Their names
// are the site's own (SAVE_MEASURES of protocol.js), read once the site is served.
let SAVE_MEASURES = {};
function measuresOf(trace) {
  const events = JSON.parse(trace.toString()).traceEvents ?? [];
  const begun = new Map();
  const total = {};
  for (const event of events) {
    if (!event.cat?.includes("blink.user_timing") || !Object.values(SAVE_MEASURES).includes(event.name)) continue;
    const key = `${event.tid} ${event.name} ${event.id ?? event.id2?.local ?? ""}`;
    if (event.ph === "b") begun.set(key, event.ts);
    else if (event.ph === "e" && begun.has(key)) {
      total[event.name] = (total[event.name] ?? 0) + (event.ts - begun.get(key)) / 1000;
      begun.delete(key);
    }
  }
  return total;
}

// The longest task of any length on a page's thread (a renderer's main thread) in a trace of
// the browser with the "toplevel" category, in ms: the long tasks alone say only which passed 50 ms.
function longestTraced(trace) {
  const events = JSON.parse(trace.toString()).traceEvents ?? [];
  const mains = new Set(events.filter((event) => event.name === "thread_name" && event.args?.name === "CrRendererMain")
    .map((event) => `${event.pid} ${event.tid}`));
  return Math.max(0, ...events.filter((event) => (event.name === "ThreadControllerImpl::RunTask" || event.name === "RunTask") &&
    event.dur && mains.has(`${event.pid} ${event.tid}`)).map((event) => event.dur / 1000));
}

// `work` with the browser traced for its tasks; answers what `work` answers, and the longest task.
async function tracingTasks(browser, page, work) {
  await browser.startTracing(page, { categories: ["toplevel"] });
  const result = await work();
  return { result, any: longestTraced(await browser.stopTracing()) };
}

// The files a save wrote, by name and size, under the one folder the picker gave it.
async function writtenFiles(page) {
  return page.evaluate(async () => {
    const files = [];
    const walk = async (folder, prefix) => {
      for await (const [name, handle] of folder.entries()) {
        if (handle.kind === "directory") await walk(handle, `${prefix}${name}/`);
        else files.push({ name: `${prefix}${name}`, size: (await handle.getFile()).size });
      }
    };
    const root = await navigator.storage.getDirectory();
    for await (const handle of root.values()) if (handle.kind === "directory") await walk(handle, "");
    return files;
  });
}

// The names of the save's measures, as the served site's protocol.js declares them.
async function saveMeasures(browser, url) {
  const { context, page } = await openPage(browser, url);
  try {
    return await page.evaluate(async () => ({ ...(await import("./protocol.js")).SAVE_MEASURES }));
  } finally {
    await context.close();
  }
}

// One round of the page's Save all, on a page of its own (so that no summary of an earlier round
// can be taken for this one's), from the click to the summary in the page's own clock (not the
// driver's, whose polling would add to the page's time and not to the floor's), with the page
// traced for its own measures of its phases. The first round also notes the files written, for the floor.
async function savePage(browser, url, file, noteFiles, tasks = false) {
  const { context, page } = await openPage(browser, url);
  try {
    await openArchive(page, file);
    await page.getByRole("grid").first().waitFor();
    await clearOpfs(page);
    const since = await pageNow(page);
    // Tracing every task slows the page: only a round that is not timed does.
    await browser.startTracing(page, { categories: ["blink.user_timing", ...(tasks ? ["toplevel"] : [])] });
    await page.getByRole("button", { name: "Save all" }).click();
    const text = await summaryText(page);
    const trace = await browser.stopTracing();
    const measures = measuresOf(trace);
    const any = tasks ? longestTraced(trace) : 0;
    if (!/Written: /.test(text)) throw new Error(`the save did not end as written: ${text}`);
    const files = noteFiles ? await writtenFiles(page) : null;
    const longest = await longestTask(page, since);
    const seconds = await page.evaluate(() => (window.saving.summary - window.saving.clicked) / 1000);
    await clearOpfs(page);
    return { seconds, measures, longest: { over50: longest, any }, files };
  } finally {
    await context.close();
  }
}

// The browser's floor: a bare Worker writes the files the page wrote (the same names, folders and
// sizes) into a fresh folder of the origin's private file system, `lanes` at a time, through
// getFileHandle, createWritable, one write and close, as the page does, each file from one buffer
// made once, and nothing else. It notes how long each step of a file took, in ms summed over the
// files. It runs with 8 and with 16 writes in flight, and the faster is the floor.
const FLOOR_LANES = [8, 16];
// The page's writes in flight (worker/folder_writer.js), for the floor that also reads the archive.
const READING_LANES = 16;
// With `archive`, it also reads that File through in slices of 8 MiB while it writes, one slice
// ahead of the writes as the page reads the samples, for what reading the archive costs: a
// figure beside the floor, never the floor itself.
const FLOOR_PAGE = '<!DOCTYPE html><title>floor</title><input type="file" id="archive">';
const FLOOR_WORKER = `onmessage = async ({data: {names, sizes, lanes, archive}}) => {
  const root = await navigator.storage.getDirectory();
  const top = await root.getDirectoryHandle("floor-" + Math.random(), {create: true});
  const folders = new Map();
  for (const name of names) {
    const at = name.lastIndexOf("/");
    const path = at < 0 ? "" : name.slice(0, at);
    if (!folders.has(path)) folders.set(path, path ? await top.getDirectoryHandle(path, {create: true}) : top);
  }
  const body = new Uint8Array(Math.max(...sizes));
  const steps = {getFileHandle: 0, createWritable: 0, write: 0, close: 0};
  let next = 0;
  const started = performance.now();
  const lane = async () => {
    while (next < names.length) {
      const n = next++;
      const at = names[n].lastIndexOf("/");
      let then = performance.now();
      const step = (name) => { const now = performance.now(); steps[name] += now - then; then = now; };
      const file = await folders.get(at < 0 ? "" : names[n].slice(0, at)).getFileHandle(names[n].slice(at + 1), {create: true});
      step("getFileHandle");
      const writable = await file.createWritable();
      step("createWritable");
      await writable.write(body.subarray(0, sizes[n]));
      step("write");
      await writable.close();
      step("close");
    }
  };
  const SLICE = 8 * 1024 * 1024;
  const reader = async () => {
    const perSlice = Math.max(1, Math.floor(names.length * SLICE / archive.size));
    for (let at = 0, slice = 0; at < archive.size; at += SLICE, ++slice) {
      while (next < (slice - 1) * perSlice) await new Promise((resolve) => setTimeout(resolve, 1));
      await archive.slice(at, at + SLICE).arrayBuffer();
    }
  };
  await Promise.all([...Array.from({length: lanes}, lane), ...(archive ? [reader()] : [])]);
  const seconds = (performance.now() - started) / 1000;
  await root.removeEntry(top.name, {recursive: true});
  postMessage({seconds, steps});
};`;

async function floorPage(browser, folder, archive) {
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, "index.html"), FLOOR_PAGE);
  fs.writeFileSync(path.join(folder, "worker.js"), FLOOR_WORKER);
  const { server, url } = await serve(folder);
  const page = await browser.newPage();
  await page.goto(url);
  await page.setInputFiles("#archive", archive);
  // Traced as the page's rounds are, so that the trace costs both sides alike.
  const round = async (files, lanes, reading = false) => {
    await browser.startTracing(page, { categories: ["blink.user_timing"] });
    try {
      return await page.evaluate(([files, lanes, reading]) => new Promise((resolve) => {
        const worker = new Worker("worker.js");
        worker.onmessage = ({ data }) => { worker.terminate(); resolve(data); };
        const archive = reading ? document.getElementById("archive").files[0] : null;
        worker.postMessage({ names: files.map((file) => file.name), sizes: files.map((file) => file.size), lanes, archive });
      }), [files, lanes, reading]);
    } finally {
      await browser.stopTracing();
    }
  };
  return { round, close: async () => { await page.close(); server.kill(); } };
}

// The page and the floor in turn, round by round (which goes first alternates, the page first in
// the first round, which notes its files for the floor), so that both see the same state of the
// machine and of the browser's files.
async function timeSave(browser, url, file) {
  const floor = await floorPage(browser, path.join(data, "floor"), file);
  const page = [];
  const bare = Object.fromEntries(FLOOR_LANES.map((lanes) => [lanes, []]));
  const reading = [];
  let files = null;
  try {
    for (let round = 0; round < rounds; ++round) {
      const order = round % 2 ? ["floor", "page"] : ["page", "floor"];
      for (const side of order) {
        if (side === "page") {
          const result = await savePage(browser, url, file, files === null);
          files ??= result.files;
          page.push(result);
        } else {
          for (const lanes of FLOOR_LANES) bare[lanes].push(await floor.round(files, lanes));
          reading.push(await floor.round(files, READING_LANES, true));
        }
      }
    }
    // One more save, not timed, traced for its tasks of any length.
    page.tasks = (await savePage(browser, url, file, false, true)).longest.any;
  } finally {
    await floor.close();
  }
  return { page, bare, reading, files };
}

function timeNative(file) {
  const seconds = [];
  for (let round = 0; round < rounds; ++round) {
    const out = path.join(data, "native-out");
    fs.rmSync(out, { recursive: true, force: true });
    const started = performance.now();
    run(kva2wav, ["-j1", "-q", "-o", out, file]);
    seconds.push((performance.now() - started) / 1000);
  }
  fs.rmSync(path.join(data, "native-out"), { recursive: true, force: true });
  return seconds;
}

// The zip, the only save in the browsers without a folder picker, against the folder save of the
// same archive in Chromium: each from the click on Save all to the download's last byte (the zip)
// or to the summary (the folder), in the driver's clock for both. The floor is a bare service
// worker that streams the same bytes (the page's zip, as downloaded) from a File to a download,
// with nothing of the page.
const ZIP_FLOOR_PAGE = `<!DOCTYPE html><title>zip floor</title><input type="file" id="zip">
<script src="page.js"></script>`;
const ZIP_FLOOR_SCRIPT = `navigator.serviceWorker.register("sw.js");
window.floorDownload = async () => {
  const file = document.getElementById("zip").files[0];
  await new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = resolve;
    navigator.serviceWorker.controller.postMessage({file}, [channel.port2]);
  });
  const frame = document.createElement("iframe");
  frame.hidden = true;
  frame.src = "floor/" + encodeURIComponent(file.name);
  document.body.append(frame);
};`;
const ZIP_FLOOR_SW = `let file = null;
self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));
self.addEventListener("message", (event) => { file = event.data.file; event.ports[0].postMessage("taken"); });
self.addEventListener("fetch", (event) => {
  if (!new URL(event.request.url).pathname.includes("/floor/")) return;
  event.respondWith(new Response(file.stream(), {headers: {"Content-Type": "application/zip",
    "Content-Disposition": 'attachment; filename="floor.zip"'}}));
});`;

// A page whose service worker controls it (the zip and its floor need one).
const swControls = (page) => page.waitForFunction(() => Boolean(navigator.serviceWorker.controller), null, { timeout: 60000 });

// One round of the page's zip in Chromium, on a page without the folder picker: seconds from the
// click to the download whole; the zip is kept (for the floor) when `keep` names a path.
async function zipRoundChromium(browser, url, file, keep) {
  const context = await browser.newContext({ locale: "en-US", acceptDownloads: true });
  await context.addInitScript(() => { delete window.showDirectoryPicker; });
  const page = await context.newPage();
  try {
    await page.goto(url);
    await swControls(page);
    await openArchive(page, file);
    await page.getByRole("grid").first().waitFor();
    const download = page.waitForEvent("download", { timeout: 600000 });
    const started = performance.now();
    await page.getByRole("button", { name: "Save all" }).click();
    const got = await download;
    const where = await got.path();
    const seconds = (performance.now() - started) / 1000;
    if (!/Written: /.test(await summaryText(page))) throw new Error("the zip did not end as written");
    if (keep) fs.copyFileSync(where, keep);
    await got.delete();
    return seconds;
  } finally {
    await context.close();
  }
}

// One round of the folder save of the same archive in Chromium, timed as the zip is.
async function folderRoundChromium(browser, url, file) {
  const { context, page } = await openPage(browser, url);
  try {
    await openArchive(page, file);
    await page.getByRole("grid").first().waitFor();
    await clearOpfs(page);
    const started = performance.now();
    await page.getByRole("button", { name: "Save all" }).click();
    const text = await summaryText(page);
    const seconds = (performance.now() - started) / 1000;
    if (!/Written: /.test(text)) throw new Error(`the folder save did not end as written: ${text}`);
    await clearOpfs(page);
    return seconds;
  } finally {
    await context.close();
  }
}

function zipFloorSite() {
  const folder = path.join(data, "zip-floor");
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, "index.html"), ZIP_FLOOR_PAGE);
  fs.writeFileSync(path.join(folder, "page.js"), ZIP_FLOOR_SCRIPT);
  fs.writeFileSync(path.join(folder, "sw.js"), ZIP_FLOOR_SW);
  return folder;
}

// One round of the floor in Chromium: the bare service worker streams `zip` to a download.
async function floorRoundChromium(browser, floorUrl, zip) {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  try {
    await page.goto(floorUrl);
    await swControls(page);
    await page.setInputFiles("#zip", zip);
    const download = page.waitForEvent("download", { timeout: 600000 });
    const started = performance.now();
    await page.evaluate(() => window.floorDownload());
    const got = await download;
    const where = await got.path();
    const seconds = (performance.now() - started) / 1000;
    if (fs.statSync(where).size !== fs.statSync(zip).size) throw new Error("the floor's download is not the zip's size");
    await got.delete();
    return seconds;
  } finally {
    await context.close();
  }
}

// Firefox writes a download as NAME.part (or a name of its own) and renames it NAME once whole:
// the file of `name` in `folder`, once there, not empty, and nothing else new.
async function firefoxDownload(folder, name) {
  const file = path.join(folder, name);
  for (;;) {
    const all = fs.readdirSync(folder);
    if (all.length === 1 && all[0] === name && fs.statSync(file).size > 0) return file;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// The zip and its floor in Firefox (puppeteer-core over WebDriver BiDi), in a folder of downloads
// of their own: seconds from the click (the floor's start) to the download whole.
async function timeZipFirefox(url, floorUrl, file, zip) {
  const puppeteer = require("puppeteer-core");
  const downloads = fs.mkdtempSync(path.join(data, "firefox-downloads-"));
  const firefox = await puppeteer.launch({
    browser: "firefox", executablePath: "/usr/bin/firefox-esr", headless: true,
    extraPrefsFirefox: { "browser.download.dir": downloads, "browser.download.folderList": 2,
                         "browser.download.useDownloadDir": true },
  });
  const page = [];
  const floor = [];
  try {
    for (let round = 0; round < rounds; ++round) {
      const tab = await firefox.newPage();
      await tab.goto(url);
      await tab.waitForFunction(() => Boolean(navigator.serviceWorker.controller), { timeout: 60000 });
      await (await tab.$("input[type=file]:not([webkitdirectory])")).uploadFile(file);
      await tab.waitForSelector("[role=grid]", { timeout: 600000 });
      let started = performance.now();
      await tab.click("#save-all");
      fs.rmSync(await firefoxDownload(downloads, `${path.basename(file, ".kva")}.zip`));
      page.push((performance.now() - started) / 1000);
      await tab.close();

      const bare = await firefox.newPage();
      await bare.goto(floorUrl);
      await bare.waitForFunction(() => Boolean(navigator.serviceWorker.controller), { timeout: 60000 });
      await (await bare.$("#zip")).uploadFile(zip);
      started = performance.now();
      await bare.evaluate(() => window.floorDownload());
      fs.rmSync(await firefoxDownload(downloads, "floor.zip"));
      floor.push((performance.now() - started) / 1000);
      await bare.close();
    }
  } finally {
    await firefox.close();
    fs.rmSync(downloads, { recursive: true, force: true });
  }
  return { page, floor };
}

// The folder save, the zip and the floor in Chromium by turns, round by round; then Firefox's.
async function timeZip(browser, url, file) {
  const { server: floorServer, url: floorUrl } = await serve(zipFloorSite());
  const zip = path.join(data, "zip-floor.zip");
  const chromiumTimes = { folder: [], zip: [], floor: [] };
  try {
    for (let round = 0; round < rounds; ++round) {
      chromiumTimes.folder.push(await folderRoundChromium(browser, url, file));
      chromiumTimes.zip.push(await zipRoundChromium(browser, url, file, round === 0 ? zip : null));
      chromiumTimes.floor.push(await floorRoundChromium(browser, floorUrl, zip));
    }
    return { chromium: chromiumTimes, firefox: await timeZipFirefox(url, floorUrl, file, zip), bytes: fs.statSync(zip).size };
  } finally {
    floorServer.kill();
    fs.rmSync(zip, { force: true });
  }
}

// Scrolls the whole table through with the wheel, as a user flicking to its end would.
async function scrollThrough(page, rows) {
  await page.getByRole("grid").first().getByRole("gridcell").first().hover();
  const rowHeight = await page.evaluate(() => document.querySelector('[role="grid"] [role="row"][aria-rowindex="2"]')
    .getBoundingClientRect().height);
  for (let step = 0; step < 20; ++step) {
    await page.mouse.wheel(0, (rows * rowHeight) / 20);
    // Each flick drawn before the next.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  }
}

async function timeTable(browser, url, file) {
  const seconds = [];
  let opening = 0;
  const scrolling = { over50: 0, any: 0 };
  for (let round = 0; round < rounds; ++round) {
    const { context, page } = await openPage(browser, url);
    const since = await pageNow(page);
    await openArchive(page, file);
    seconds.push(await openedSeconds(page));
    opening = Math.max(opening, await longestTask(page, since));
    const scrolled = await pageNow(page);
    const { any } = await tracingTasks(browser, page, () => scrollThrough(page, 20000));
    scrolling.over50 = Math.max(scrolling.over50, await longestTask(page, scrolled));
    scrolling.any = Math.max(scrolling.any, any);
    await context.close();
  }
  return { seconds, opening, scrolling };
}

// Each column's English header, and which way its first click sorts, from the page's own column
// table. Node takes web/*.js for CommonJS (web/ is no package of ES modules), so the file, which
// imports nothing, is read and imported as the module it is.
const columnsSource = fs.readFileSync(new URL("../web/columns.js", import.meta.url), "utf8");
const { COLUMNS } = await import(`data:text/javascript;base64,${Buffer.from(columnsSource).toString("base64")}`);
// The Change column shows only while the tables are compared with an earlier version.
const SORTS = COLUMNS.filter((column) => column.key !== "change").map((column) => [column.header.en, column.firstSort]);
const other = (direction) => (direction === "ascending" ? "descending" : "ascending");

// Sorts by every column once in each direction, and answers the longest main-thread task meanwhile.
// The headers are found once, beforehand, so that the driver's own searches of the page do not
// run between the sorts and count as the page's tasks.
async function sortEveryColumn(page) {
  const grid = page.getByRole("grid").first();
  const headers = [];
  for (const [name, first] of SORTS) {
    const header = grid.getByRole("columnheader").filter({ has: page.getByRole("button", { name, exact: true }) });
    headers.push({ header: await header.elementHandle(),
      button: await header.getByRole("button", { name, exact: true }).elementHandle(), first });
  }
  const since = await pageNow(page);
  for (const { header, button, first } of headers) {
    for (const direction of [first, other(first)]) {
      await button.click();
      await page.waitForFunction(([header, direction]) => header.getAttribute("aria-sort") === direction,
        [header, direction], { polling: "raf", timeout: 60000 });
    }
  }
  // The last sort's rows drawn.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return longestTask(page, since);
}

// Opening an archive of 300,000 entries to its first row; in the first round then every column
// sorted both ways and the table scrolled through, for the longest main-thread task, and then
// every row selected and saved, stopped once files are being written (the plan of all rows is made
// before the first file), for the converter's peak memory over the open and the plan.
async function timeLarge(browser, url, file) {
  const seconds = [];
  let peak = 0;
  let opening = 0;
  let sorting = { over50: 0, any: 0 };
  let scrolling = { over50: 0, any: 0 };
  for (let round = 0; round < rounds; ++round) {
    const { context, page } = await openPage(browser, url);
    const since = await pageNow(page);
    await openArchive(page, file);
    seconds.push(await openedSeconds(page));
    opening = Math.max(opening, await longestTask(page, since));
    if (round === 0) {
      const sorted = await tracingTasks(browser, page, () => sortEveryColumn(page));
      sorting = { over50: sorted.result, any: sorted.any };
      const scrolled = await pageNow(page);
      const { any } = await tracingTasks(browser, page, () => scrollThrough(page, 300000));
      scrolling = { over50: await longestTask(page, scrolled), any };
      await page.getByRole("checkbox", { name: "Select every row shown" }).check();
      await page.getByRole("button", { name: "Save selected" }).click();
      const batch = page.getByRole("progressbar", { name: "Overall", exact: true });
      for (;;) {
        const written = await batch.evaluate((bar) => bar.value);
        if (written > 0) break;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      await page.getByRole("button", { name: "Stop" }).click();
      await summaryText(page);
      peak = await peakOf(page);
      await clearOpfs(page);
    }
    await context.close();
  }
  return { seconds, peak, opening, sorting, scrolling };
}

async function peakMemory(browser, url, file) {
  const { context, page } = await openPage(browser, url);
  await openArchive(page, file);
  await page.getByRole("grid").first().waitFor();
  await page.getByRole("button", { name: "Save all" }).click();
  await summaryText(page);
  const peak = await peakOf(page);
  await clearOpfs(page);
  await context.close();
  return peak;
}

// The converter's largest heap in MiB, which the page keeps beside its summary (it shows no figure).
async function peakOf(page) {
  const mib = await page.locator("#summary").getAttribute("data-peak-mib");
  if (mib === null) throw new Error("the page kept no peak memory beside its summary");
  return Number(mib);
}

// A click on the play button of a 60 s stereo 44.1 kHz entry, each round on a page of its own:
// the ms from the click (seen first, in the capture phase) to the waveform drawn on its canvas
// and to the player's `playing`, and the longest main-thread task from the click until both.
async function timeListen(browser, url, file) {
  const drawn = [];
  const playing = [];
  const floor = [];
  let longest = 0;
  for (let round = 0; round < rounds; ++round) {
    const { context, page } = await openPage(browser, url);
    await openArchive(page, file);
    const button = page.getByRole("button", { name: "Play se00002.wav", exact: true });
    await button.waitFor();
    await page.evaluate(() => {
      // Settles with the marks once both are in: awaited in the page, so that no polling of the
      // driver's runs in it while it plays.
      let both;
      const marks = { click: 0, drawn: 0, playing: 0, tasks: [], both: new Promise((resolve) => { both = resolve; }) };
      const settle = () => { if (marks.drawn && marks.playing) both({ ...marks, both: null }); };
      window.listenMarks = marks;
      document.addEventListener("click", () => { marks.click = performance.now(); }, true);
      document.addEventListener("playing", () => { if (!marks.playing) marks.playing = performance.now(); settle(); }, true);
      const wave = document.getElementById("wave");
      new MutationObserver(() => {
        if (wave.dataset.drawn === "yes" && !marks.drawn) marks.drawn = performance.now();
        settle();
      }).observe(wave, { attributes: true, attributeFilter: ["data-drawn"] });
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) if (entry.startTime >= marks.click) marks.tasks.push(entry.duration);
      }).observe({ type: "longtask" });
    });
    await button.click();
    const marks = await page.evaluate(() => window.listenMarks.both);
    drawn.push(marks.drawn - marks.click);
    playing.push(marks.playing - marks.click);
    longest = Math.max(longest, ...marks.tasks, 0);
    await page.evaluate(() => document.getElementById("player").pause());
    floor.push(await page.evaluate(bareAudioStart));
    await context.close();
  }
  return { drawn, playing, longest, floor };
}

// The browser's own floor for a play start, in the page just measured: a bare <audio> given a
// blob of a WAV of the same format and length, already in memory, from its src to `playing`.
async function bareAudioStart() {
  const seconds = 60, rate = 44100, channels = 2, bytes = seconds * rate * channels * 2;
  const wave = new ArrayBuffer(44 + bytes);
  const view = new DataView(wave);
  const text = (at, word) => [...word].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, "RIFF"); view.setUint32(4, 36 + bytes, true); text(8, "WAVE");
  text(12, "fmt "); view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, channels, true);
  view.setUint32(24, rate, true); view.setUint32(28, rate * channels * 2, true);
  view.setUint16(32, channels * 2, true); view.setUint16(34, 16, true);
  text(36, "data"); view.setUint32(40, bytes, true);
  const audio = new Audio();
  const url = URL.createObjectURL(new Blob([wave], { type: "audio/wav" }));
  const started = performance.now();
  const playing = new Promise((resolve) => audio.addEventListener("playing", () => resolve(performance.now()), { once: true }));
  audio.src = url;
  audio.play();
  const ms = (await playing) - started;
  audio.pause();
  URL.revokeObjectURL(url);
  return ms;
}

// Play start on one page, warm: the archive opened once, then the first click on a ▶ after the
// open, and nine rounds that alternate between two 60 s stereo 44.1 kHz entries (a click on the
// row that plays pauses it, so a round plays the other one), each from the click (seen first, in
// the capture phase) to the player's `playing`. The floor, in the same page between the rounds: a
// bare <audio> given a 44-byte header and a slice of the same File, the entry's samples where
// the module places them.
const WARM_ROUNDS = 9;
async function timePlayWarm(browser, url, file) {
  const { context, page } = await openPage(browser, url);
  await openArchive(page, file);
  const names = ["se00002.wav", "se00004.wav"];
  for (const name of names) await page.getByRole("button", { name: `Play ${name}`, exact: true }).waitFor();
  await page.evaluate(() => {
    window.playMarks = { click: 0, playing: 0 };
    document.addEventListener("click", () => { window.playMarks.click = performance.now(); window.playMarks.playing = 0; }, true);
    document.addEventListener("playing", () => { if (!window.playMarks.playing) window.playMarks.playing = performance.now(); }, true);
  });
  // The wait for `playing` is a promise in the page, not the driver's polling, whose first run
  // would evaluate its own script in the page while the player starts.
  const clickToPlaying = async (name) => {
    await page.getByRole("button", { name: `Play ${name}`, exact: true }).click();
    const marks = await page.evaluate(() => new Promise((resolve) => {
      if (window.playMarks.playing > 0) resolve(window.playMarks);
      else document.addEventListener("playing", () => resolve(window.playMarks), { capture: true, once: true });
    }));
    await page.evaluate(() => document.getElementById("player").pause());
    return marks.playing - marks.click;
  };
  // The entries' places in the archive, as the page's own Worker plans them.
  const places = await page.evaluate(async (rows) => {
    const { call } = await import("./worker_client.js");
    const { ToWorker } = await import("./protocol.js");
    const { state } = await import("./state.js");
    const view = state.batch.archives[0];
    window.benchFile = view.file;
    return Promise.all(rows.map(async (index) => {
      const plan = await call(ToWorker.play, { archive: view.id, index });
      return { offset: plan.offset, size: plan.size };
    }));
  }, [1, 3]);
  const first = await clickToPlaying(names[0]);
  const warm = [];
  const floor = [];
  for (let round = 0; round < WARM_ROUNDS; ++round) {
    warm.push(await clickToPlaying(names[(round + 1) % 2]));
    floor.push(await page.evaluate(bareSliceStart, places[round % 2]));
  }
  await context.close();
  return { first, warm, floor };
}

// A bare <audio>: a 44-byte header for 16-bit stereo 44.1 kHz and a slice of the archive's File,
// from its src to `playing`.
async function bareSliceStart({ offset, size }) {
  const header = new ArrayBuffer(44);
  const view = new DataView(header);
  const text = (at, word) => [...word].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, "RIFF"); view.setUint32(4, 36 + size, true); text(8, "WAVE");
  text(12, "fmt "); view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 2, true);
  view.setUint32(24, 44100, true); view.setUint32(28, 44100 * 4, true);
  view.setUint16(32, 4, true); view.setUint16(34, 16, true);
  text(36, "data"); view.setUint32(40, size, true);
  const audio = new Audio();
  const url = URL.createObjectURL(new Blob([header, window.benchFile.slice(offset, offset + size)], { type: "audio/wav" }));
  const started = performance.now();
  const playing = new Promise((resolve) => audio.addEventListener("playing", () => resolve(performance.now()), { once: true }));
  audio.src = url;
  audio.play();
  const ms = (await playing) - started;
  audio.pause();
  URL.revokeObjectURL(url);
  return ms;
}

function line(label, values, unit = "s") {
  const shown = values.map((v) => v.toFixed(3)).join(" ");
  console.log(`  ${label.padEnd(40)} median ${median(values).toFixed(3)} ${unit}   (runs: ${shown})`);
}

function target(text, met) {
  console.log(`  ${text}: ${met ? "target met" : "target missed"}`);
}

const ms = (value) => `${value.toFixed(1)} ms`;

// A game's folder: 40 archives of 500 entries, opened at once. Seconds from the files handed to
// the page to the first frame that shows a row of the last table; then the longest main-thread
// task while the filter narrows and clears, the tables hide and show, and a table's rows are all
// selected and cleared, each of which redraws the overview or the selection's line. The controls
// are found before each step, so that the driver's own searches of a page of 20,000 rows do not
// count as the page's tasks; a step's tasks are those from its start to the next step's, so that
// the tables the page draws after the step count for it. In the first round the steps are
// traced too, for the longest task of any length.
const FOLDER_STEPS = ["filter narrows", "filter in full-width", "filter cleared", "every table hidden",
  "every table shown", "a row clicked", "its table's rows all selected", "selection cleared"];
async function timeFolder(browser, url, files) {
  const seconds = [];
  const steps = Object.fromEntries(FOLDER_STEPS.map((name) => [name, 0]));
  let any = 0;
  for (let round = 0; round < rounds; ++round) {
    const { context, page } = await openPage(browser, url);
    const last = path.basename(files.at(-1));
    const given = await page.evaluate(() => performance.now());
    await openArchive(page, files);
    await page.waitForFunction((last) => [...document.querySelectorAll('[role="grid"]')]
      .some((grid) => grid.getAttribute("aria-label") === last && grid.querySelector('[role="gridcell"]')), last, { timeout: 600000 });
    const shown = await page.evaluate(() => performance.now());
    seconds.push((shown - given) / 1000);
    const filter = await page.getByRole("searchbox", { name: "Filter by name" }).elementHandle();
    const hide = await page.getByRole("button", { name: "Hide every table" }).elementHandle();
    const show = await page.getByRole("button", { name: "Show every table" }).elementHandle();
    const clear = await page.getByRole("button", { name: "Clear selection" }).elementHandle();
    const firstRow = () => page.locator('[role="grid"] [role="row"][aria-rowindex="2"]').first().elementHandle();
    const acts = [() => filter.fill("se00123"), () => filter.fill("ｓｅ００１２３"), () => filter.fill(""), () => hide.click(),
      () => show.click(), null, () => page.keyboard.press("Control+a"), () => clear.click()];
    const work = async () => {
      const starts = [];
      for (const act of acts) {
        // The row is found once the tables are shown again, before its step starts.
        const row = act ? null : await firstRow();
        starts.push(await pageNow(page));
        await (act ? act() : row.click());
        // The tasks of the step end before the next frame.
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      }
      return starts;
    };
    const traced = round === 0 ? await tracingTasks(browser, page, work) : { result: await work(), any: 0 };
    any = Math.max(any, traced.any);
    const starts = traced.result;
    const tasks = await page.evaluate(() => window.longTasks);
    FOLDER_STEPS.forEach((name, n) => {
      const during = tasks.filter((task) => task.start >= starts[n] && (n + 1 === starts.length || task.start < starts[n + 1]));
      steps[name] = Math.max(steps[name], 0, ...during.map((task) => task.duration));
    });
    await context.close();
  }
  return { seconds, longest: Math.max(...Object.values(steps)), steps, any };
}

// Comparing a game's folder with its earlier version in the page: 40 archives of 500 entries
// (web-folder-NN.kva) against an earlier folder of the same names, whose archives differ by
// shape (a quarter with every entry changed, a quarter with 20 entries more, which are removed
// since, the rest with 20 entries fewer, which are new). Each round, on pages of their own: the
// later folder opened, to the last table's first row; the earlier folder opened the same way; and
// with the later folder open, from the earlier archives handed to "Compare with an earlier
// version…" to every table marked. The floor is opening both.
async function timeCompare(browser, url, files, earlier) {
  const open = async (page, paths) => {
    const last = path.basename(paths.at(-1));
    const given = await pageNow(page);
    await openArchive(page, paths);
    await page.waitForFunction((last) => [...document.querySelectorAll('[role="grid"]')]
      .some((grid) => grid.getAttribute("aria-label") === last && grid.querySelector('[role="gridcell"]')), last,
    { timeout: 600000, polling: "raf" });
    return ((await pageNow(page)) - given) / 1000;
  };
  const later = [];
  const before = [];
  const compare = [];
  for (let round = 0; round < rounds; ++round) {
    for (const [paths, into] of [[earlier, before], [files, later]]) {
      const { context, page } = await openPage(browser, url);
      into.push(await open(page, paths));
      if (into === later) {
        await page.getByRole("button", { name: "Compare with an earlier version…" }).click();
        const chooser = page.waitForEvent("filechooser");
        const given = await pageNow(page);
        await page.getByRole("button", { name: "Earlier archives…" }).click();
        await (await chooser).setFiles(earlier);
        await page.waitForFunction((count) => document.querySelectorAll("section.archive .comparison .compared").length === count,
          files.length, { timeout: 600000, polling: "raf" });
        compare.push(((await pageNow(page)) - given) / 1000);
        const failed = await page.evaluate(() => document.getElementById("alert").textContent + document.getElementById("summary").textContent);
        if (failed) throw new Error(`the comparison failed: ${failed}`);
      }
      await context.close();
    }
  }
  return { later, before, compare };
}

fs.mkdirSync(data, { recursive: true });
const small = archive("web-2000x100k.kva", ["--entries", "2000", "--entry-size", String(100 * 1024)]);
const many = archive("web-20000x1k.kva", ["--entries", "20000", "--entry-size", "1024"]);
const huge = archive("web-huge.kva", ["--shape", "huge"]);
const large = archive("web-300000x64.kva", ["--entries", "300000", "--entry-size", "64"]);
// Entry 2 is a stereo 44.1 kHz sound (make_archive): 60 s of it, after the 56-byte entry header.
const folder = Array.from({ length: 40 }, (_, n) =>
  archive(`web-folder-${String(n).padStart(2, "0")}.kva`, ["--entries", "500", "--entry-size", "1024"]));
// The folder's earlier version, under the same names in a folder of its own (see timeCompare).
fs.mkdirSync(path.join(data, "earlier"), { recursive: true });
const earlierFolder = folder.map((file, n) => archive(path.join("earlier", path.basename(file)),
  ["--entries", String(n % 4 === 0 ? 500 : n % 4 === 1 ? 520 : 480), "--entry-size", n % 4 === 0 ? "1000" : "1024"]));
const song = archive("web-60s-stereo.kva", ["--entries", "2", "--entry-size", String(56 + 60 * 44100 * 4)]);
// Entries 2 and 4 are such sounds too: two to play by turns.
const songs = archive("web-60s-stereo-4.kva", ["--entries", "4", "--entry-size", String(56 + 60 * 44100 * 4)]);
// 600 MB of sounds for the zip.
const zipped = archive("web-zip-600x1m.kva", ["--entries", "600", "--entry-size", "1000000"]);

const { server, url } = await serve();
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true });
SAVE_MEASURES = await saveMeasures(browser, url);
try {
  console.log(`MiruWav page benchmark, ${rounds} rounds, chromium ${browser.version()}, ` +
              `load average ${os.loadavg().map((load) => load.toFixed(1)).join(" ")} on ${os.cpus().length} cores`);
  const zipTimes = await timeZip(browser, url, zipped);
  const zipMB = (fs.statSync(zipped).size / 1e6).toFixed(0);
  console.log(`Saving an archive of ${zipMB} MB (a zip of ${zipTimes.bytes} bytes), from the click to the download's last byte ` +
              "(the folder save: to its summary):");
  line("Chromium, Save all into a folder (OPFS)", zipTimes.chromium.folder);
  line("Chromium, the zip", zipTimes.chromium.zip);
  line("Chromium, floor: a bare service worker streaming the zip", zipTimes.chromium.floor);
  line("Firefox, the zip", zipTimes.firefox.page);
  line("Firefox, floor: a bare service worker streaming the zip", zipTimes.firefox.floor);
  const zipRatio = median(zipTimes.chromium.zip) / median(zipTimes.chromium.folder);
  console.log(`  Chromium's zip over its floor: ${(median(zipTimes.chromium.zip) / median(zipTimes.chromium.floor)).toFixed(2)}×; ` +
              `Firefox's: ${(median(zipTimes.firefox.page) / median(zipTimes.firefox.floor)).toFixed(2)}×`);
  target(`Chromium's zip at most 1.5× its folder save: ${zipRatio.toFixed(2)}×`, zipRatio <= 1.5);
  if (only === "zip") {
    await browser.close();
    server.kill();
    process.exit(0);
  }
  const native = timeNative(small);
  const { page: saves, bare: floors, reading, files } = await timeSave(browser, url, small);
  const pageSeconds = saves.map((save) => save.seconds);
  const secondsOf = (lanes) => floors[lanes].map((round) => round.seconds);
  const lanes = FLOOR_LANES.reduce((best, n) => (median(secondsOf(n)) < median(secondsOf(best)) ? n : best));
  const bare = floors[lanes];
  const floorSeconds = secondsOf(lanes);
  const bytes = files.reduce((sum, file) => sum + file.size, 0);
  console.log(`Saving 2,000 entries of 100 KiB (${files.length} sound files, ${bytes} bytes, the page's and the floor's alike):`);
  line("kva2wav -j1 -q (native)", native);
  line("page, Save all into OPFS", pageSeconds);
  for (const n of FLOOR_LANES) line(`bare Worker, the same files, ${n} in flight`, secondsOf(n));
  console.log(`  the floor: the bare Worker with ${lanes} in flight`);
  line(`bare Worker, ${READING_LANES} in flight, reading the archive`, reading.map((round) => round.seconds));
  const pairs = saves.map((save, n) => save.seconds / bare[n].seconds);
  const ratio = median(pageSeconds) / median(floorSeconds);
  // Round by round, the page and the floor saw the same machine: the median of those ratios holds
  // when the machine's speed drifts over the run, and the ratio of the medians may not.
  console.log(`  page / bare Worker, round by round: ${pairs.map((pair) => pair.toFixed(2)).join(" ")}; ` +
              `of the medians: ${ratio.toFixed(2)}×`);
  target(`at most 1.15× the bare Worker, the median round by round: ${median(pairs).toFixed(2)}×`, median(pairs) <= 1.15);
  console.log(`  against native: the page ${(median(pageSeconds) / median(native)).toFixed(1)}×, ` +
              `the bare Worker ${(median(floorSeconds) / median(native)).toFixed(1)}×`);
  console.log("  the page's save, phase by phase (medians of the rounds, from its own measures):");
  const phase = (name) => median(saves.map((save) => save.measures[name] ?? 0));
  const phases = [["folder picker (page)", SAVE_MEASURES.picker], ["plan: names, headers, places", SAVE_MEASURES.plan],
    ["folder and the names' keys", SAVE_MEASURES.folder], ["writing the files", SAVE_MEASURES.files],
    ["summary shown (page)", SAVE_MEASURES.summary]];
  for (const [label, name] of phases) console.log(`    ${label.padEnd(36)} ${ms(phase(name))}`);
  const rest = median(saves.map((save) => save.seconds * 1000 - phases.reduce((sum, [, name]) => sum + (save.measures[name] ?? 0), 0)));
  console.log(`    ${"the rest: page ↔ Worker, progress".padEnd(36)} ${ms(rest)}`);
  console.log(`    ${"the floor's whole run, for the files".padEnd(36)} ${ms(median(floorSeconds) * 1000)}`);
  const perFile = (name) => median(bare.map((round) => round.steps[name] / files.length));
  console.log(`  each file's steps in the bare Worker (${lanes} in flight, ms a file, medians): ` +
              ["getFileHandle", "createWritable", "write", "close"].map((name) => `${name} ${perFile(name).toFixed(2)}`).join(", "));

  const { seconds: table, opening: tableOpen, scrolling: tableScroll } = await timeTable(browser, url, many);
  const { seconds: largeOpen, peak: largePeak, opening: largeTask, sorting, scrolling } = await timeLarge(browser, url, large);
  console.log("Opening an archive, from the file handed to the page to the first frame with a row:");
  line("20,000 entries", table);
  target("at most 0.5 s", median(table) <= 0.5);
  line("300,000 entries", largeOpen);
  target("at most 2 s", median(largeOpen) <= 2);

  const opened = await timeFolder(browser, url, folder);
  line("40 archives of 500 entries, to the last table's first row", opened.seconds);
  target("at most 3 s", median(opened.seconds) <= 3);

  const compared = await timeCompare(browser, url, folder, earlierFolder);
  console.log("Comparing 40 archives of 500 entries with their earlier version, in the page:");
  line("opening the later folder", compared.later);
  line("opening the earlier folder", compared.before);
  line("comparing, the later folder open", compared.compare);
  const both = compared.later.map((seconds, n) => seconds + compared.before[n]);
  const ratios = compared.compare.map((seconds, n) => seconds / both[n]);
  console.log(`  comparing / opening both, round by round: ${ratios.map((r) => r.toFixed(2)).join(" ")}; ` +
              `opening and comparing / opening both: ${compared.compare.map((seconds, n) => ((seconds + compared.later[n]) / both[n]).toFixed(2)).join(" ")}`);
  target(`comparing at most 1.5× opening both, the median round by round: ${median(ratios).toFixed(2)}×`, median(ratios) <= 1.5);

  console.log("Longest main-thread task (the browser's long tasks, 0 when none passed 50 ms), target none over 50 ms:");
  const saveTask = { over50: Math.max(...saves.map((save) => save.longest.over50)), any: saves.tasks };
  const tasks = [["scrolling 20,000 rows through", tableScroll], ["sorting 300,000 rows, every column both ways", sorting],
    ["scrolling 300,000 rows through", scrolling], ["saving 2,000 entries", saveTask],
    ["40 archives: filter, hide, show, select all, clear", { over50: opened.longest, any: opened.any }]];
  for (const [label, { over50, any }] of tasks) {
    target(`${label.padEnd(46)} ${over50.toFixed(0).padStart(4)} ms (the longest of any length, traced: ${any.toFixed(0)} ms)`,
           over50 <= 50 && any <= 50);
  }
  console.log(`  the 40 archives step by step: ${FOLDER_STEPS.map((name) => `${name} ${opened.steps[name].toFixed(0)} ms`).join(", ")}`);
  // Opening has no target of its own: the table of a large archive is built in one go.
  console.log(`  opening 20,000 entries ${tableOpen.toFixed(0)} ms, 300,000 entries ${largeTask.toFixed(0)} ms (no target)`);

  console.log(`Peak wasm heap, opening 300,000 entries and a plan of every row: ${largePeak} MiB`);
  target("at most 128 MiB", largePeak <= 128);

  const peak = await peakMemory(browser, url, huge);
  console.log(`Sparse archive of ${(fs.statSync(huge).size / 2 ** 30).toFixed(1)} GiB, saved:`);
  console.log(`  peak wasm heap ${peak} MiB`);
  target("under 64 MiB", peak < 64);

  const listen = await timeListen(browser, url, song);
  console.log("Playing a 60 s stereo 44.1 kHz entry (from the click on its play button):");
  line("waveform drawn after click", listen.drawn, "ms");
  target("within 150 ms", median(listen.drawn) <= 150);
  line("play start (click to playing)", listen.playing, "ms");
  target("within 50 ms", median(listen.playing) <= 50);
  line("floor: bare <audio>, WAV in memory", listen.floor, "ms");
  line("play start over the floor, round by round", listen.playing.map((ms, i) => ms - listen.floor[i]), "ms");
  console.log(`  longest main-thread task from the click: ${listen.longest.toFixed(0)} ms (0 when none passed 50 ms)`);
  target("no task over 50 ms", listen.longest <= 50);

  const warm = await timePlayWarm(browser, url, songs);
  const floorMs = median(warm.floor);
  console.log(`Play start on one page, warm (${WARM_ROUNDS} rounds, two 60 s stereo 44.1 kHz entries by turns, click to playing):`);
  line("page, a click on ▶", warm.warm, "ms");
  line("floor: bare <audio>, 44-byte header + File slice", warm.floor, "ms");
  target(`at most 1.5× the floor: ${(median(warm.warm) / floorMs).toFixed(2)}×`, median(warm.warm) <= 1.5 * floorMs);
  console.log(`  the first click after the open: ${ms(warm.first)}`);
  target(`at most 2× the floor: ${(warm.first / floorMs).toFixed(2)}×`, warm.first <= 2 * floorMs);
} finally {
  await browser.close();
  server.kill();
}
