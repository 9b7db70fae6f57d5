// The archives of version_pairs.py in two versions, an earlier folder and a later one, with what
// kva2wav.exe --since makes of them, made in a scratch folder of the test process; and the page's
// steps to compare what is open with the earlier folder, as a person takes them.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {env, fillOpened, scratch} from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

export function versionPairs() {
  const dir = scratch('pairs');
  const run = spawnSync('python3', [path.join(here, 'version_pairs.py'), env.wineRun(), env.kva2wav(), dir],
                        {encoding: 'utf8', stdio: ['ignore', 'inherit', 'pipe']});
  if (run.status !== 0) throw new Error(`version_pairs.py failed (status ${run.status}): ${run.stderr}`);
  return JSON.parse(fs.readFileSync(path.join(dir, 'pairs.json'), 'utf8'));
}

// The words of the comparison, as a person reads them, in each language.
export const comparing = {
  en: {compare: 'Compare with an earlier version…', files: 'Earlier archives…', folder: 'An earlier folder…',
       onlyChanged: 'Only new and changed', change: 'Change'},
  ja: {compare: '以前の版と比べる…', files: '以前のアーカイブ…', folder: '以前のフォルダー…', onlyChanged: '新規と変更のみ',
       change: '比較'},
};

// Compares what is open with the earlier folder `folder`, through the folder picker's seam, and
// waits for every table open to be compared.
export async function compareWithFolder(page, folder, words = comparing.en) {
  await fillOpened(page, folder);
  await page.getByRole('button', {name: words.compare, exact: true}).click();
  await page.getByRole('button', {name: words.folder, exact: true}).click();
  const tables = await page.locator('section.archive [role=grid]').count();
  await page.waitForFunction((tables) => document.querySelectorAll('section.archive .comparison .compared').length === tables,
                             tables, {timeout: 60000, polling: 50});
}
