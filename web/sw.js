// @ts-check
// The service worker: keeps this build's files of the site for offline use and nothing else, and
// answers a zip download by streaming it from the archives' Files, which the Worker hands over
// with the zip's plan (header + slice for each planned write), never holding it whole.
import { BUILD, FromServiceWorker, ToServiceWorker, ZIP_FETCH_WITHIN_MS, reasonOf, zipIdOf } from './protocol.js';
import { bytesIn, bytesOfFile, failureKindOf, filesIn, headerOf, jobFailure, pathOf, progressReporter } from './saving.js';
import { SliceReader, ZipWriter, writeFile } from './zip_stream.js';

/** @import {Failure, ServiceWorkerReply, ServiceWorkerRequest, ZipCrcs, ZipHandOver, ZipJob} from './protocol.js' */
/**
 * @typedef {object} Zip a registered zip, until its download ends or it expires
 * @property {string} id
 * @property {string} name
 * @property {ZipJob[]} jobs
 * @property {MessagePort} port
 * @property {boolean} stopped
 * @property {boolean} started
 * @property {ReturnType<typeof setTimeout>} expiry
 * @property {MessagePort | null} handOver the Worker's port, on which the files' CRCs come
 * @property {Uint32Array[]} crcs by job, the CRCs come so far (zip_crcs.js)
 * @property {number[]} crcsCome by job, how many have come
 */

const sw = /** @type {ServiceWorkerGlobalScope} */ (/** @type {unknown} */ (self));

// Both lines are filled in when the site is built (scripts/stamp_sw.py): the cache's name, made of
// the version and a hash of the site's files, and those files.
const CACHE = 'miruwav-unbuilt';
const SITE = /** @type {string[]} */ ([]);

// One cache per build and per scope: sites in two folders of one origin keep theirs apart.
const KEPT = `${CACHE} ${sw.registration.scope}`;
// The cache of the builds that kept whatever they were asked for, under one name.
const UNVERSIONED = 'miruwav-site';

/** @type {Map<string, Zip>} */
const zips = new Map();

sw.addEventListener('install', (event) => {
  // Asked of the server past the browser's HTTP cache, so that the cache holds this build alone;
  // a build that cannot be kept whole is not kept at all.
  const keep = async () => {
    try {
      const cache = await caches.open(KEPT);
      await cache.addAll(SITE.map((file) => new Request(file, { cache: 'no-cache' })));
    } catch (error) {
      await caches.delete(KEPT);
      throw error;
    }
    await sw.skipWaiting();
  };
  event.waitUntil(keep());
});

sw.addEventListener('activate', (event) => {
  const dropOlder = async () => {
    for (const name of await caches.keys()) {
      const older = name === UNVERSIONED || (name.startsWith('miruwav-') && name.endsWith(` ${sw.registration.scope}`));
      if (older && name !== KEPT) await caches.delete(name);
    }
    await sw.clients.claim();
  };
  event.waitUntil(dropOlder());
});

sw.addEventListener('message', (event) => {
  const data = /** @type {ServiceWorkerRequest} */ (event.data);
  // An old tab after an update speaks to this service worker: its zip's shape may be another's. (A
  // ping or a stop names a zip, which only a request of this build registers.)
  if (data.type === ToServiceWorker.zip && data.build !== BUILD) {
    answer(event.ports[0], { type: FromServiceWorker.updated });
    return;
  }
  if (data.type === ToServiceWorker.zip) {
    const [port, handOver] = event.ports;
    const within = data.fetchWithinMs !== undefined && data.fetchWithinMs > 0 ? data.fetchWithinMs : ZIP_FETCH_WITHIN_MS;
    /** @type {Zip} */
    const zip = { id: data.id, name: data.name ?? '', jobs: data.jobs ?? [], port, stopped: false, started: false,
      expiry: setTimeout(() => expire(zip), within), handOver: handOver ?? null, crcs: [], crcsCome: [] };
    zips.set(zip.id, zip);
    if (!handOver) {
      answer(port, { type: FromServiceWorker.ready });
      return;
    }
    // The Worker hands over the zip's name and jobs, with the archives' Files: the zip is ready
    // once they are here, or is dropped when it expires first (and this worker need not wait).
    // Then the files' CRCs, as the Worker works them out.
    const handedOver = new Promise((resolve) => {
      handOver.onmessage = (/** @type {MessageEvent<ZipHandOver | ZipCrcs>} */ { data: given }) => {
        if ('type' in given) {
          zip.crcs[given.job]?.set(given.crcs, given.from);
          zip.crcsCome[given.job] = given.from + given.crcs.length;
          return;
        }
        if (zips.get(zip.id) === zip && !zip.started) {
          zip.name = given.name;
          zip.jobs = given.jobs;
          zip.crcs = given.jobs.map((job) => new Uint32Array(job.writes.files.length));
          zip.crcsCome = given.jobs.map(() => 0);
          answer(port, { type: FromServiceWorker.ready });
        } else endHandOver(zip);
        resolve(undefined);
      };
    });
    event.waitUntil(Promise.race([handedOver, new Promise((resolve) => { setTimeout(resolve, within); })]));
  } else if (data.type === ToServiceWorker.stop) {
    const zip = zips.get(data.id);
    if (zip) zip.stopped = true;
  }
  // A ping only keeps this worker awake while a download streams.
});

/** Tells the Worker the zip has ended, so that it works out no more CRCs. @param {Zip} zip */
function endHandOver(zip) {
  zip.handOver?.postMessage('ended');
  zip.handOver?.close();
  zip.handOver = null;
}

/** @param {MessagePort} port @param {ServiceWorkerReply} message */
const answer = (port, message) => port.postMessage({ ...message, build: BUILD });

// A zip whose download the browser never asked for (a blocked frame, a download refused) would
// hold the archives' Files and keep the page's save waiting: it is dropped, and the page told.
/** @param {Zip} zip */
function expire(zip) {
  if (zip.started || zips.get(zip.id) !== zip) return;
  zips.delete(zip.id);
  zip.jobs = [];
  endHandOver(zip);
  answer(zip.port, { type: FromServiceWorker.expired });
}

sw.addEventListener('fetch', (event) => {
  const { request } = event;
  const url = new URL(request.url);
  if (url.origin !== sw.location.origin || request.method !== 'GET') return;
  const scope = new URL(sw.registration.scope);
  if (!url.pathname.startsWith(scope.pathname)) return;
  const path = url.pathname.slice(scope.pathname.length);
  const zipId = zipIdOf(path);
  if (zipId !== null) {
    event.respondWith(zipResponse(zipId));
    return;
  }
  const file = keptFile(path, url.search);
  if (file && !request.headers.has('range')) event.respondWith(fromCache(file, request));
  // Anything else goes to the network, as if there were no service worker, and is not kept.
});

// The site's file that answers `path` (relative to the scope) with the query `search`, or null.
// The page reads no query, so the page with any query is the page itself, offline too (a link
// or a bookmark may carry one); a file the page loads is never asked for with a query, so one
// that is (a cache-buster) goes to the server.
/** @param {string} path @param {string} search @returns {string | null} */
function keptFile(path, search) {
  const file = path === '' ? './' : path;
  if (search && file !== './' && file !== 'index.html') return null;
  return SITE.includes(file) ? file : null;
}

// This build's copy; the network only if the browser dropped the cache meanwhile.
/** @param {string} file @param {Request} request */
async function fromCache(file, request) {
  const kept = await caches.match(new URL(file, sw.registration.scope).href, { cacheName: KEPT });
  return kept ?? fetch(request);
}

// An attachment named `name`: RFC 6266 with RFC 5987's encoding, and a plain ASCII name for a
// browser that reads only that. encodeURIComponent leaves ' ( ) * as they are, which the
// encoding does not allow.
/** @param {string} name */
function contentDisposition(name) {
  const encoded = encodeURIComponent(name).replace(/['()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
  const plain = name.replace(/[^\x20-\x7e]+/g, '_').replace(/["\\%]/g, '_');
  return `attachment; filename="${plain}"; filename*=UTF-8''${encoded}`;
}

/** @param {string} id */
function zipResponse(id) {
  const zip = zips.get(id);
  if (!zip || zip.started) return new Response('This download has ended.', { status: 404 });
  zip.started = true;
  clearTimeout(zip.expiry);
  const run = follow(zip);
  const bytes = zipBytes(zip, run);
  // The zip's bytes pass through a stream of our own, so that a download the user cancels, or an
  // entry that cannot be read, ends the save on the page as well. A few chunks wait ahead, so
  // that the next read runs while the browser writes the last.
  const body = new ReadableStream({
    async pull(controller) {
      try {
        const { done, value } = await bytes.next();
        if (done) {
          controller.close();
          run.end(run.stopped ? 'stopped' : 'done');
        } else {
          controller.enqueue(value);
        }
      } catch (error) {
        run.fail(error);
        controller.error(error);
      }
    },
    // The browser cancelled the download (its download bar, a page gone) and deleted what it had.
    async cancel() {
      run.end('cancelled');
      await bytes.return(undefined);
    },
  }, { highWaterMark: 4 });
  return new Response(body, {
    headers: { 'Content-Type': 'application/zip', 'Content-Disposition': contentDisposition(zip.name) },
  });
}

/**
 * @typedef {object} Run what the page hears of one zip
 * @property {number} written the files the stream has given so far
 * @property {number} bytes the bytes of those files
 * @property {Set<number>} reached the archives of which the stream has given a file
 * @property {Failure[]} failures
 * @property {string | null} current the file under way
 * @property {{job: ZipJob, done: number} | null} place
 * @property {boolean} stopped
 * @property {boolean} ended
 * @property {(job: ZipJob, done: number, force: boolean, finishing?: boolean) => void} report
 * @property {(how: 'done' | 'stopped' | 'cancelled' | 'failed') => void} end
 * @property {(error: unknown) => void} fail
 */

// What the page hears of one zip: progress at most every PROGRESS_EVERY_MS (saving.js), then its
// end once. Its files count as written only once the whole zip was given to the browser: a
// download cancelled or broken off is deleted by the browser, and nothing of it is kept.
/** @param {Zip} zip @returns {Run} */
function follow(zip) {
  const { port, jobs } = zip;
  const post = progressReporter((progress) => answer(port, { type: FromServiceWorker.progress, ...progress }), filesIn(jobs),
    bytesIn(jobs));
  /** @type {Run} */
  const run = {
    written: 0, bytes: 0, reached: new Set(), failures: [], current: null, place: null, stopped: false, ended: false,
    report(job, done, force, finishing = false) {
      run.place = { job, done };
      post(job, done, run.written, force, run.bytes, finishing);
    },
    end(how) {
      if (run.ended) return;
      run.ended = true;
      zips.delete(zip.id);
      endHandOver(zip);
      if (run.place) run.report(run.place.job, run.place.done, true);
      const whole = how === 'done' || how === 'stopped';
      answer(port, { type: FromServiceWorker.done, written: whole ? run.written : 0, bytes: whole ? run.bytes : 0,
        stopped: how === 'stopped',
        cancelled: how === 'cancelled', reached: whole ? [...run.reached] : [], failures: run.failures });
    },
    fail(error) {
      const reason = reasonOf(error);
      run.failures.push({ file: run.current || zip.name, reason, kind: failureKindOf(error) });
      run.end('failed');
    },
  };
  return run;
}

// The zip's bytes, file after file as the stream asks for them; a stop ends the zip after the
// file under way, with a sound directory of what was written.
/** @param {Zip} zip @param {Run} run @returns {AsyncGenerator<Uint8Array, void, undefined>} */
async function* zipBytes(zip, run) {
  const writer = new ZipWriter(new Date());
  const encoder = new TextEncoder();
  jobs: for (const [j, job] of zip.jobs.entries()) {
    const failure = jobFailure(job);
    if (failure) run.failures.push(failure);
    const { files, offsets, sizes } = job.writes;
    run.report(job, 0, true);
    // A job whose archive was closed before its plan has no File, and no writes.
    const reader = job.file ? new SliceReader(job.file, offsets, sizes) : null;
    for (let n = 0; reader && n < files.length; ++n) {
      if (zip.stopped) {
        run.stopped = true;
        break jobs;
      }
      run.current = pathOf(job, n);
      // The Worker's CRC where it has come, else worked out here as the bytes pass.
      const known = (zip.crcsCome[j] ?? 0) > n ? zip.crcs[j][n] : undefined;
      yield* writeFile(writer, reader, encoder.encode(run.current), headerOf(job.writes, n), offsets[n], sizes[n], known);
      ++run.written;
      run.bytes += bytesOfFile(job.writes, n);
      run.reached.add(job.archive);
      run.report(job, n + 1, n + 1 === files.length);
    }
  }
  // Every file is in the stream; the download takes the zip's last bytes and its directory yet,
  // and the page says so rather than a bar at its end.
  if (run.place) run.report(run.place.job, run.place.done, true, true);
  writer.finish();
  yield* writer.take();
}
