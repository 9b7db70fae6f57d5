// The page's figures beside native kva2wav, in one run: saving 2,000 entries of 100 KiB into the
// origin's private file system against `kva2wav -j1` and against the browser's own floor (the
// same 2,000 files written by a bare Worker, with nothing of the page), the time from opening a
// 20,000-entry archive to its table, the same for 300,000 entries with the converter's peak memory
// for it and a plan of every row selected, the converter's peak memory on a sparse archive
// above 2 GiB, and, for a 60 s stereo 44.1 kHz entry, the time from the click on its play button
// to its waveform drawn and to the player's `playing`.
// It prints figures and "target met"/"target missed"; it never fails because of a figure.
//
// Usage: node bench/web.mjs --site build/web/site --kva2wav build/linux/kva2wav
//                           --make-archive build/linux/make_archive --data DIR [--rounds N]
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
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
    const port = /port (\d+)/.exec(text);
    if (port) return { server, url: `http://127.0.0.1:${port[1]}/` };
  }
  throw new Error("the server ended before it said its port");
}

async function openPage(browser, url) {
  const context = await browser.newContext({ locale: "en-US" });
  // The folder picker gives a fresh folder of the origin's private file system; the main
  // thread's long tasks (over 50 ms) are noted from the start.
  await context.addInitScript(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longTasks.push(entry.duration);
    }).observe({ type: "longtask", buffered: true });
    window.showDirectoryPicker = async () => {
      const root = await navigator.storage.getDirectory();
      return root.getDirectoryHandle(`bench-${Date.now()}-${Math.random()}`, { create: true });
    };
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

// The longest main-thread task since the page loaded, in ms (0 when none passed 50 ms).
async function longestTask(page) {
  return page.evaluate(() => Math.max(0, ...window.longTasks));
}

async function clearOpfs(page) {
  await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    for await (const name of root.keys()) await root.removeEntry(name, { recursive: true });
  });
}

// Each round on a page of its own, so that no summary of an earlier round can be taken for this one's.
async function timeSave(browser, url, file) {
  const seconds = [];
  let longest = 0;
  for (let round = 0; round < rounds; ++round) {
    const { context, page } = await openPage(browser, url);
    await openArchive(page, file);
    await page.getByRole("grid").first().waitFor();
    await clearOpfs(page);
    const started = performance.now();
    await page.getByRole("button", { name: "Save all" }).click();
    const text = await summaryText(page);
    seconds.push((performance.now() - started) / 1000);
    if (!/Written: /.test(text)) throw new Error(`the save did not end as written: ${text}`);
    longest = Math.max(longest, await longestTask(page));
    await clearOpfs(page);
    await context.close();
  }
  return { seconds, longest };
}

// The browser's floor: a bare Worker writes `count` files of `size` bytes into a fresh folder of
// the origin's private file system, eight at a time, through createWritable as the page does.
const FLOOR_PAGE = "<!DOCTYPE html><title>floor</title>";
const FLOOR_WORKER = `onmessage = async ({data: {count, size}}) => {
  const root = await navigator.storage.getDirectory();
  const folder = await root.getDirectoryHandle("floor-" + Math.random(), {create: true});
  const body = new Uint8Array(size);
  let next = 0;
  const started = performance.now();
  const lane = async () => {
    while (next < count) {
      const file = await folder.getFileHandle("f" + next++ + ".wav", {create: true});
      const writable = await file.createWritable();
      await writable.write(body);
      await writable.close();
    }
  };
  await Promise.all(Array.from({length: 8}, lane));
  const seconds = (performance.now() - started) / 1000;
  await root.removeEntry(folder.name, {recursive: true});
  postMessage(seconds);
};`;

async function timeFloor(browser, count, size) {
  const folder = path.join(data, "floor");
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, "index.html"), FLOOR_PAGE);
  fs.writeFileSync(path.join(folder, "worker.js"), FLOOR_WORKER);
  const { server, url } = await serve(folder);
  const page = await browser.newPage();
  try {
    await page.goto(url);
    const seconds = [];
    for (let round = 0; round < rounds; ++round) {
      seconds.push(await page.evaluate(([count, size]) => new Promise((resolve) => {
        const worker = new Worker("worker.js");
        worker.onmessage = ({ data }) => { worker.terminate(); resolve(data); };
        worker.postMessage({ count, size });
      }), [count, size]));
    }
    return seconds;
  } finally {
    await page.close();
    server.kill();
  }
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

async function timeTable(browser, url, file) {
  const seconds = [];
  let longest = 0;
  for (let round = 0; round < rounds; ++round) {
    const { context, page } = await openPage(browser, url);
    const started = performance.now();
    await openArchive(page, file);
    await page.getByRole("grid").first().getByRole("gridcell").first().waitFor();
    seconds.push((performance.now() - started) / 1000);
    // Scrolling the whole table through, as a user flicking to its end would.
    await page.getByRole("grid").first().getByRole("gridcell").first().hover();
    for (let step = 0; step < 20; ++step) await page.mouse.wheel(0, 20000 * 32 / 20);
    longest = Math.max(longest, await longestTask(page));
    await context.close();
  }
  return { seconds, longest };
}

// Opening an archive of 300,000 entries to its first row; then every row selected and saved,
// stopped once files are being written (the plan of all rows is made before the first file), for
// the converter's peak memory over the open and the plan.
async function timeLarge(browser, url, file) {
  const seconds = [];
  let peak = 0;
  for (let round = 0; round < rounds; ++round) {
    const { context, page } = await openPage(browser, url);
    const started = performance.now();
    await openArchive(page, file);
    await page.getByRole("grid").first().getByRole("gridcell").first().waitFor({ timeout: 600000 });
    seconds.push((performance.now() - started) / 1000);
    if (round === 0) {
      await page.getByRole("checkbox", { name: "Select every row shown" }).check();
      await page.getByRole("button", { name: "Save selected" }).click();
      const batch = page.getByRole("progressbar", { name: "Batch", exact: true });
      for (;;) {
        const written = await batch.evaluate((bar) => bar.value);
        if (written > 0) break;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      await page.getByRole("button", { name: "Stop" }).click();
      const text = await summaryText(page);
      const shown = /Peak memory: ([\d.]+) MiB/.exec(text);
      if (!shown) throw new Error(`the summary names no peak memory: ${text}`);
      peak = Number(shown[1]);
      await clearOpfs(page);
    }
    await context.close();
  }
  return { seconds, peak };
}

async function peakMemory(browser, url, file) {
  const { context, page } = await openPage(browser, url);
  await openArchive(page, file);
  await page.getByRole("grid").first().waitFor();
  await page.getByRole("button", { name: "Save all" }).click();
  const text = await summaryText(page);
  await clearOpfs(page);
  await context.close();
  const peak = /Peak memory: ([\d.]+) MiB/.exec(text);
  if (!peak) throw new Error(`the summary names no peak memory: ${text}`);
  return Number(peak[1]);
}

// A click on the play button of a 60 s stereo 44.1 kHz entry, each round on a page of its own:
// the ms from the click (seen first, in the capture phase) to the waveform drawn on its canvas
// and to the player's `playing`, and the longest main-thread task from the click until both.
async function timeListen(browser, url, file) {
  const drawn = [];
  const playing = [];
  let longest = 0;
  for (let round = 0; round < rounds; ++round) {
    const { context, page } = await openPage(browser, url);
    await openArchive(page, file);
    const button = page.getByRole("button", { name: "Play se00002.wav", exact: true });
    await button.waitFor();
    await page.evaluate(() => {
      const marks = { click: 0, drawn: 0, playing: 0, tasks: [] };
      window.listenMarks = marks;
      document.addEventListener("click", () => { marks.click = performance.now(); }, true);
      document.addEventListener("playing", () => { if (!marks.playing) marks.playing = performance.now(); }, true);
      const wave = document.getElementById("wave");
      new MutationObserver(() => {
        if (wave.dataset.drawn === "yes" && !marks.drawn) marks.drawn = performance.now();
      }).observe(wave, { attributes: true, attributeFilter: ["data-drawn"] });
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) if (entry.startTime >= marks.click) marks.tasks.push(entry.duration);
      }).observe({ type: "longtask" });
    });
    await button.click();
    await page.waitForFunction(() => window.listenMarks.drawn && window.listenMarks.playing, null, { timeout: 60000 });
    const marks = await page.evaluate(() => window.listenMarks);
    drawn.push(marks.drawn - marks.click);
    playing.push(marks.playing - marks.click);
    longest = Math.max(longest, ...marks.tasks, 0);
    await context.close();
  }
  return { drawn, playing, longest };
}

function line(label, values, unit = "s") {
  const shown = values.map((v) => v.toFixed(3)).join(" ");
  console.log(`  ${label.padEnd(34)} median ${median(values).toFixed(3)} ${unit}   (runs: ${shown})`);
}

function target(text, met) {
  console.log(`  ${text}: ${met ? "target met" : "target missed"}`);
}

fs.mkdirSync(data, { recursive: true });
const small = archive("web-2000x100k.kva", ["--entries", "2000", "--entry-size", String(100 * 1024)]);
const many = archive("web-20000x1k.kva", ["--entries", "20000", "--entry-size", "1024"]);
const huge = archive("web-huge.kva", ["--shape", "huge"]);
const large = archive("web-300000x64.kva", ["--entries", "300000", "--entry-size", "64"]);
// Entry 2 is a stereo 44.1 kHz sound (make_archive): 60 s of it, after the 56-byte entry header.
const song = archive("web-60s-stereo.kva", ["--entries", "2", "--entry-size", String(56 + 60 * 44100 * 4)]);

const { server, url } = await serve();
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true });
try {
  console.log(`MiruWav page benchmark, ${rounds} rounds, chromium ${browser.version()}`);
  const native = timeNative(small);
  const { seconds: page, longest: saveTask } = await timeSave(browser, url, small);
  const floor = await timeFloor(browser, 2000, 100 * 1024 - 12);
  console.log("Saving 2,000 × 100 KiB:");
  line("kva2wav -j1 -q (native)", native);
  line("page, Save all into OPFS", page);
  line("bare Worker, the same files", floor);
  const ratio = median(page) / median(native);
  console.log(`  ratio ${ratio.toFixed(1)}× native; the bare Worker alone ${(median(floor) / median(native)).toFixed(1)}×`);
  target("at most 6× native kva2wav -j1", ratio <= 6);

  const { seconds: table, longest: tableTask } = await timeTable(browser, url, many);
  console.log("Opening 20,000 entries to the first row of the table:");
  line("page", table);
  target("under 1 s", median(table) < 1);
  console.log("Longest main-thread task (from the page's load, 0 when none passed 50 ms):");
  console.log(`  opening and scrolling 20,000 entries ${tableTask.toFixed(0)} ms; saving 2,000 entries ${saveTask.toFixed(0)} ms`);
  target("no task over 50 ms", Math.max(tableTask, saveTask) <= 50);

  const { seconds: largeOpen, peak: largePeak } = await timeLarge(browser, url, large);
  console.log("Opening 300,000 entries to the first row of the table:");
  line("page", largeOpen);
  target("at most 3 s", median(largeOpen) <= 3);
  console.log(`  peak wasm heap, the open and a plan of every row: ${largePeak} MiB`);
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
  console.log(`  longest main-thread task from the click: ${listen.longest.toFixed(0)} ms (0 when none passed 50 ms)`);
  target("no task over 50 ms", listen.longest <= 50);
} finally {
  await browser.close();
  server.kill();
}
