// The page <-> Worker contract is checked, not only written down: the type checker of the
// lockfile, on web/tsconfig.json, rejects a request, a handler or a read of an answer whose field
// is named otherwise than protocol.js declares, and accepts the same file with the field named
// right (so that a rejection for another reason cannot pass).
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const web = path.join(root, 'web');
const tsc = path.join(root, 'node_modules/typescript/bin/tsc');

// Each case: a file of the page with FIELD where the field goes, its right name and a misspelling.
const cases = [
  {
    label: 'the page sends a play request',
    source: `call(ToWorker.play, { FIELD: 1, index: 0 });`,
    right: 'archive', wrong: 'archiv',
  },
  {
    label: 'the page sends a rank request of a column the Worker holds',
    source: `call(ToWorker.rank, { archive: 1, FIELD: 'name' });`,
    right: 'column', wrong: 'colum',
  },
  {
    label: 'the Worker reads the module\'s plan',
    source: `/** @import {ModulePlan} from ${JSON.stringify(path.join(web, 'miruwav.js'))} */\n` +
      `/** @param {ModulePlan} plan */\nexport const keysOf = (plan) => plan.FIELD;`,
    right: 'key', wrong: 'keys',
  },
  {
    label: 'the page reads the answer to a play request',
    source: `call(ToWorker.play, { archive: 1, index: 0 }).then((playback) => playback?.FIELD);`,
    right: 'offset', wrong: 'ofset',
  },
  {
    label: 'the Worker\'s handler reads a peaks request',
    source: `/** @type {WorkerHandlers['peaks']} */\n` +
      `export const peaks = ({ archive, index, FIELD }) => ({ result: { readable: false, columns: FIELD + archive + index,\n` +
      `  duration: null, peaks: new Float32Array(0), failed: null } });`,
    right: 'columns', wrong: 'colums',
  },
  {
    label: 'the Worker\'s handler answers a save request',
    source: `/** @type {WorkerHandlers['save']} */\n` +
      `export const save = async ({ jobs }) => ({ result: { FIELD: jobs.length, stopped: false, failures: [] } });`,
    right: 'written', wrong: 'writen',
  },
];

/** What tsc says of `source`, FIELD named `field`, beside the page's modules: its status and output. */
function check(source, field) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'miruwav-contract-'));
  try {
    const probe = path.join(dir, 'probe.js');
    fs.writeFileSync(probe, [
      '// @ts-check',
      `import { call } from ${JSON.stringify(path.join(web, 'worker_client.js'))};`,
      `import { ToWorker } from ${JSON.stringify(path.join(web, 'protocol.js'))};`,
      `/** @import {WorkerHandlers} from ${JSON.stringify(path.join(web, 'protocol.js'))} */`,
      source.replaceAll('FIELD', field),
      '',
    ].join('\n'));
    fs.writeFileSync(path.join(dir, 'tsconfig.json'), JSON.stringify({
      extends: path.join(web, 'tsconfig.json'), include: [], exclude: [],
      files: [probe, path.join(web, 'browser.d.ts')],
    }));
    // Run in its folder, tsc names the probe as probe.js.
    const run = spawnSync(process.execPath, [tsc, '-p', 'tsconfig.json'], {cwd: dir, encoding: 'utf8'});
    return {status: run.status, said: `${run.stdout}${run.stderr}`};
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

for (const c of cases) {
  test(`${c.label}: a misspelt field fails the type check, the right one passes`, () => {
    const right = check(c.source, c.right);
    assert.equal(right.status, 0, `with "${c.right}" the check should pass:\n${right.said}`);
    const wrong = check(c.source, c.wrong);
    assert.notEqual(wrong.status, 0, `with "${c.wrong}" the check should fail`);
    const lines = wrong.said.split('\n').filter((line) => /error TS\d+/.test(line));
    assert.ok(lines.length > 0 && lines.every((line) => line.startsWith('probe.js') && line.includes(`'${c.wrong}'`)),
              `only the probe's misspelt "${c.wrong}" should be rejected:\n${wrong.said}`);
  });
}
