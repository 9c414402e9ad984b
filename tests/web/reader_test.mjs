// The web page for every reader, in headless Chromium: phones and tablets (touch, the
// key bar and the text field), large windows, keys that belong to the browser, text that
// can be selected, copied and found, screen readers, the place kept in the address, the
// address checked, what the page allows, the idle cursor and the page's own files. The
// grid is compared with the terminal viewer's text memory for the same keys, as in
// browser_test.mjs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import * as web from './browser_support.mjs';

const bin = process.env.LECTERN_BIN_DIR;
const screensTool = process.env.LECTERN_SCREENS;
const sourceDir = process.env.LECTERN_SOURCE_DIR;

const { chromium, puppeteer } = web.browserOrSkip(bin);
const { dir, helpDir } = web.testDirWithHelp(sourceDir);

// Styled words and box lines over enough lines for several pages; no section titles.
const fixture = path.join(dir, 'fixture.lsrc');
{
  const lines = ['@@title Fixture book', '@@scheme 3', ''];
  for (let i = 1; i <= 150; ++i)
    lines.push(`Line ${i}: {b}bold${i}{/b}, {i}italic{/i} and {u}underlined{/u} words \u2502 needle${i % 7 === 0 ? ' target' : ''}`);
  fs.writeFileSync(fixture, lines.join('\n') + '\n');
}
const books = web.bindBooks(bin, dir, helpDir, [
  ['guide', path.join(sourceDir, 'image', 'guide.md')], ['fixture', fixture, ['--lang', 'de']]]);

const shared = web.sharedBrowser(puppeteer, chromium, dir);
before(shared.start);
after(async () => {
  await shared.stop();
  fs.rmSync(dir, { recursive: true, force: true });
});

const phone = { isMobile: true, hasTouch: true, deviceScaleFactor: 3 };

// A page that records every Content-Security-Policy violation in window.violations.
async function newPage(width = 800, height = 600, device = {}) {
  const page = await shared.browser.newPage();
  await page.setViewport({ width, height, ...device });
  await page.evaluateOnNewDocument(() => {
    window.violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.violations.push(e.violatedDirective + ' ' + e.blockedURI));
  });
  return page;
}
async function closePage(page) {
  if (!page.url().startsWith('about:'))
    assert.deepEqual(await page.evaluate(() => window.violations), [], 'no Content-Security-Policy violation');
  await page.close();
}

const rowsOf = (page) => page.evaluate(() => document.querySelectorAll('#screen .r').length);
const screensFor = async (page, book, steps, colour = null) =>
  web.expectedScreens(screensTool, book.image, await rowsOf(page), helpDir, steps, colour);
async function pressAll(page, keys) {
  for (const key of keys) await web.press(page, key);
}

describe('phones, tablets and large windows', () => {
  test('the whole grid lies in the visual viewport, and the touch keys are large enough', async () => {
    const sizes = [
      [390, 844, phone], [360, 780, phone], [412, 915, phone], [844, 390, phone],
      [1366, 768, {}], [1920, 1080, {}], [3840, 2160, {}],
    ];
    const cellHeights = {};
    for (const [width, height, device] of sizes) {
      const name = `${width}x${height}${device.hasTouch ? ' touch' : ''}`;
      const page = await newPage(width, height, device);
      await web.openBook(page, books.guide.html);
      const screens = await screensFor(page, books.guide, [[]]);
      assert.deepEqual(await web.settleOn(page, screens[0]), [], name);
      const shown = await page.evaluate(() => {
        const v = window.visualViewport;
        const rect = (el) => { const b = el.getBoundingClientRect(); return { left: b.left, top: b.top, right: b.right, bottom: b.bottom }; };
        return {
          view: { width: v.width, height: v.height },
          grid: rect(document.getElementById('screen')),
          cell: document.querySelector('#screen .r').getBoundingClientRect().height,
          panelShown: !document.getElementById('touch').hidden,
          field: rect(document.getElementById('typing')),
          keys: [...document.querySelectorAll('#keybar button')].map((b) => ({ name: b.textContent, ...rect(b) })),
          hint: document.getElementById('turn-hint').hidden ? null : document.getElementById('turn-hint').textContent,
        };
      });
      const inside = (r) => r.left >= -0.5 && r.top >= -0.5 && r.right <= shown.view.width + 0.5 && r.bottom <= shown.view.height + 0.5;
      assert.ok(inside(shown.grid), `${name}: the grid lies at ${JSON.stringify(shown.grid)} in ${JSON.stringify(shown.view)}`);
      assert.equal(shown.panelShown, !!device.hasTouch, `${name}: the key bar is there on touch only`);
      if (device.hasTouch) {
        for (const key of shown.keys) {
          assert.ok(key.right - key.left >= 44 && key.bottom - key.top >= 44, `${name}: ${key.name} is ${JSON.stringify(key)}`);
          assert.ok(inside(key), `${name}: ${key.name} lies outside the viewport`);
          assert.ok(key.top >= shown.grid.bottom - 0.5 || key.left >= shown.grid.right - 0.5, `${name}: ${key.name} covers the grid`);
        }
        assert.ok(inside(shown.field) && shown.field.bottom - shown.field.top >= 44,
                  `${name}: the text field lies at ${JSON.stringify(shown.field)}`);
        assert.equal(shown.hint, height > width ? 'Turn the phone sideways for larger text.' : null, name);
      }
      cellHeights[name] = shown.cell;
      await closePage(page);
    }
    // A larger window makes the text larger, not only the rows more.
    assert.ok(cellHeights['1920x1080'] > cellHeights['1366x768'], JSON.stringify(cellHeights));
    assert.ok(cellHeights['3840x2160'] >= 1.8 * cellHeights['1920x1080'], JSON.stringify(cellHeights));
  });

  test('on touch, a find typed through the text field finds and highlights, and the key bar presses keys', async () => {
    const page = await newPage(390, 844, phone);
    await web.openBook(page, books.fixture.html);
    // The first key takes the portrait hint away: the rows that fit grow, as after a resize.
    await page.tap('#keybar [data-key="PageDown"]');
    await page.waitForFunction(() => document.getElementById('turn-hint').hidden &&
                               document.querySelectorAll('#screen .r').length === lectern.rows(), { timeout: 3000 });
    await page.tap('#keybar [data-key="PageUp"]');
    const rows = await rowsOf(page);
    const screens = web.expectedScreens(screensTool, books.fixture.image, rows, helpDir,
                                        [['f'], ['text:target', 'Enter', 'Enter']]);
    await page.tap('#keybar [data-key="f"]');
    assert.deepEqual(await web.settleOn(page, screens[0]), [], 'the find prompt');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'typing', 'the text field has the focus');
    // A touch keyboard's text arrives as input to the field, not as key events.
    for (const ch of 'target') await page.keyboard.sendCharacter(ch);
    assert.equal(await page.evaluate(() => document.getElementById('typing').value), '');
    await page.tap('#keybar [data-key="Enter"]');
    await page.tap('#keybar [data-key="Enter"]');
    assert.deepEqual(await web.settleOn(page, screens[1]), [], 'the line found and highlighted');
    assert.ok(screens[1].text.some((row) => row.includes('target')));
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'typing', 'the field lets go after the line');
    await closePage(page);
  });
});

describe('copying, finding and reading aloud', () => {
  test('a drag selects the words of a row and Ctrl-C copies them; a click still presses key names', async () => {
    const page = await newPage();
    await web.openBook(page, books.fixture.html);
    const at = await page.evaluate(() => {
      const row = document.querySelectorAll('#screen .r')[2].getBoundingClientRect();
      const grid = document.getElementById('screen').getBoundingClientRect();
      return { x: grid.left, y: row.top + row.height / 2, cw: grid.width / 80 };
    });
    await page.evaluate(() => {
      window.copied = [];
      document.addEventListener('copy', (e) => window.copied.push(e.clipboardData.getData('text/plain')));
    });
    await page.mouse.move(at.x + 0.2 * at.cw, at.y);
    await page.mouse.down();
    await page.mouse.move(at.x + 7 * at.cw, at.y, { steps: 4 });
    await page.mouse.move(at.x + 13.9 * at.cw, at.y, { steps: 4 });
    await page.mouse.up();
    assert.equal(await page.evaluate(() => window.getSelection().toString()), 'Line 1: bold1,');
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyC');
    await page.keyboard.up('Control');
    assert.deepEqual(await page.evaluate(() => window.copied), ['Line 1: bold1,']);
    // Two rows: one line each, without the blanks that fill them.
    await page.evaluate(() => {
      const rows = document.querySelectorAll('#screen .r');
      const range = document.createRange();
      range.setStart(rows[2].firstChild.firstChild, 0);
      range.setEnd(rows[3].lastChild, rows[3].lastChild.childNodes.length);
      window.getSelection().removeAllRanges();
      window.getSelection().addRange(range);
      document.execCommand('copy');
    });
    assert.match((await page.evaluate(() => window.copied))[1], /^Line 1: bold1, italic and underlined words │ needle\nLine 2: bold2, .* needle$/);
    // The browser's find sees the words on the screen.
    assert.deepEqual(await page.evaluate(() => {
      window.getSelection().removeAllRanges();
      const found = window.find('bold3');
      return [found, window.getSelection().toString(), document.getElementById('screen').contains(window.getSelection().anchorNode)];
    }), [true, 'bold3', true]);
    // A click without a drag on "PgUp/Dn" presses PgDn.
    const screens = await screensFor(page, books.fixture, [['PageDown']]);
    const cell = await web.lastRowCell(page, '/Dn', 1);
    await page.mouse.click(cell.x, cell.y);
    assert.deepEqual(await web.settleOn(page, screens[0]), []);
    await closePage(page);
  });

  test('the screen is lines of words, the bars are labelled, the new rows are announced', async () => {
    const page = await newPage();
    await web.openBook(page, books.fixture.html);
    const rows = await rowsOf(page);
    const session = await page.createCDPSession();
    const spokenAfter = async (keys) => {
      await page.evaluate(() => { document.getElementById('spoken').textContent = ''; });
      await pressAll(page, keys);
      await page.waitForFunction(() => document.getElementById('spoken').children.length > 0, { timeout: 3000 });
      return page.evaluate(() => [...document.getElementById('spoken').children].map((line) => line.textContent));
    };
    const squeeze = (text) => text.replace(/\s+/g, ' ').trim();
    const screens = await screensFor(page, books.fixture, [[], ['PageDown'], ['ArrowDown']]);
    assert.deepEqual(await web.settleOn(page, screens[0]), []);

    // Each row of the screen is one line of the accessibility tree, its words in order;
    // a row of one colour is one element, not one per character.
    await session.send('DOM.getDocument', { depth: -1 });
    const { nodes } = await session.send('Accessibility.getFullAXTree');
    const byId = new Map(nodes.map((n) => [n.nodeId, n]));
    const textOf = (n) => (n.role?.value === 'StaticText' ? n.name.value : (n.childIds || []).map((id) => textOf(byId.get(id))).join(''));
    const region = nodes.find((n) => n.role?.value === 'region');
    assert.equal(region?.name?.value, 'Lectern viewer');
    // The note on the browser's keys describes the screen, though it is never laid out
    // (laying its text out in a font of its own took milliseconds of the first screen).
    assert.match(region?.description?.value || '', /F6, Ctrl\+L and Alt\+D leave the page/);
    const lines = region.childIds.map((id) => byId.get(id)).filter((n) => n.backendDOMNodeId);
    const rowNodes = [];
    for (const n of lines) {
      const { node } = await session.send('DOM.describeNode', { backendNodeId: n.backendDOMNodeId });
      if (/\br\b/.test((node.attributes || []).join(' '))) rowNodes.push(n);
    }
    assert.equal(rowNodes.length, rows);
    rowNodes.forEach((n, r) => assert.equal(squeeze(textOf(n)), squeeze(screens[0].text[r]), `row ${r + 1}`));
    assert.deepEqual([rowNodes[0].role.value, rowNodes[0].name.value, rowNodes[rows - 1].name.value],
                     ['group', 'Title bar', 'Status line']);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#screen .r')[1].children.length), 1,
                 'the empty first line is one run');
    assert.equal(await page.evaluate(() => document.getElementById('spoken').getAttribute('aria-live')), 'polite');

    // PgDn: the rows of the new page that were not on the screen before (the last line of
    // one page is the first of the next); a line step: the one new row.
    const afterPgDn = await spokenAfter(['PageDown']);
    const before = new Set(screens[0].text.map(squeeze));
    const pageRows = screens[1].text.slice(1, rows - 1).map(squeeze).filter((t) => t && !before.has(t));
    assert.ok(pageRows.length >= rows - 4, `${pageRows.length} new rows`);
    assert.deepEqual(afterPgDn.filter((t) => t.startsWith('Line')), pageRows);
    assert.equal(await spokenAfter(['ArrowDown']).then((said) => said.filter((t) => t.startsWith('Line')).join('|')),
                 squeeze(screens[2].text[rows - 2]));
    await closePage(page);
  });
});

describe('the place in the address', () => {
  test('a reload, Back and Forward open where the reader was, in the scheme chosen', async () => {
    const page = await newPage();
    await web.openBook(page, books.fixture.html);
    const steps = [['PageDown', 'PageDown', 'ArrowDown', 'Alt+c']];
    await pressAll(page, steps[0]);
    const screens = await screensFor(page, books.fixture, steps);
    assert.deepEqual(await web.settleOn(page, screens[0]), []);
    assert.match(await page.evaluate(() => location.search), /^\?line=\d+&colour=\d+$/);
    await page.reload();
    await page.waitForFunction(() => window.lectern && lectern.presented() > 0, { timeout: 10000 });
    assert.deepEqual(await web.settleOn(page, screens[0]), [], 'after a reload');
    await page.goto('about:blank');
    await page.goBack();
    await page.waitForFunction(() => window.lectern && lectern.presented() > 0, { timeout: 10000 });
    assert.deepEqual(await web.settleOn(page, screens[0]), [], 'after Back');
    await page.goBack();
    await page.goForward();
    await page.waitForFunction(() => window.lectern && lectern.presented() > 0, { timeout: 10000 });
    assert.deepEqual(await web.settleOn(page, screens[0]), [], 'after Forward');
    await closePage(page);
  });

  test('every value from the address is checked', async () => {
    const page = await newPage();
    for (const [query, message] of [
      ['?colour=%', 'Valid colours 0..18'], ['?colour=%E0%A4%A', 'Valid colours 0..18'], ['?colour=', 'Valid colours 0..18'],
      ['?color=99', 'Valid colours 0..18'], ['?line=abc', null], ['?line=0', null], ['?line=%', null], ['?line=12x', null],
    ]) {
      await page.goto('file://' + books.fixture.html + query);
      await page.waitForFunction(() => window.lectern && !document.getElementById('message').hidden, { timeout: 10000 });
      const shown = await page.evaluate(() => document.getElementById('message').textContent);
      if (message) assert.equal(shown, message, query);
      else assert.match(shown, /^Valid lines 1\.\.\d+$/, query);
    }
    // A place past the end of a book that has grown shorter: its last line.
    await page.goto('file://' + books.fixture.html + '?line=99999&color=5');
    await page.waitForFunction(() => window.lectern && lectern.presented() > 0, { timeout: 10000 });
    const grid = await web.readGrid(page);
    assert.match(grid.text[1], /^Line 150: /);
    await closePage(page);
  });
});

describe('keys and what the page allows', () => {
  test('keys the viewer does not use reach the browser; its own keys stay with it', async () => {
    const page = await newPage();
    await web.openBook(page, books.fixture.html);
    const cancelled = await page.evaluate(() => {
      const events = {
        'Ctrl+=': { key: '=', code: 'Equal', ctrlKey: true }, 'Ctrl+-': { key: '-', code: 'Minus', ctrlKey: true },
        'Ctrl+0': { key: '0', code: 'Digit0', ctrlKey: true }, 'Ctrl+L': { key: 'l', code: 'KeyL', ctrlKey: true },
        'Alt+D': { key: 'd', code: 'KeyD', altKey: true }, F6: { key: 'F6', code: 'F6' }, F5: { key: 'F5', code: 'F5' },
        'Ctrl+R': { key: 'r', code: 'KeyR', ctrlKey: true }, 'Alt+Left': { key: 'ArrowLeft', code: 'ArrowLeft', altKey: true },
        'Alt+Right': { key: 'ArrowRight', code: 'ArrowRight', altKey: true }, 'Ctrl+Tab': { key: 'Tab', code: 'Tab', ctrlKey: true },
        'Ctrl+P': { key: 'p', code: 'KeyP', ctrlKey: true }, 'Ctrl+D': { key: 'd', code: 'KeyD', ctrlKey: true },
        'Ctrl+U': { key: 'u', code: 'KeyU', ctrlKey: true }, F12: { key: 'F12', code: 'F12' },
        'Ctrl+Shift+I': { key: 'I', code: 'KeyI', ctrlKey: true, shiftKey: true }, 'Ctrl+H': { key: 'h', code: 'KeyH', ctrlKey: true },
        'Ctrl+C': { key: 'c', code: 'KeyC', ctrlKey: true }, 'Ctrl+F': { key: 'f', code: 'KeyF', ctrlKey: true }, F3: { key: 'F3', code: 'F3' },
        // The viewer's own.
        F1: { key: 'F1', code: 'F1' }, 'Ctrl+S': { key: 's', code: 'KeyS', ctrlKey: true }, Tab: { key: 'Tab', code: 'Tab' },
        'Alt+C': { key: 'c', code: 'KeyC', altKey: true }, PageDown: { key: 'PageDown', code: 'PageDown' },
        'Ctrl+PageUp': { key: 'PageUp', code: 'PageUp', ctrlKey: true }, f: { key: 'f', code: 'KeyF' }, Escape: { key: 'Escape', code: 'Escape' },
      };
      const out = {};
      for (const [name, init] of Object.entries(events)) {
        const e = new KeyboardEvent('keydown', { ...init, cancelable: true, bubbles: true });
        document.getElementById('screen').dispatchEvent(e);
        out[name] = e.defaultPrevented;
      }
      const wheel = (ctrlKey) => {
        const e = new WheelEvent('wheel', { deltaY: 1, ctrlKey, cancelable: true, bubbles: true });
        document.getElementById('screen').dispatchEvent(e);
        return e.defaultPrevented;
      };
      out['Ctrl+wheel'] = wheel(true);
      out.wheel = wheel(false);
      return out;
    });
    const viewers = ['F1', 'Ctrl+S', 'Tab', 'Alt+C', 'PageDown', 'Ctrl+PageUp', 'f', 'Escape', 'wheel'];
    for (const [name, prevented] of Object.entries(cancelled))
      assert.equal(prevented, viewers.includes(name), `${name} ${prevented ? 'was' : 'was not'} taken from the browser`);
    await closePage(page);
  });

  test('a policy the page works under, a data: icon, noscript text and the book\'s language', async () => {
    await web.withFileServer(dir, async (origin, requests) => {
      const page = await newPage();
      await page.goto(`${origin}/fixture.html`);
      await page.waitForFunction(() => window.lectern && lectern.presented() > 0, { timeout: 10000 });
      // Prints, a download and the help: the policy lets the page do all of it.
      await page.evaluate(() => { window.print = () => {}; });
      await pressAll(page, ['p', 'h', 'c', 'Enter', 'Enter', 'Enter', 'F1', 'Escape', 'i', 'Escape']);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const head = await page.evaluate(() => ({
        policy: document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content,
        icon: document.querySelector('link[rel="icon"]')?.href.slice(0, 5),
        noscript: document.querySelector('noscript')?.textContent.includes('JavaScript'),
        lang: document.documentElement.lang,
      }));
      assert.match(head.policy, /default-src 'none'/);
      assert.match(head.policy, /'wasm-unsafe-eval'/);
      assert.deepEqual([head.icon, head.noscript, head.lang], ['data:', true, 'de']);
      await closePage(page);
      assert.deepEqual(requests, ['/fixture.html'], 'one request, and none for /favicon.ico');
    });
  });

  test('the blinking cursor costs the page no work while the viewer waits in a prompt', async () => {
    const page = await newPage();
    await web.openBook(page, books.fixture.html);
    await web.press(page, 'f');
    await page.waitForFunction(() => !document.getElementById('cursor').hidden, { timeout: 3000 });
    await new Promise((resolve) => setTimeout(resolve, 300));
    const session = await page.createCDPSession();
    await session.send('Performance.enable');
    const metrics = async () => Object.fromEntries((await session.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const before = await metrics();
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const then = await metrics();
    // Counted, not timed: no style recalculation and no layout at all while it blinks.
    assert.deepEqual([then.RecalcStyleCount - before.RecalcStyleCount, then.LayoutCount - before.LayoutCount], [0, 0]);
    const animated = await page.evaluate(() => document.getElementById('cursor').getAnimations().map((a) =>
      [...new Set(a.effect.getKeyframes().flatMap((k) => Object.keys(k).filter((p) => !['offset', 'easing', 'composite', 'computedOffset'].includes(p))))]));
    assert.deepEqual(animated, [['opacity']], 'only the opacity is animated');
    await closePage(page);
  });
});

describe('drawing and files', () => {
  test('box lines and backgrounds fill their rows, so lines join from row to row', async () => {
    const page = await newPage();
    await web.openBook(page, books.guide.html);
    const gaps = await page.evaluate(() => {
      const out = [];
      for (const row of document.querySelectorAll('#screen .r')) {
        const r = row.getBoundingClientRect();
        for (const run of row.children) {
          const b = run.getBoundingClientRect();
          if (b.top > r.top + 0.01 || b.bottom < r.bottom - 0.01) out.push(`${run.className} ${b.top}-${b.bottom} in ${r.top}-${r.bottom}`);
        }
      }
      return { gaps: out.slice(0, 5), drawn: document.querySelectorAll('#screen .d').length };
    });
    assert.deepEqual(gaps.gaps, []);
    assert.ok(gaps.drawn > 0, 'the menu\'s box lines are drawn');
    await closePage(page);
  });

  test('the page\'s own files are out of reach of send to file', async () => {
    const page = await newPage();
    const where = path.join(dir, 'downloads');
    fs.mkdirSync(where, { recursive: true });
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: where, eventsEnabled: true });
    await web.openBook(page, books.fixture.html);
    const steps = [['t', 'c', 'text:/lectern/HELP.DOC', 'Enter']];
    await pressAll(page, steps[0]);
    const file = path.join(where, 'HELP.DOC');
    const end = Date.now() + 5000;
    while ((!fs.existsSync(file) || fs.existsSync(file + '.crdownload')) && Date.now() < end) await new Promise((resolve) => setTimeout(resolve, 50));
    assert.match(fs.readFileSync(file, 'latin1'), /\r\nLine 1: <bold1>, <italic> and <underlined> words/);
    const grid = await web.readGrid(page);
    assert.ok(!grid.text.some((row) => row.includes('already exists')), grid.text.join('\n'));
    await closePage(page);
  });
});
