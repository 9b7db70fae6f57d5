// @ts-check
// The CRC-32 of every file of a zip, worked out in this Worker while the service worker streams
// the zip: its thread, which also feeds the download, then only reads and gives on the bytes. The
// CRCs go to it on the zip's hand-over port as they come, a batch at most every BATCH_MS; it says
// stop when the zip ends, whatever its end. A file whose CRC has not come when the service worker
// begins it (this Worker behind, or gone with its page) is worked out there.
import { READ_BYTES, SliceReader, crc32 } from '../zip_stream.js';

/** @import {ZipCrcs, ZipJob} from '../protocol.js' */

const BATCH_MS = 20;

/**
 * Works out the CRCs of `jobs`' files in their order, and posts them on `port`.
 * @param {MessagePort} port @param {ZipJob[]} jobs with their own copies of the plan's buffers (the
 *   service worker's were transferred to it)
 */
export async function sendCrcs(port, jobs) {
  let stopped = false;
  port.onmessage = () => { stopped = true; };
  /** @param {ZipCrcs} message @param {Transferable[]} [transfer] */
  const post = (message, transfer = []) => { if (!stopped) port.postMessage(message, transfer); };
  for (const [j, job] of jobs.entries()) {
    const { headers, headerSize, offsets, sizes } = job.writes;
    if (!job.file || !sizes.length) continue;
    const reader = new SliceReader(job.file, offsets, sizes);
    const crcs = new Uint32Array(sizes.length);
    let from = 0;
    let last = performance.now();
    for (let n = 0; n < sizes.length; ++n) {
      if (stopped) return;
      try {
        let crc = crc32(headers.subarray(n * headerSize, (n + 1) * headerSize));
        for (let done = 0; done < sizes[n];) {
          const size = Math.min(READ_BYTES, sizes[n] - done);
          crc = crc32(await reader.read(offsets[n] + done, size), crc);
          done += size;
        }
        crcs[n] = crc;
      } catch {
        // The service worker works out what is not sent itself, and says what cannot be read.
        return;
      }
      const now = performance.now();
      if (n + 1 === sizes.length || now - last >= BATCH_MS) {
        const batch = crcs.slice(from, n + 1);
        post({ type: 'crcs', job: j, from, crcs: batch }, [batch.buffer]);
        from = n + 1;
        last = now;
      }
    }
  }
}
