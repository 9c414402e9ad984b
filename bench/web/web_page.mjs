// The web edition against the terminal viewer, side by side on one book that fills the
// image: the page's size (plain and gzip-compressed; and the bundled guide's), the time
// from opening the page to its first screen, from a key to the redrawn screen, and the
// main thread's time over 10 s of waiting in the find prompt (the blinking cursor), in
// headless Chromium, with the first screen's time broken down into the steps of the
// page's start (its performance marks); the terminal viewer's start and key times and
// its processor time in the same prompt, in a pseudo-terminal the same size. Limits: page 600 KB, gzip
// 200 KB, the guide's page 260 KB and 89,804 bytes gzipped (what it took gzipped before
// its image went in deflated), first screen 300 ms, key to screen 16 ms (one frame at
// 60 Hz), idle in a prompt 10 ms per 10 s. Exits non-zero when the page breaks a limit.
//
//   node bench/web/web_page.mjs BUILD_BIN_DIR [RUNS]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import * as web from '../../tests/web/browser_support.mjs';

const bin = path.resolve(process.argv[2] || 'build/bin');
const runs = Number(process.argv[3] || 15);
const keys = 20;
const kGuideGzip = 89804;
const idleSeconds = 10;
const here = path.dirname(new URL(import.meta.url).pathname);

// The terminal viewer's times come from terminal_timing (bench/web/terminal_timing.cpp),
// which make bench-web builds beside the programs.
const timing = path.join(bin, 'terminal_timing');
if (!fs.existsSync(timing)) {
  console.error(`no ${timing}: build it first (make bench-web, or cmake --build build --target terminal_timing)`);
  process.exit(2);
}
const { chromium, puppeteer } = web.browserOrExit();

// A book of lines of made-up words, the same on every run; with perSection lines in
// each of 40 sections it fills most of the two text blocks.
function fullSource(perSection) {
  let seed = 12345;
  const rand = (n) => {  // mulberry32
    seed = (seed + 0x6D2B79F5) >>> 0;
    let t = seed;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (((t ^ (t >>> 14)) >>> 0) % n);
  };
  const words = [];
  for (let i = 0; i < 3000; ++i) {
    let w = '';
    for (let k = 2 + rand(8); k > 0; --k) w += String.fromCharCode(97 + rand(26));
    words.push(w);
  }
  const lines = ['@@title Full book', ''];
  for (let s = 1; s <= 40; ++s) {
    lines.push('@@section Section ' + s);
    for (let i = 0; i < perSection; ++i) {
      const line = [];
      for (let k = 6 + rand(7); k > 0; --k) line.push(words[rand(words.length)]);
      lines.push(line.join(' '));
    }
  }
  return lines.join('\n') + '\n';
}

// The steps of the start, from the page's performance marks (page.js marks lectern:*) and
// the navigation's timing: each the median over the runs of its own duration.
const kStartSteps = [
  ['responseEnd', 'the page read'],
  ['script', 'parsed to the script, script compiled'],
  ['decoded', 'book and module decoded (base64)'],
  ['domInteractive', 'the runtime\'s top level, parsed to the end'],
  ['inflated', 'book and module inflated'],
  ['compiled', 'compiling, the page set up meanwhile'],
  ['prerun', 'instantiated, runtime called'],
  ['main', 'files in place, runtime started'],
  ['presenting', 'the module to its first screen'],
  ['present', 'the screen drawn into the page'],
  ['frame', 'the first frame painted'],
];

const p90 = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.floor(s.length * 0.9)] : NaN; };

const dir = web.tempDir();
try {
  const source = path.join(dir, 'full.lsrc');
  const html = path.join(dir, 'full.html'), reader = path.join(dir, 'full');
  let stats = null;
  for (let perSection = 80; !stats && perSection > 0; perSection -= 2) {
    fs.writeFileSync(source, fullSource(perSection));
    try {
      stats = web.bind(bin, ['--stats', '--html', html, '--exe', reader, source]);
    } catch { /* does not fit yet: fewer lines */ }
  }
  const page = fs.readFileSync(html);
  const gz = zlib.gzipSync(page, { level: 9 }).length;
  const guideHtml = path.join(dir, 'guide.html');
  web.bind(bin, ['--html', guideHtml, path.join(here, '..', '..', 'image', 'guide.md')]);
  const guide = fs.readFileSync(guideHtml);
  const guideGz = zlib.gzipSync(guide, { level: 9 }).length;

  const rows = 25;
  const term = JSON.parse(execFileSync(timing, [reader, String(rows), String(runs), String(keys), String(idleSeconds)],
                                       { encoding: 'utf8' }));

  const webLoad = [], webKey = [], webFrame = [], webSteps = [];
  let webIdle = NaN;
  await web.withBrowser(puppeteer, chromium, dir, async (browser) => {
    for (let r = 0; r < runs; ++r) {
      const tab = await browser.newPage();
      // The height of 25 rows at the normal font, so both viewers draw the same screen.
      await tab.setViewport({ width: 800, height: Math.ceil(rows * 16 * 1.2) });
      await tab.goto('file://' + html);
      await tab.waitForFunction(() => window.lectern && lectern.presented() > 0);
      // performance.now() counts from the start of the navigation.
      webLoad.push(await tab.evaluate(() => lectern.firstPresent()));
      await tab.waitForFunction(() => performance.getEntriesByName('lectern:frame').length > 0);
      webSteps.push(await tab.evaluate(() => {
        const at = { responseEnd: performance.getEntriesByType('navigation')[0].responseEnd,
                     domInteractive: performance.getEntriesByType('navigation')[0].domInteractive };
        for (const m of performance.getEntriesByType('mark')) at[m.name.replace(/^lectern:/, '')] = m.startTime;
        return at;
      }));
      // The book opens on its menu of sections: Enter goes into the text, where PgDn and
      // PgUp always redraw the page.
      await tab.evaluate(async () => {
        const next = lectern.nextPresent();
        document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', cancelable: true }));
        await next;
      });
      for (let i = 0; i < keys; ++i) {
        const [present, frame] = await tab.evaluate(async (down) => {
          const next = lectern.nextPresent();
          const t0 = performance.now();
          document.dispatchEvent(new KeyboardEvent('keydown', { key: down ? 'PageDown' : 'PageUp',
                                                                code: down ? 'PageDown' : 'PageUp', cancelable: true }));
          // A key that redraws nothing would leave the wait without end: a second is plenty.
          const t1 = await Promise.race([next, new Promise((resolve) => setTimeout(() => resolve(NaN), 1000))]);
          const t2 = await new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
          return [t1 - t0, t2 - t0];
        }, i % 2 === 0);
        webKey.push(present);
        webFrame.push(frame);
      }
      await tab.close();
    }
    // The main thread's time while the viewer waits in the find prompt, its cursor blinking.
    const tab = await browser.newPage();
    await tab.setViewport({ width: 800, height: Math.ceil(rows * 16 * 1.2) });
    await tab.goto('file://' + html);
    await tab.waitForFunction(() => window.lectern && lectern.presented() > 0);
    for (const key of ['Enter', 'f']) {
      await tab.evaluate(async (k) => {
        const next = lectern.nextPresent();
        document.dispatchEvent(new KeyboardEvent('keydown', { key: k, code: k === 'f' ? 'KeyF' : k, cancelable: true }));
        await next;
      }, key);
    }
    await new Promise((resolve) => setTimeout(resolve, 500));
    const session = await tab.createCDPSession();
    await session.send('Performance.enable');
    const busy = async () => (await session.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    const before = await busy();
    await new Promise((resolve) => setTimeout(resolve, idleSeconds * 1000));
    webIdle = (await busy() - before) * 1000;
    await tab.close();
  });

  const rowsOut = [
    ['page size', `${page.length} bytes`, '', `<= ${600 * 1024}`, page.length <= 600 * 1024],
    ['page size, gzip', `${gz} bytes`, '', `<= ${200 * 1024}`, gz <= 200 * 1024],
    ['the guide\'s page', `${guide.length} bytes`, '', `<= ${260 * 1024}`, guide.length <= 260 * 1024],
    ['the guide\'s page, gzip', `${guideGz} bytes`, '', `<= ${kGuideGzip}`, guideGz <= kGuideGzip],
    ['to the first screen (median)', `${web.median(webLoad).toFixed(1)} ms`, `${web.median(term.load_ms).toFixed(1)} ms`, '<= 300 ms',
     web.median(webLoad) <= 300],
    ['key to redrawn screen (median)', `${web.median(webKey).toFixed(2)} ms`, `${web.median(term.key_ms).toFixed(2)} ms`,
     '<= 16 ms', web.median(webKey) <= 16],
    ['key to redrawn screen (90%)', `${p90(webKey).toFixed(2)} ms`, `${p90(term.key_ms).toFixed(2)} ms`, '', true],
    ['key to the next frame (median)', `${web.median(webFrame).toFixed(2)} ms`, '', '', true],
    [`idle ${idleSeconds} s in a prompt`, `${webIdle.toFixed(1)} ms`, `${term.idle_ms.toFixed(1)} ms`, '<= 10 ms', webIdle <= 10],
  ];
  console.log(stats.trim());
  console.log(`${runs} runs, ${keys} keys each; terminal times end at the last byte of the screen's update`);
  console.log('measure'.padEnd(32) + 'web page'.padEnd(18) + 'terminal'.padEnd(14) + 'limit');
  let ok = true;
  for (const [name, w, t, limit, pass] of rowsOut) {
    console.log(name.padEnd(32) + w.padEnd(18) + t.padEnd(14) + limit + (pass ? '' : '   OVER'));
    ok = ok && pass;
  }
  console.log('the page\'s start, step by step (median ms of each step; from the navigation\'s start):');
  // In the order they came: the book of a small page may be inflated before the parser
  // reaches the end of the page.
  const medianAt = (mark) => web.median(webSteps.map((at) => at[mark]).filter((x) => !Number.isNaN(x)));
  const inOrder = kStartSteps.slice().sort((a, b) => medianAt(a[0]) - medianAt(b[0]));
  let last = null;
  for (const [mark, what] of inOrder) {
    const took = webSteps.map((at) => at[mark] - (last ? at[last] : 0)).filter((x) => !Number.isNaN(x));
    console.log('  ' + what.padEnd(44) + (took.length ? web.median(took).toFixed(1).padStart(6) : '     -') +
                (took.length ? `   (at ${web.median(webSteps.map((at) => at[mark])).toFixed(1)})` : ''));
    last = mark;
  }
  console.log(`ratio web/terminal: first screen ${(web.median(webLoad) / web.median(term.load_ms)).toFixed(2)}, ` +
              `key ${(web.median(webKey) / web.median(term.key_ms)).toFixed(2)}`);
  process.exitCode = ok ? 0 : 1;
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
