// @ts-check
// The zip download: the page starts it, the Worker plans it and hands the service worker its jobs
// with the archives' Files, the service worker streams it, and the page only follows it.
import { WorkerError, call } from './worker_client.js';
import { BUILD, FromServiceWorker, ToServiceWorker, ToWorker, reasonOf, zipPath } from './protocol.js';
import { state } from './state.js';

/** @import {Job, Progress, SaveResult, ServiceWorkerAnswer, ZipRequest} from './protocol.js' */

// A page loaded past the service worker (a forced reload) is never taken by it, so the wait for
// it to take the page has an end.
const CONTROLLER_WAIT_MS = 5000;
// A service worker that never finishes installing (or never answers) would hold the save for good.
const SERVICE_WORKER_WAIT_MS = 20000;
// The frame of a finished download stays a while, for browsers that finish writing it late.
const FRAME_LINGER_MS = 60000;

const swRegistration = 'serviceWorker' in navigator
  ? navigator.serviceWorker.register('sw.js', { type: 'module' }) : Promise.reject(new Error('no service worker'));
swRegistration.catch(() => {});

/**
 * `promise`, or a failure in the page's words once `ms` have passed.
 * @template T @param {Promise<T>} promise @param {number} ms @returns {Promise<T>}
 */
function within(promise, ms) {
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(state.t.serviceWorkerLate)), ms);
  });
  return /** @type {Promise<T>} */ (Promise.race([promise, late]).finally(() => clearTimeout(timer)));
}

/** @returns {Promise<ServiceWorker>} */
async function serviceWorker() {
  const { t } = state;
  try {
    await swRegistration;
  } catch (error) {
    throw new Error(`${t.noServiceWorker} (${reasonOf(error)})`);
  }
  await within(navigator.serviceWorker.ready, SERVICE_WORKER_WAIT_MS);
  if (navigator.serviceWorker.controller) return navigator.serviceWorker.controller;
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(t.noServiceWorker)), CONTROLLER_WAIT_MS);
    navigator.serviceWorker.addEventListener('controllerchange', () => {
      clearTimeout(timer);
      resolve(/** @type {ServiceWorker} */ (navigator.serviceWorker.controller));
    }, { once: true });
  });
}

/**
 * Starts the download of `jobs` as one zip.
 * @param {Job[]} jobs
 * @param {(progress: Progress) => void} showProgress
 * @returns {Promise<{done: Promise<SaveResult>, stop: () => void, name: string}>}
 */
export async function startZip(jobs, showProgress) {
  // The Worker plans the zip and hands its jobs, with the archives' Files, to the service worker
  // on this channel; the messages wait in the port until the service worker takes it.
  const handOver = new MessageChannel();
  const { name, folders } = await call(ToWorker.zip, { jobs, port: handOver.port2 }, { transfer: [handOver.port2] });
  const controller = await serviceWorker();
  const id = crypto.randomUUID();
  const channel = new MessageChannel();
  /** @type {(result: SaveResult) => void} */
  let finish = () => {};
  /** @type {Promise<SaveResult>} */
  const done = new Promise((resolve) => { finish = resolve; });
  const accepted = new Promise((resolve, reject) => {
    channel.port1.onmessage = (/** @type {MessageEvent<ServiceWorkerAnswer>} */ { data }) => {
      // A service worker of another build than this page's: the page must be reloaded to save.
      const updated = () => reject(new WorkerError(state.t.unusable.updated, null, 'updated'));
      if (data.type === FromServiceWorker.updated) updated();
      else if (data.type === FromServiceWorker.ready) {
        if (data.build === BUILD) resolve(undefined); else updated();
      }
      else if (data.type === FromServiceWorker.progress) showProgress(data);
      else if (data.type === FromServiceWorker.done) finish(data);
      else if (data.type === FromServiceWorker.expired) {
        finish({ written: 0, stopped: false, failures: [{ file: name, reason: state.t.zipExpired }] });
      }
    };
  });
  /** @type {ZipRequest} */
  const request = { type: ToServiceWorker.zip, build: BUILD, id };
  controller.postMessage(request, [channel.port2, handOver.port1]);
  await within(accepted, SERVICE_WORKER_WAIT_MS);
  // The service worker lives while it is spoken to; a long download keeps it awake.
  const keepAwake = setInterval(() => controller.postMessage({ type: ToServiceWorker.ping, id }), 5000);
  done.finally(() => clearInterval(keepAwake));
  // A hidden frame asks for the zip: a navigation, which the service worker answers in every
  // browser (a download link bypasses it in some), and which the attachment turns into a download.
  const frame = document.createElement('iframe');
  frame.hidden = true;
  frame.title = name;
  frame.src = zipPath(id, name);
  document.body.append(frame);
  done.finally(() => setTimeout(() => frame.remove(), FRAME_LINGER_MS));
  return {
    done: done.then(({ written, bytes, stopped, cancelled, reached = [], failures }) => ({ written, bytes, stopped, cancelled, failures,
      folders: folders.filter((moved) => reached.includes(moved.id)) })),
    stop: () => controller.postMessage({ type: ToServiceWorker.stop, id }),
    name,
  };
}
