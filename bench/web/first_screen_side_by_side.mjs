// The first screen of the bundled guide's page from two or more builds, side by side in
// one headless Chromium: the pages opened in turn, run after run (the first two runs
// warm the browser and are left out), and for each page its size, the median time to
// its first screen and the median of each step of its start (the performance marks
// that page.js sets, as bench/web/web_page.mjs prints them). A change to the page's
// start is measured against the page before it this way, on a machine whose load
// changes from minute to minute.
//
//   node bench/web/first_screen_side_by_side.mjs RUNS BUILD_BIN_DIR BUILD_BIN_DIR...
import fs from 'node:fs';
import path from 'node:path';

import * as web from '../../tests/web/browser_support.mjs';

const runs = Number(process.argv[2]);
const bins = process.argv.slice(3);
if (!(runs > 0) || bins.length < 2) {
  console.error('usage: first_screen_side_by_side.mjs RUNS BUILD_BIN_DIR BUILD_BIN_DIR...');
  process.exit(2);
}
const { chromium, puppeteer } = web.browserOrExit();
const here = path.dirname(new URL(import.meta.url).pathname);
const kSteps = ['responseEnd', 'script', 'decoded', 'domInteractive', 'inflated', 'compiled', 'prerun', 'main',
                'presenting', 'present', 'frame'];
const kWarmRuns = 2;

const dir = web.tempDir();
try {
  const pages = bins.map((bin, i) => {
    const html = path.join(dir, `guide-${i}.html`);
    web.bind(path.resolve(bin), ['--html', html, path.join(here, '..', '..', 'image', 'guide.md')]);
    return html;
  });
  const times = pages.map(() => []);
  await web.withBrowser(puppeteer, chromium, dir, async (browser) => {
    for (let r = 0; r < runs + kWarmRuns; ++r) {
      for (let i = 0; i < pages.length; ++i) {
        const tab = await browser.newPage();
        await tab.setViewport({ width: 800, height: Math.ceil(25 * 16 * 1.2) });
        await tab.goto('file://' + pages[i]);
        await tab.waitForFunction(() => performance.getEntriesByName('lectern:frame').length > 0);
        const at = await tab.evaluate(() => {
          const nav = performance.getEntriesByType('navigation')[0];
          const marks = { responseEnd: nav.responseEnd, domInteractive: nav.domInteractive, first: lectern.firstPresent() };
          for (const m of performance.getEntriesByType('mark')) marks[m.name.replace(/^lectern:/, '')] = m.startTime;
          return marks;
        });
        if (r >= kWarmRuns) times[i].push(at);
        await tab.close();
      }
    }
  });
  console.log(`${runs} runs each, in turn; median ms of each step (at: from the navigation's start)`);
  pages.forEach((page, i) => {
    console.log(`${bins[i]}: ${fs.statSync(page).size} bytes, first screen ${web.median(times[i].map((a) => a.first)).toFixed(1)} ms`);
    // In the order they came (a small book may be inflated before the page is parsed).
    const at = (step) => web.median(times[i].map((a) => a[step]));
    let last = null;
    for (const step of kSteps.slice().sort((a, b) => at(a) - at(b))) {
      const took = times[i].map((a) => a[step] - (last ? a[last] : 0)).filter((x) => !Number.isNaN(x));
      console.log(`  ${step.padEnd(16)}${web.median(took).toFixed(1).padStart(6)}   (at ${at(step).toFixed(1)})`);
      last = step;
    }
  });
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
