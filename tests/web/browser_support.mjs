// Shared by the browser tests and the benchmark: finding Chromium and the driver,
// starting a browser that is always stopped again (one for a whole test file), binding
// pages, serving them from a loopback file server, reading the page's grid and the
// terminal viewer's screens for the same keys.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const here = path.dirname(new URL(import.meta.url).pathname);

// Chromium on PATH (or LECTERN_CHROMIUM), or null.
export function findChromium() {
  if (process.env.LECTERN_CHROMIUM) return process.env.LECTERN_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const p = path.join(dir || '.', name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch { /* not here */ }
    }
  }
  return null;
}

// puppeteer-core from tests/web/node_modules, or null.
export function loadPuppeteer() {
  try {
    return createRequire(path.join(here, 'package.json'))('puppeteer-core');
  } catch {
    return null;
  }
}

export const kChromiumFlags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Runs body(browser) with a fresh headless Chromium on a profile of its own in dir, and
// stops the browser whatever happens.
export async function withBrowser(puppeteer, executablePath, dir, body) {
  const args = [...kChromiumFlags, '--user-data-dir=' + fs.mkdtempSync(path.join(dir, 'profile-'))];
  // Chromium will not start as root with its sandbox; users' runs keep it.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath, headless: true, args, ignoreDefaultArgs: ['--headless=new'] });
  try {
    return await body(browser);
  } finally {
    await browser.close().catch(() => browser.process()?.kill('SIGKILL'));
  }
}

export function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'lectern-web-'));
}

// Chromium and the driver for a test file, or the file is skipped (exit 77) when either or
// the built web viewer in bin is missing.
export function browserOrSkip(bin) {
  const chromium = findChromium();
  const puppeteer = loadPuppeteer();
  if (!chromium || !puppeteer || !fs.existsSync(path.join(bin, 'lectern-web.html'))) {
    console.log('skipped: ' + (!chromium ? 'no chromium on PATH' : !puppeteer ? 'puppeteer-core is not installed (scripts/install-deps)' : 'no web viewer built'));
    process.exit(77);
  }
  return { chromium, puppeteer };
}

// Chromium and the driver for a benchmark, which cannot run without them: a message and
// exit 2 when either is missing.
export function browserOrExit() {
  const chromium = findChromium();
  const puppeteer = loadPuppeteer();
  if (!chromium || !puppeteer) {
    console.error('needs chromium on PATH and puppeteer-core (scripts/install-deps)');
    process.exit(2);
  }
  return { chromium, puppeteer };
}

// The median of a list of numbers (NaN for none).
export const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.floor(s.length / 2)] : NaN; };

// A test file's temporary directory, with the bundled HELP.DOC in help/ under it.
export function testDirWithHelp(sourceDir) {
  const dir = tempDir();
  const helpDir = path.join(dir, 'help');
  fs.mkdirSync(helpDir);
  fs.copyFileSync(path.join(sourceDir, 'image', 'HELP.DOC'), path.join(helpDir, 'HELP.DOC'));
  return { dir, helpDir };
}

// Each [name, source, extra arguments] bound once as an image (for the terminal viewer) and
// once as a page, in dir with helpDir's HELP.DOC: name -> { image, html }.
export function bindBooks(bin, dir, helpDir, list) {
  const books = {};
  for (const [name, source, extra = []] of list) {
    const image = path.join(dir, name + '.img'), html = path.join(dir, name + '.html');
    bind(bin, ['-o', image, '--html', html, '--help-file', path.join(helpDir, 'HELP.DOC'), ...extra, source]);
    books[name] = { image, html };
  }
  return books;
}

// One browser for a whole test file: start() in before(), stop() in after(), which stops it
// whatever the tests did; .browser is the running one.
export function sharedBrowser(puppeteer, executablePath, dir) {
  let browser = null, close = null, done = null;
  return {
    get browser() { return browser; },
    start: () => new Promise((ready, failed) => {
      done = withBrowser(puppeteer, executablePath, dir, (b) => new Promise((finish) => {
        browser = b;
        close = finish;
        ready();
      }));
      done.catch(failed);
    }),
    stop: async () => {
      close?.();
      await done?.catch(() => {});
    },
  };
}

export function bind(bin, args) {
  return execFileSync(path.join(bin, 'lectern-bind'), args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

// Runs body(origin, requests) with a plain file server on the loopback interface that
// serves the .html files in dir (anything else: 404) and records each request's path in
// requests; the server is closed whatever body does.
export async function withFileServer(dir, body) {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const name = path.basename(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    const file = path.join(dir, name);
    if (!name.endsWith('.html') || !fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    return await body(`http://127.0.0.1:${server.address().port}`, requests);
  } finally {
    server.closeAllConnections?.();
    await new Promise((resolve) => server.close(resolve));
  }
}

// The terminal viewer's screens after each step (each step carries on from the one before).
export function expectedScreens(screensTool, image, rows, helpDir, steps, colour = null) {
  // The reader's current directory: empty, as in the page.
  const work = fs.mkdtempSync(path.join(path.dirname(helpDir), 'work-'));
  const args = [...(colour === null ? [] : ['--colour', colour]), image, String(rows), helpDir, work];
  steps.forEach((step, i) => { if (i > 0) args.push('--'); args.push(...step); });
  try {
    return JSON.parse(execFileSync(screensTool, args, { encoding: 'utf8', maxBuffer: 1 << 26 }));
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

// The page's grid: each row's text, each cell's foreground and background as PC colour
// numbers (read from the drawn colours), blinking cells, and the cursor. A row is drawn as
// runs of one attribute; each run stands for as many cells as it has characters.
export async function readGrid(page) {
  return page.evaluate(() => {
    const palette = ['#000000', '#0000AA', '#00AA00', '#00AAAA', '#AA0000', '#AA00AA', '#AA5500', '#AAAAAA',
      '#555555', '#5555FF', '#55FF55', '#55FFFF', '#FF5555', '#FF55FF', '#FFFF55', '#FFFFFF'];
    const index = new Map(palette.map((hex, i) => {
      const n = parseInt(hex.slice(1), 16);
      return [`rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`, i];
    }));
    const screen = document.getElementById('screen');
    const rows = [...screen.querySelectorAll('.r')];
    const out = { text: [], fg: [], bg: [], blink: [], cursor: null };
    for (const row of rows) {
      let text = '';
      const fg = [], bg = [], blink = [];
      for (const run of row.children) {
        const cs = getComputedStyle(run);
        // A blinking run's colour is animated and a drawn one's text is transparent (its
        // lines take the colour): the class tells the colour it stands for.
        const m = /\bf(\d+)\b/.exec(run.className);
        const own = (run.classList.contains('k') || run.classList.contains('d')) && m ? Number(m[1]) : index.get(cs.color) ?? -1;
        const back = index.get(cs.backgroundColor) ?? -1;
        for (const ch of run.textContent) {
          text += ch;
          fg.push(own);
          bg.push(back);
          blink.push(run.classList.contains('k'));
        }
      }
      out.text.push(text);
      out.fg.push(fg);
      out.bg.push(bg);
      out.blink.push(blink);
    }
    const cursor = document.getElementById('cursor');
    if (cursor && !cursor.hidden) {
      const box = screen.getBoundingClientRect(), cb = cursor.getBoundingClientRect();
      const cw = box.width / 80, ch = box.height / rows.length;
      out.cursor = { col: Math.round((cb.left - box.left) / cw) + 1, row: Math.floor((cb.top - box.top) / ch) + 1,
        block: cb.height > ch * 0.5 };
    }
    return out;
  });
}

// The differences between the page's grid and a screen of the terminal viewer, as lines.
export function gridDifferences(grid, screen) {
  const out = [];
  if (grid.text.length !== screen.text.length) {
    out.push(`rows: page ${grid.text.length}, terminal ${screen.text.length}`);
    return out;
  }
  for (let r = 0; r < screen.text.length; ++r) {
    if (grid.text[r] !== screen.text[r]) out.push(`row ${r + 1} text:\n  page     |${grid.text[r]}|\n  terminal |${screen.text[r]}|`);
    for (let c = 0; c < 80; ++c) {
      const a = screen.attrs[r][c];
      const fg = a & 15, bg = screen.blinking ? (a >> 4) & 7 : a >> 4, blink = screen.blinking && (a & 0x80) !== 0;
      if (grid.fg[r][c] !== fg || grid.bg[r][c] !== bg || grid.blink[r][c] !== blink) {
        out.push(`row ${r + 1} col ${c + 1}: page fg ${grid.fg[r][c]} bg ${grid.bg[r][c]} blink ${grid.blink[r][c]}, ` +
                 `terminal attribute ${a.toString(16)} (fg ${fg} bg ${bg} blink ${blink})`);
        break;  // one cell per row is enough to see what is wrong
      }
    }
  }
  const want = screen.cursor.visible ? screen.cursor : null;
  const got = grid.cursor;
  if (!!want !== !!got || (want && (want.col !== got.col || want.row !== got.row || want.block !== got.block)))
    out.push(`cursor: page ${JSON.stringify(got)}, terminal ${JSON.stringify(want)}`);
  return out;
}

// Waits until the page shows screen (timed messages and redraws may still be under way);
// the differences that remained when time ran out, or [].
export async function settleOn(page, screen, timeoutMs = 4000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const diff = gridDifferences(await readGrid(page), screen);
    if (!diff.length || Date.now() > end) return diff;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Presses one key named as lectern-screens names it.
export async function press(page, token) {
  if (token.startsWith('text:')) {
    for (const ch of token.slice(5)) {
      if (ch.charCodeAt(0) < 128) {
        await page.keyboard.press(ch);
      } else {
        // The driver types only what a US keyboard has: other characters arrive as the
        // key events a keyboard with them sends.
        await page.evaluate((key) => document.dispatchEvent(new KeyboardEvent('keydown', { key, cancelable: true })), ch);
      }
    }
    return;
  }
  const parts = token.split('+');
  const key = parts.pop();
  const mods = parts.map((m) => (m === 'Ctrl' ? 'Control' : m));
  for (const m of mods) await page.keyboard.down(m);
  await page.keyboard.press(key.length === 1 && /[a-z]/i.test(key) ? 'Key' + key.toUpperCase() : key);
  for (const m of mods.reverse()) await page.keyboard.up(m);
}

export async function openBook(page, file) {
  await page.goto('file://' + file);
  await page.waitForFunction(() => window.lectern && (lectern.presented() > 0 || !document.getElementById('message').hidden),
                             { timeout: 10000 });
}

// The centre of the cell of the last row where text starts (offset cells further on), or
// null when the row does not hold it.
export async function lastRowCell(page, text, offset = 0) {
  return page.evaluate((wanted, by) => {
    const screen = document.getElementById('screen');
    const all = screen.querySelectorAll('.r');
    const last = all[all.length - 1];
    const col = last.textContent.indexOf(wanted);
    if (col < 0) return null;
    const box = screen.getBoundingClientRect(), row = last.getBoundingClientRect();
    return { x: box.left + (col + by + 0.5) * box.width / 80, y: row.top + row.height / 2 };
  }, text, offset);
}
