// The service worker: keeps the site for offline use, and answers a zip download by streaming it
// from the page's Files (header + slice for each planned write), never holding it whole.
import { downloadZip } from './vendor/client-zip.js';

const CACHE = 'miruwav-site';
const SITE = ['./', 'index.html', 'style.css', 'page.js', 'grid.js', 'texts.js', 'worker.js', 'miruwav.js',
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
  const response = downloadZip(entries(zip));
  const headers = new Headers(response.headers);
  headers.set('Content-Disposition', `attachment; filename*=UTF-8''${encodeURIComponent(zip.name)}`);
  return new Response(response.body, { headers });
}

// The files of the zip, one at a time as the stream asks for them; a stop ends the zip after the
// file under way, with a sound directory of what was written.
async function* entries(zip) {
  const { port, jobs } = zip;
  const lastModified = new Date();
  const batchTotal = jobs.reduce((sum, job) => sum + job.writes.files.length, 0);
  const failures = [];
  let written = 0;
  let lastPost = 0;
  let place = null; // the job under way and its files done, for the last report
  const report = (job, done, force) => {
    place = { job, done };
    const now = Date.now();
    if (!force && now - lastPost < PROGRESS_EVERY_MS) return;
    lastPost = now;
    port.postMessage({ type: 'progress', name: job.name, archiveDone: done, archivePlanned: job.writes.files.length,
      batchDone: written, batchTotal });
  };
  let ended = false;
  const end = (stopped) => {
    if (ended) return;
    ended = true;
    zips.delete(zip.id);
    if (place) report(place.job, place.done, true);
    port.postMessage({ type: 'done', written, stopped, failures });
  };
  let finished = false;
  try {
    for (const job of jobs) {
      if (job.failed) failures.push({ file: job.name, reason: job.failed });
      const { files, headers, offsets, sizes } = job.writes;
      report(job, 0, true);
      for (let n = 0; n < files.length; ++n) {
        if (zip.stopped) return;
        const name = job.folder ? `${job.folder}/${files[n]}` : files[n];
        const blob = new Blob([headers.subarray(n * 44, n * 44 + 44), job.file.slice(offsets[n], offsets[n] + sizes[n])]);
        const failed = (error) => {
          failures.push({ file: name, reason: error.message });
          end(false);
        };
        yield { name, lastModified, size: blob.size, input: watched(blob, failed) };
        ++written;
        report(job, n + 1, n + 1 === files.length);
      }
    }
    finished = true;
  } finally {
    end(!finished);
  }
}

// The entry's bytes as a stream that tells of a read failure before it fails the download.
function watched(blob, onError) {
  const reader = blob.stream().getReader();
  return new ReadableStream({
    async pull(controller) {
      try {
        const { done, value } = await reader.read();
        if (done) controller.close(); else controller.enqueue(value);
      } catch (error) {
        onError(error);
        controller.error(error);
      }
    },
    cancel(reason) { return reader.cancel(reason); },
  });
}
