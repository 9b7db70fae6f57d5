// The service worker: keeps the site for offline use, and answers a zip download by streaming it
// from the page's Files (header + slice for each planned write), never holding it whole.
import { makeZip } from './vendor/client-zip.js';

const CACHE = 'miruwav-site';
const SITE = ['./', 'index.html', 'style.css', 'page.js', 'protocol.js', 'state.js', 'converter.js', 'intake.js',
  'views.js', 'grid.js', 'player.js', 'save.js', 'zip.js', 'summary.js', 'texts.js', 'worker.js', 'miruwav.js',
  'miruwav.wasm', 'vendor/client-zip.js', 'icon.svg', 'sw.js'];
const PROGRESS_EVERY_MS = 100;

const zips = new Map(); // id -> {name, jobs, port, stopped}

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(SITE)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => { event.waitUntil(self.clients.claim()); });

self.addEventListener('message', (event) => {
  const { data } = event;
  const zip = zips.get(data.id);
  if (data.type === 'zip') {
    zips.set(data.id, { id: data.id, name: data.name, jobs: data.jobs, port: event.ports[0], stopped: false });
    event.ports[0].postMessage({ type: 'ready' });
  } else if (data.type === 'stop' && zip) {
    zip.stopped = true;
  }
  // A ping only keeps this worker awake while a download streams.
});

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (url.origin !== self.location.origin || event.request.method !== 'GET') return;
  const scope = new URL(self.registration.scope);
  const path = url.pathname.slice(scope.pathname.length);
  const zipPath = /^zip\/([^/]+)\//.exec(path);
  if (zipPath) {
    event.respondWith(zipResponse(zipPath[1]));
    return;
  }
  event.respondWith(fromNetworkOrCache(event.request));
});

// The newest files when the server answers, the kept ones when it does not.
async function fromNetworkOrCache(request) {
  try {
    const response = await fetch(request);
    if (response.ok && !request.headers.has('range')) {
      const copy = response.clone();
      caches.open(CACHE).then((cache) => cache.put(request, copy)).catch(() => {});
    }
    return response;
  } catch (error) {
    const kept = await caches.match(request, { ignoreSearch: true });
    if (kept) return kept;
    throw error;
  }
}

function zipResponse(id) {
  const zip = zips.get(id);
  if (!zip || zip.started) return new Response('This download has ended.', { status: 404 });
  zip.started = true;
  const run = follow(zip);
  const reader = makeZip(entries(zip, run)).getReader();
  // The zip's bytes pass through a stream of our own, so that a download the user cancels, or an
  // entry that cannot be read, ends the save on the page as well.
  const body = new ReadableStream({
    async pull(controller) {
      try {
        const { done, value } = await reader.read();
        if (done) {
          controller.close();
          run.end(run.stopped);
        } else {
          controller.enqueue(value);
        }
      } catch (error) {
        run.fail(error);
        controller.error(error);
      }
    },
    cancel(reason) {
      run.end(true);
      return reader.cancel(reason);
    },
  });
  return new Response(body, {
    headers: {
      'Content-Type': 'application/zip',
      'Content-Disposition': `attachment; filename*=UTF-8''${encodeURIComponent(zip.name)}`,
    },
  });
}

// What the page hears of one zip: progress at most every PROGRESS_EVERY_MS, then its end once.
function follow(zip) {
  const { port, jobs } = zip;
  const batchTotal = jobs.reduce((sum, job) => sum + job.writes.files.length, 0);
  const run = { written: 0, failures: [], current: null, place: null, stopped: false, ended: false };
  let lastPost = 0;
  run.report = (job, done, force) => {
    run.place = { job, done };
    const now = Date.now();
    if (!force && now - lastPost < PROGRESS_EVERY_MS) return;
    lastPost = now;
    port.postMessage({ type: 'progress', name: job.name, archiveDone: done, archivePlanned: job.writes.files.length,
      batchDone: run.written, batchTotal });
  };
  run.end = (stopped) => {
    if (run.ended) return;
    run.ended = true;
    zips.delete(zip.id);
    if (run.place) run.report(run.place.job, run.place.done, true);
    port.postMessage({ type: 'done', written: run.written, stopped, failures: run.failures });
  };
  run.fail = (error) => {
    run.failures.push({ file: run.current || zip.name, reason: error && error.message ? error.message : String(error) });
    run.end(false);
  };
  return run;
}

// The files of the zip, one at a time as the stream asks for them; a stop ends the zip after the
// file under way, with a sound directory of what was written.
async function* entries(zip, run) {
  const lastModified = new Date();
  for (const job of zip.jobs) {
    if (job.failed) run.failures.push({ file: job.name, reason: job.failed });
    const { files, headers, headerSize, offsets, sizes } = job.writes;
    run.report(job, 0, true);
    for (let n = 0; n < files.length; ++n) {
      if (zip.stopped) {
        run.stopped = true;
        return;
      }
      run.current = job.folder ? `${job.folder}/${files[n]}` : files[n];
      const input = new Blob([headers.subarray(n * headerSize, (n + 1) * headerSize), job.file.slice(offsets[n], offsets[n] + sizes[n])]);
      yield { name: run.current, lastModified, input };
      ++run.written;
      run.report(job, n + 1, n + 1 === files.length);
    }
  }
}
