// WebKit, Safari's engine, for the browser tests: Debian's WebKitGTK MiniBrowser on a private
// Xvfb display, driven by WebKitWebDriver over plain W3C WebDriver (HTTP and JSON, node's fetch).
// Downloads go to a folder of the test's: MiniBrowser saves them in the XDG download folder,
// which its environment names.
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import {scratch, until} from './harness.mjs';

// WebDriver's key for an element in its answers.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
// WebDriver's codes of the named keys.
export const KEYS = {end: '\uE010', left: '\uE012', down: '\uE015'};

// MiniBrowser lives in a folder named after the machine's multiarch triplet.
export function miniBrowser() {
  if (process.env.MIRUWAV_MINIBROWSER) return process.env.MIRUWAV_MINIBROWSER;
  for (const dir of fs.readdirSync('/usr/lib')) {
    const file = path.join('/usr/lib', dir, 'webkit2gtk-4.1', 'MiniBrowser');
    if (fs.existsSync(file)) return file;
  }
  const listed = spawnSync('dpkg', ['-L', 'libwebkit2gtk-4.1-0'], {encoding: 'utf8'});
  const found = (listed.stdout || '').split('\n').find((line) => line.endsWith('/MiniBrowser'));
  if (found) return found;
  throw new Error('MiniBrowser is missing: run scripts/setup.sh web (it installs webkit2gtk-driver)');
}

// A child whose end before `stop` is a failure that names it, with what it said.
function child(command, args, options) {
  const process_ = spawn(command, args, options);
  const said = [];
  for (const stream of [process_.stdout, process_.stderr]) {
    stream?.setEncoding('utf8');
    stream?.on('data', (text) => said.push(text));
  }
  const ended = new Promise((resolve) => process_.on('exit', (code, signal) => resolve({code, signal})));
  process_.on('error', (error) => said.push(String(error)));
  return {process: process_, said, ended, stop: async () => {
    if (process_.exitCode === null && process_.signalCode === null) process_.kill();
    await ended;
  }};
}

// An X server of our own: Xvfb picks a free display number itself and writes it to fd 3.
async function startXvfb() {
  const xvfb = child('Xvfb', ['-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp'],
                     {stdio: ['ignore', 'ignore', 'pipe', 'pipe']});
  const display = await new Promise((resolve, reject) => {
    let out = '';
    xvfb.process.stdio[3].setEncoding('utf8');
    xvfb.process.stdio[3].on('data', (text) => {
      out += text;
      if (out.endsWith('\n')) resolve(`:${out.trim()}`);
    });
    xvfb.ended.then(({code}) => reject(new Error(`Xvfb ended (${code}): ${xvfb.said.join('')}`)));
  });
  return {...xvfb, display};
}

// A port free now; WebKitWebDriver takes no port 0. Another process could take it meanwhile, so
// the driver's start is tried again on a new one when it ends at once.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function startDriver(environment) {
  for (let attempt = 1; ; ++attempt) {
    const port = await freePort();
    const driver = child('WebKitWebDriver', [`--port=${port}`, '--host=local'],
                         {stdio: ['ignore', 'pipe', 'pipe'], env: environment});
    const url = `http://127.0.0.1:${port}`;
    let gone = null;
    driver.ended.then((end) => { gone = end; });
    try {
      await until('WebKitWebDriver to answer /status', async () => {
        if (gone) throw new Error(`WebKitWebDriver ended (${JSON.stringify(gone)}): ${driver.said.join('')}`);
        try {
          return (await (await fetch(`${url}/status`)).json()).value?.ready;
        } catch {
          return false;
        }
      }, {timeout: 30000, interval: 50});
      return {...driver, url};
    } catch (error) {
      await driver.stop();
      if (attempt === 3) throw error;
    }
  }
}

// A command that never answers (a browser that hung) fails, saying which, instead of waiting
// for ever; none takes more than seconds.
const COMMAND_LIMIT_MS = 120000;

async function call(url, method, body) {
  const response = await fetch(url, {method, headers: {'content-type': 'application/json'},
                                     body: body === undefined ? undefined : JSON.stringify(body),
                                     signal: AbortSignal.timeout(COMMAND_LIMIT_MS)}).catch((error) => {
    throw new Error(`WebDriver ${method} ${url}: ${error.message}`);
  });
  const text = await response.text();
  let answer;
  try {
    answer = JSON.parse(text);
  } catch {
    throw new Error(`WebDriver ${method} ${url}: ${response.status} ${text}`);
  }
  if (!response.ok || answer.value?.error) {
    const {error, message} = answer.value || {};
    throw new Error(`WebDriver ${method} ${url}: ${error}: ${message}`);
  }
  return answer.value;
}

// One WebDriver session: a MiniBrowser window, and the few commands the tests use.
class Session {
  constructor(driver, id) {
    this.base = `${driver}/session/${id}`;
  }

  post(route, body = {}) { return call(this.base + route, 'POST', body); }
  get(route) { return call(this.base + route, 'GET'); }

  goto(url) { return this.post('/url', {url}); }

  // Runs `fn` (its source) in the page with `args`, and gives what its promise settles to.
  run(fn, ...args) {
    return this.post('/execute/sync', {script: `return (${fn}).apply(null, arguments);`, args});
  }

  async find(css) {
    const found = await this.post('/element', {using: 'css selector', value: css});
    return found[ELEMENT];
  }

  // Presses the element `find` gives (a script run in the page that returns it or null), as a
  // person does: brought into sight first, since the table's header row sticks over the rows
  // scrolled under it. The table draws its
  // rows afresh once the Worker says which file each row writes, so an element gone between the
  // finding and the click is found again.
  async press(what, find, ...args) {
    for (let attempt = 1; ; ++attempt) {
      try {
        const found = await this.run(`function () {
          const element = (${find}).apply(null, arguments);
          if (element) element.scrollIntoView({block: 'center'});
          return element;
        }`, ...args);
        if (!found) throw new Error(`no ${what} on the page`);
        return await this.post(`/element/${found[ELEMENT]}/click`);
      } catch (error) {
        if (attempt === 5 || !/stale element/.test(error.message)) throw error;
      }
    }
  }

  // WebDriver's "Element Send Keys": for a file input, the paths it is to hold, a line each.
  sendKeys(element, text) { return this.post(`/element/${element}/value`, {text}); }

  // Presses and lets go of each key in turn where the focus is, as a keyboard does: characters, or
  // WebDriver's codes of the named keys (KEYS).
  keys(...values) {
    return this.post('/actions', {actions: [{type: 'key', id: 'keyboard',
      actions: values.flatMap((value) => [{type: 'keyDown', value}, {type: 'keyUp', value}])}]});
  }

  end() { return call(this.base, 'DELETE'); }

  // Closes the window (tab) the session is in, which leaves it in none until it switches to another.
  closeWindow() { return call(`${this.base}/window`, 'DELETE'); }

  // Loads the page and waits for its scripts to have run (its buttons have their words): WebKit's
  // navigation returns once the document is parsed, before the page's modules run. Errors the
  // page throws from then on are kept for `problems`.
  async open(origin) {
    await this.goto(`${origin}/`);
    await until('the page\'s scripts to run', () => this.run(() => document.getElementById('open-files')?.textContent !== ''));
    await this.run(() => {
      const problems = [];
      Object.defineProperty(window, '__miruwavProblems', {value: problems});
      addEventListener('error', (event) => problems.push(`page error: ${event.message}`));
      addEventListener('unhandledrejection', (event) => problems.push(`unhandled rejection: ${event.reason}`));
    });
  }

  // Errors thrown in the page since `open`, and what its alert line says.
  problems() {
    return this.run(() => [...window.__miruwavProblems,
                           ...(document.getElementById('alert').textContent ? [`alert: ${document.getElementById('alert').textContent}`] : [])]);
  }

  // Opens archives through the file input, as the chooser does, and waits for each one's section.
  async openArchives(paths) {
    await this.sendKeys(await this.find('#file-input'), paths.join('\n'));
    const names = paths.map((file) => path.basename(file));
    await until(`the sections of ${names.join(', ')}`, () => this.run((names) => {
      const shown = [...document.querySelectorAll('section.archive h2')].map((h) => h.textContent);
      return names.every((name) => shown.includes(name));
    }, names));
  }

  // Presses the button named `name` in the section of archive `archive`.
  pressButton(archive, name) {
    return this.press(`button named ${JSON.stringify(name)} in the section of ${archive}`, (archive, name) => {
      const section = [...document.querySelectorAll('section.archive')].find((s) => s.querySelector('h2')?.textContent === archive);
      return [...(section?.querySelectorAll('button') ?? [])].find((b) => b.getAttribute('aria-label') === name) ?? null;
    }, archive, name);
  }
}

// The processes that hold `file` open.
function holders(file) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    let fds;
    try {
      fds = fs.readdirSync(`/proc/${pid}/fd`);
    } catch {
      continue;
    }
    for (const fd of fds) {
      try {
        if (fs.readlinkSync(`/proc/${pid}/fd/${fd}`) === file) found.push(Number(pid));
      } catch {
        // Closed meanwhile.
      }
    }
  }
  return found;
}

// The one file a download added to `folder` since `before` (the names it held), once it is whole.
// WebKit writes a download straight under its final name, so a name alone proves nothing: the
// download is done once the file is not empty and no process holds it open any more.
export async function downloaded(folder, before, {timeout = 60000} = {}) {
  let seen = [];
  try {
    return await until('a download', () => {
      seen = fs.readdirSync(folder).filter((file) => !before.has(file));
      if (seen.length !== 1) return null;
      const file = path.join(folder, seen[0]);
      return fs.statSync(file).size > 0 && holders(file).length === 0 ? file : null;
    }, {timeout, interval: 50});
  } catch (error) {
    throw new Error(`${error.message}; the new files in the downloads folder: ${JSON.stringify(seen)}`);
  }
}

// MiniBrowser stacks a bar over the page for each download of its session and keeps it: a tall
// window leaves the page room for all of a test file's downloads.
const SCREEN = {width: 1280, height: 3072};
const WINDOW = {width: 1280, height: 3000};

// Xvfb, WebKitWebDriver and one session of MiniBrowser, whose downloads land in `downloads`. One
// session serves a whole test file, each test loading the page afresh: a MiniBrowser that has
// just ended can keep the next from starting.
export async function launchWebKit() {
  const made = {downloads: scratch('webkit-downloads')};
  const config = scratch('webkit-config');
  fs.writeFileSync(path.join(config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${made.downloads}"\n`);
  made.xvfb = await startXvfb();
  const environment = {...process.env, DISPLAY: made.xvfb.display, XDG_CONFIG_HOME: config};
  try {
    made.driver = await startDriver(environment);
    const {sessionId} = await call(`${made.driver.url}/session`, 'POST', {capabilities: {alwaysMatch: {
      'webkitgtk:browserOptions': {binary: miniBrowser(), args: ['--automation']},
    }}});
    made.session = new Session(made.driver.url, sessionId);
    await made.session.post('/window/rect', WINDOW);
  } catch (error) {
    await made.driver?.stop();
    await made.xvfb.stop();
    throw error;
  }
  made.close = async () => {
    await made.session.end().catch(() => {});
    await made.driver.stop();
    await made.xvfb.stop();
  };
  return made;
}
