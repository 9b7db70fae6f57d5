// Builds of the site for the tests of updates and of files gone missing: copies of the built site,
// each stamped as a build of its own (as the build's last step does), the second build of an update
// (the module of web/CMakeLists.txt's miruwav_updated, whose stack checks add an import), and the
// page's words for what asks for a reload.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {env, root, scratch} from './harness.mjs';

const version = /project\(MiruWav VERSION (\S+)/.exec(fs.readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8'))[1];

// The page's words for what asks for a reload, as texts.js has them.
export const reload = {
  en: {module: 'the converter could not be started: reload the page', updated: 'this page was updated: reload it',
       worker: 'the converter could not be loaded: reload the page',
       late: 'the page\'s service worker did not start in time: reload the page and save again'},
  ja: {module: '変換部を起動できませんでした。ページを読み込み直してください', updated: 'このページは更新されました。読み込み直してください',
       worker: '変換部を読み込めませんでした。ページを読み込み直してください'},
};
export const failedLine = (lang, file, reason) => (lang === 'ja' ? `失敗: ${file}: ${reason}` : `Failed: ${file}: ${reason}`);

export const siteFiles = (dir) => fs.readdirSync(dir, {recursive: true}).map((name) => name.split(path.sep).join('/'))
    .filter((name) => fs.statSync(path.join(dir, name)).isFile()).sort();
export const buildOf = (dir) => /^export const BUILD = '([^']+)';$/m.exec(fs.readFileSync(path.join(dir, 'protocol.js'), 'utf8'))[1];
export const cacheOf = (dir) => /^const CACHE = '([^']+)';$/m.exec(fs.readFileSync(path.join(dir, 'sw.js'), 'utf8'))[1];

// The build's own last step on a site in `dir`: its service worker and build name stamped afresh.
function stamp(dir) {
  const run = spawnSync('python3', [path.join(root, 'scripts', 'stamp_sw.py'), '--version', version,
                                    '--template', path.join(dir, 'sw.js'), dir,
                                    ...siteFiles(dir).filter((name) => name !== 'sw.js')], {encoding: 'utf8'});
  assert.equal(run.status, 0, run.stderr);
}

// A copy of the built site; `change` edits it before it is stamped as a build of its own.
export function siteCopy(what, change = () => {}) {
  const dir = scratch(what);
  fs.cpSync(env.site, dir, {recursive: true});
  change(dir);
  stamp(dir);
  return dir;
}

// Imports standing in for those a miruwav.js gives its miruwav.wasm: one of each name and kind.
function importsOf(module) {
  const imports = {};
  for (const {module: from, name, kind} of WebAssembly.Module.imports(module)) {
    imports[from] ??= {};
    imports[from][name] = kind === 'function' ? () => 0
      : kind === 'memory' ? new WebAssembly.Memory({initial: 256})
      : kind === 'table' ? new WebAssembly.Table({initial: 1024, element: 'anyfunc'})
      : new WebAssembly.Global({value: 'i32', mutable: true}, 0);
  }
  return imports;
}

// Two builds of the site whose modules' imports differ, checked so, and one folder to serve that
// holds the first until `update()` puts the second in its place, as a site is updated.
export async function twoBuilds() {
  const updatedModule = path.join(env.site, '..', 'module-updated');
  const first = siteCopy('first');
  const second = siteCopy('second', (dir) => {
    for (const name of ['miruwav.js', 'miruwav.wasm']) fs.copyFileSync(path.join(updatedModule, name), path.join(dir, name));
  });
  assert.notEqual(buildOf(second), buildOf(first), 'the second build names itself otherwise');
  assert.equal(cacheOf(second), `miruwav-${buildOf(second)}`, 'the service worker\'s cache is named after the build');
  // The update bites: the second build's module does not link with what the first's miruwav.js gives it.
  const modules = [first, second].map((dir) => new WebAssembly.Module(fs.readFileSync(path.join(dir, 'miruwav.wasm'))));
  await WebAssembly.instantiate(modules[0], importsOf(modules[0]));
  await assert.rejects(WebAssembly.instantiate(modules[1], importsOf(modules[0])), WebAssembly.LinkError,
                       'the second build\'s miruwav.wasm links with the first\'s imports');
  const served = scratch('served');
  fs.cpSync(first, served, {recursive: true});
  const update = () => { for (const name of siteFiles(second)) fs.copyFileSync(path.join(second, name), path.join(served, name)); };
  return {first, second, served, update};
}
