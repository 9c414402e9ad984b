// The web viewer in headless Chromium: each page is bound by lectern-bind --html, the
// reader's keys are pressed in the browser, and the drawn grid (text and colours read
// back from the page) must equal the terminal viewer's text memory for the same keys.
// Screenshots of the first screen and the menu go to LECTERN_TEST_OUTPUT.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import zlib from 'node:zlib';

import * as web from './browser_support.mjs';

const bin = process.env.LECTERN_BIN_DIR;
const screensTool = process.env.LECTERN_SCREENS;
const sourceDir = process.env.LECTERN_SOURCE_DIR;
const output = process.env.LECTERN_TEST_OUTPUT;

const { chromium, puppeteer } = web.browserOrSkip(bin);
const { dir, helpDir } = web.testDirWithHelp(sourceDir);
fs.mkdirSync(output, { recursive: true });

// A fixture manuscript without section titles (no menu at start): styled words, code page
// 437 letters and box lines over enough lines for several pages.
const fixture = path.join(dir, 'fixture.lsrc');
{
  const lines = ['@@title Fixture book', '@@scheme 3', '', '[X:notes readme.txt]'];
  for (let i = 1; i <= 150; ++i)
    lines.push(`Line ${i}: {b}bold${i}{/b}, {i}italic{/i} and {u}underlined{/u} words, caf\u00e9 \u00fcber \u2500\u2502\u2524 needle${i % 7 === 0 ? ' target' : ''}`);
  fs.writeFileSync(fixture, lines.join('\n') + '\n');
}

// Every book once as an image (for the terminal viewer) and once as a page.
const markdown = path.join(sourceDir, 'tests', 'fixtures', 'markdown', 'book.md');
const books = web.bindBooks(bin, dir, helpDir, [
  ['guide', path.join(sourceDir, 'image', 'guide.md')], ['fixture', fixture], ['markdown', markdown]]);

// The browser lives for the whole file and is stopped in after(), whatever the tests did.
const shared = web.sharedBrowser(puppeteer, chromium, dir);
before(shared.start);
after(async () => {
  await shared.stop();
  fs.rmSync(dir, { recursive: true, force: true });
});

async function newPage(width = 800, height = 600) {
  const page = await shared.browser.newPage();
  await page.setViewport({ width, height });
  return page;
}

async function rowsOf(page) {
  return page.evaluate(() => document.querySelectorAll('#screen .r').length);
}

// The help the page shows: HELP.DOC with the page's own lines after it, given to the
// terminal viewer alike.
let pageHelpDir = null;
async function pageHelp(page) {
  if (pageHelpDir) return pageHelpDir;
  pageHelpDir = path.join(dir, 'page-help');
  fs.mkdirSync(pageHelpDir);
  fs.writeFileSync(path.join(pageHelpDir, 'HELP.DOC'),
                   fs.readFileSync(path.join(helpDir, 'HELP.DOC'), 'latin1') + await page.evaluate(() => lectern.helpNote), 'latin1');
  return pageHelpDir;
}

// Presses each step's keys in the page and compares with the terminal viewer's screen;
// shots names the screenshots to take after some steps, shows a text that the screen
// after a step must hold.
async function walk(book, steps, shots = {}, shows = {}) {
  const page = await newPage();
  try {
    await web.openBook(page, book.html);
    const rows = await rowsOf(page);
    const screens = web.expectedScreens(screensTool, book.image, rows, await pageHelp(page), steps);
    for (let i = 0; i < steps.length; ++i) {
      for (const key of steps[i]) await web.press(page, key);
      const diff = await web.settleOn(page, screens[i]);
      if (shots[i]) await page.screenshot({ path: path.join(output, shots[i]) });
      if (shows[i]) assert.ok(screens[i].text.some((row) => row.includes(shows[i])), `no "${shows[i]}" after step ${i}`);
      assert.deepEqual(diff, [], `after ${JSON.stringify(steps.slice(0, i + 1))}:\n${diff.join('\n')}`);
    }
    return page;
  } catch (e) {
    await page.close();
    throw e;
  }
}

describe('the page shows what the terminal viewer shows', () => {
  test('the guide: first screen, the menu, paging, Alt-C, a find, help', async () => {
    const page = await walk(books.guide, [
      [],                                   // first screen (the menu of sections)
      ['Enter'],                            // the chosen section
      ['PageDown'],
      ['Alt+c'],                            // the next colour scheme
      ['Ctrl+PageDown'], ['Ctrl+PageUp'],
      ['f', 'text:menu', 'Enter', 'Enter'], // a find, through the whole book
      ['m'],                                // the menu again
      ['c'],                                // cancelled (Esc there quits)
      ['F1'],                               // the help file embedded in the page
      ['Escape'],
      ['i'],                                // the information window
      ['Escape'],
    ], { 0: 'guide-first-screen.png', 7: 'guide-menu.png' },
    { 0: 'Select with arrow keys', 7: 'Select with arrow keys', 9: 'PgDn, PgUp: next page, previous page',
      11: 'This guide was bound into the viewer' });
    await page.close();
  });

  test('a Markdown book: its menu, a nested list and a table, code, a quote, links', async () => {
    const page = await walk(books.markdown, [
      [],                 // the menu of its sections
      ['Enter'],          // the first: links and their references
      ['text:+'],         // the lists and the table
      ['text:+'],         // code, a quote, a rule
      ['m'], ['ArrowDown', 'Enter'],
    ], { 0: 'markdown-menu.png', 2: 'markdown-table.png' },
    { 0: 'Lists and a table', 1: '[1] https://example.com/docs', 2: '\u2502 PgDn \u2502 the next page \u2502',
      3: '\u2502 A quote is drawn', 5: 'Lists and a table' });
    await page.close();
  });

  test('a book without a menu: pages, lines, sideways, find and repeat', async () => {
    const page = await walk(books.fixture, [
      [], ['PageDown'], ['ArrowDown', 'ArrowDown'], ['End'], ['Home'], ['ArrowRight', 'ArrowRight'],
      ['Tab'], ['Ctrl+ArrowRight'], ['Shift+Tab'], ['Ctrl+ArrowLeft'], ['b', 'ArrowDown', 'ArrowDown'], ['b'],
      ['Alt+c'], ['f', 'text:target', 'Enter', 'Enter'], ['r'], ['f', 'text:caf\u00e9 \u00fcber', 'Enter', 'l'], ['Home'],
      ['x'], ['Enter'],                   // a launch line: no program runs in a page
      ['i'], ['Escape'],
    ], { 0: 'fixture-first-screen.png' }, { 17: 'Cannot execute NOTES' });
    await page.close();
  });
});

describe('the page fits the window', () => {
  test('quitting leaves a page that says the viewer has ended, and a button that starts it again there', async () => {
    const page = await newPage();
    await web.openBook(page, books.fixture.html);
    const rows = await rowsOf(page);
    const steps = [['PageDown', 'ArrowDown']];
    for (const key of steps[0]) await web.press(page, key);
    const screens = web.expectedScreens(screensTool, books.fixture.image, rows, helpDir, steps);
    assert.deepEqual(await web.settleOn(page, screens[0]), []);
    await web.press(page, 'q');
    await page.waitForFunction(() => !document.getElementById('message').hidden, { timeout: 5000 });
    assert.deepEqual(await page.evaluate(() => [document.getElementById('message').textContent,
                                                document.getElementById('screen').hidden,
                                                document.getElementById('ended').hidden,
                                                document.activeElement.id]),
                     ['The viewer has ended.', true, false, 'restart']);
    await Promise.all([page.waitForNavigation(), page.click('#restart')]);
    await page.waitForFunction(() => window.lectern && lectern.presented() > 0, { timeout: 10000 });
    assert.deepEqual(await web.settleOn(page, screens[0]), [], 'the viewer starts again where it ended');
    await page.close();
  });

  test('a colour scheme from the address, and a wrong one answered', async () => {
    const page = await newPage();
    await page.goto('file://' + books.guide.html + '?colour=5');
    await page.waitForFunction(() => window.lectern && lectern.presented() > 0, { timeout: 10000 });
    const screens = web.expectedScreens(screensTool, books.guide.image, await rowsOf(page), helpDir, [[]], '5');
    assert.deepEqual(await web.settleOn(page, screens[0]), []);
    await page.goto('file://' + books.guide.html + '?colour=19');
    await page.waitForFunction(() => !document.getElementById('message').hidden, { timeout: 10000 });
    assert.equal(await page.evaluate(() => document.getElementById('message').textContent), 'Valid colours 0..18');
    await page.close();
  });

  // The browser paints nothing of the page before the viewer's first screen (a black
  // frame painted while the module compiled held that screen up); a page that shows
  // only a message is painted all the same.
  test('the first paint shows the first screen, or the message of a page without a book', async () => {
    for (const [file, wanted] of [[books.guide.html, 'the first screen'], [path.join(bin, 'lectern-web.html'), 'a message']]) {
      const page = await newPage();
      await web.openBook(page, file);
      await page.waitForFunction(() => performance.getEntriesByName('first-paint').length > 0, { timeout: 10000 });
      const shown = await page.evaluate(() => {
        const paint = performance.getEntriesByName('first-paint')[0].startTime;
        const present = performance.getEntriesByName('lectern:present')[0];
        if (!present) return document.getElementById('message').hidden ? 'nothing' : 'a message';
        return paint >= present.startTime ? 'the first screen' : 'a page before its first screen';
      });
      assert.equal(shown, wanted, file);
      await page.close();
    }
  });

  test('the tab is named after the book', async () => {
    const page = await newPage();
    await web.openBook(page, books.fixture.html);
    assert.equal(await page.title(), 'Fixture book');
    await page.close();
  });

  test('the rows fill the window at start, 24 at the least', async () => {
    for (const [width, height, least] of [[800, 600, 25], [1280, 1000, 40], [800, 300, 24]]) {
      const page = await newPage(width, height);
      await web.openBook(page, books.fixture.html);
      const rows = await rowsOf(page);
      assert.ok(rows >= least, `${width}x${height}: ${rows} rows`);
      const screens = web.expectedScreens(screensTool, books.fixture.image, rows, helpDir, [[]]);
      assert.deepEqual(await web.settleOn(page, screens[0]), []);
      await page.close();
    }
  });

  test('a resize gives the viewer the rows that fit, as a terminal\'s new height does', async () => {
    const page = await newPage(1000, 700);
    await web.openBook(page, books.fixture.html);
    const startRows = await rowsOf(page);
    const steps = [[], ['PageDown']];
    await web.press(page, 'PageDown');
    for (const [width, height] of [[1000, 400], [500, 700], [1400, 900]]) {
      await page.setViewport({ width, height });
      // The viewer follows in its own time: wait until the grid has the rows that fit.
      await page.waitForFunction(() => document.querySelectorAll('#screen .r').length === lectern.rows(),
                                 { timeout: 3000 });
      steps.push(['resize:' + await rowsOf(page)]);
      const screens = web.expectedScreens(screensTool, books.fixture.image, startRows, helpDir, steps);
      assert.deepEqual(await web.settleOn(page, screens[screens.length - 1]), [], `${width}x${height}`);
      const box = await page.evaluate(() => {
        const b = document.getElementById('screen').getBoundingClientRect();
        return { left: b.left, right: b.right, top: b.top, bottom: b.bottom };
      });
      assert.ok(box.left >= -0.5 && box.right <= width + 0.5 && box.bottom <= height + 0.5,
                `${width}x${height}: the grid lies at ${JSON.stringify(box)}`);
      assert.ok(box.right - box.left > width * 0.9 || box.bottom - box.top > height * 0.9,
                `${width}x${height}: the grid does not fill the window (${JSON.stringify(box)})`);
    }
    await page.close();
  });
});

// Clicks the cell offset cells into text on the last row; the page must then show screen.
async function clickName(page, text, offset, screen) {
  const at = await web.lastRowCell(page, text, offset);
  assert.ok(at, `the last row shows ${text}`);
  await page.mouse.click(at.x, at.y);
  assert.deepEqual(await web.settleOn(page, screen), [], `after a click on ${text}`);
}

describe('the mouse and the keys the browser would take', () => {
  test('the wheel and a swipe scroll by lines and a click on a key name presses it', async () => {
    const page = await newPage();
    await web.openBook(page, books.fixture.html);
    const rows = await rowsOf(page);
    const screens = web.expectedScreens(screensTool, books.fixture.image, rows, helpDir,
                                        [['ArrowDown', 'ArrowDown', 'ArrowDown'], ['ArrowUp', 'ArrowUp'], ['PageDown']]);
    const lineHeight = await page.evaluate(() => document.querySelector('#screen .r').getBoundingClientRect().height);
    await page.mouse.move(400, 200);
    await page.mouse.wheel({ deltaY: lineHeight * 3 });
    assert.deepEqual(await web.settleOn(page, screens[0]), []);
    // A finger moving down the page pulls the text down: two lines back.
    await page.touchscreen.touchStart(400, 200);
    await page.touchscreen.touchMove(400, 200 + lineHeight);
    await page.touchscreen.touchMove(400, 200 + lineHeight * 2 + 1);
    await page.touchscreen.touchEnd();
    assert.deepEqual(await web.settleOn(page, screens[1]), []);
    await clickName(page, '/Dn', 1, screens[2]);  // "PgUp/Dn" on the status line: the "Dn" half
    await page.close();
  });

  test('a click on the names in the menu\'s bottom line and the status line', async () => {
    const page = await newPage();
    await web.openBook(page, books.guide.html);
    const rows = await rowsOf(page);
    const screens = web.expectedScreens(screensTool, books.guide.image, rows, helpDir, [['c'], ['ArrowDown']]);
    await clickName(page, '<C>ancel', 3, screens[0]);
    await clickName(page, '\u2193', 0, screens[1]);
    await page.close();
  });

  test('F1, Ctrl-S and Tab stay with the viewer; Ctrl-C does not end it', async () => {
    const page = await newPage();
    await web.openBook(page, books.fixture.html);
    const kept = await page.evaluate(() => ['F1', 's', 'Tab', 'c'].map((key) => {
      const e = new KeyboardEvent('keydown', { key, code: key.length === 1 ? 'Key' + key.toUpperCase() : key,
                                                ctrlKey: key.length === 1, cancelable: true, bubbles: true });
      document.getElementById('screen').dispatchEvent(e);
      return e.defaultPrevented;
    }));
    assert.deepEqual(kept, [true, true, true, false]);
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyC');
    await page.keyboard.up('Control');
    assert.equal(await page.evaluate(() => document.getElementById('message').hidden), true);
    await page.close();
  });

  test('the viewer neither draws nor wakes while it waits for a key', async () => {
    const page = await newPage();
    await web.openBook(page, books.fixture.html);
    // No redraw and no timer: the key wait is one promise that only a key resolves.
    const before = await page.evaluate(() => [lectern.presented(), lectern.waits()]);
    await new Promise((resolve) => setTimeout(resolve, 600));
    assert.deepEqual(await page.evaluate(() => [lectern.presented(), lectern.waits()]), before);
    await page.close();
  });
});

describe('printing and sending to a file', () => {
  // Downloads land in a directory of the test's own.
  async function downloadsTo(page, where) {
    fs.mkdirSync(where, { recursive: true });
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: where, eventsEnabled: true });
  }
  async function waitForFile(file, timeoutMs = 5000) {
    const end = Date.now() + timeoutMs;
    while (!fs.existsSync(file) || fs.existsSync(file + '.crdownload')) {
      if (Date.now() > end) return false;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return true;
  }

  test('send to file downloads the text under the typed name, and never asks to append', async () => {
    const page = await newPage();
    const where = path.join(dir, 'downloads-send');
    await downloadsTo(page, where);
    await web.openBook(page, books.fixture.html);
    const rows = await rowsOf(page);
    const steps = [['t', 'c', 'text:notes.txt', 'Enter']];
    const screens = web.expectedScreens(screensTool, books.fixture.image, rows, helpDir, steps);
    for (const key of steps[0]) await web.press(page, key);
    assert.deepEqual(await web.settleOn(page, screens[0]), []);
    assert.ok(await waitForFile(path.join(where, 'notes.txt')), 'notes.txt was downloaded');
    const sent = fs.readFileSync(path.join(where, 'notes.txt'), 'latin1');
    assert.match(sent, /\r\nLine 1: <bold1>, <italic> and <underlined> words, caf\x82 \x81ber/);
    // The same name again: a terminal would ask whether to append; the page has no file
    // to append to, so it sends again at once.
    fs.rmSync(path.join(where, 'notes.txt'));
    for (const key of steps[0]) await web.press(page, key);
    assert.ok(await waitForFile(path.join(where, 'notes.txt')), 'notes.txt was downloaded again');
    const grid = await web.readGrid(page);
    assert.ok(!grid.text.some((row) => row.includes('already exists')), grid.text.join('\n'));
    await page.close();
  });

  test('an HP print shows its pages in the print view and opens the print dialog', async () => {
    const page = await newPage();
    // The print dialog is the browser's own: the test records that it was asked for and
    // what the print view held then.
    await page.evaluateOnNewDocument(() => {
      window.printed = [];
      window.print = () => window.printed.push([...document.querySelectorAll('#print-view .page pre')].map((p) => p.textContent));
    });
    await web.openBook(page, books.fixture.html);
    const rows = await rowsOf(page);
    const steps = [['p', 'h', 'c', 'Enter', 'Enter', 'Enter']];
    const screens = web.expectedScreens(screensTool, books.fixture.image, rows, helpDir, steps);
    for (const key of steps[0]) await web.press(page, key);
    assert.deepEqual(await web.settleOn(page, screens[0]), []);
    const printed = await page.evaluate(() => window.printed);
    assert.equal(printed.length, 1, 'one print dialog');
    assert.ok(printed[0].length >= 1);
    assert.match(printed[0][0], /Line 1: bold1, italic and underlined words, café über ─│┤ needle/);
    assert.doesNotMatch(printed[0].join(''), /\x1b/);
    await page.close();
  });

  test('an Epson print downloads its byte stream', async () => {
    const page = await newPage();
    const where = path.join(dir, 'downloads-print');
    await downloadsTo(page, where);
    await web.openBook(page, books.fixture.html);
    for (const key of ['p', 'e', 'c', 'Enter', 'Enter', 'Enter']) await web.press(page, key);
    assert.ok(await waitForFile(path.join(where, 'lectern-print.prn')), 'the stream was downloaded');
    const stream = fs.readFileSync(path.join(where, 'lectern-print.prn'), 'latin1');
    assert.ok(stream.startsWith('\x1bC'), 'an Epson stream starts by setting the page length');
    assert.match(stream, /Line 1: /);
    await page.close();
  });
});

describe('where the page is opened from', () => {
  test('a static web server shows the same first screen as the disk', async () => {
    // A plain file server on the loopback interface, closed whatever the test does.
    await web.withFileServer(dir, async (origin) => {
      const page = await newPage();
      await page.goto(`${origin}/fixture.html`);
      await page.waitForFunction(() => window.lectern && lectern.presented() > 0, { timeout: 10000 });
      const screens = web.expectedScreens(screensTool, books.fixture.image, await rowsOf(page), helpDir, [[]]);
      assert.deepEqual(await web.settleOn(page, screens[0]), []);
      await page.close();
    });
  });
});

describe('a damaged page', () => {
  test('a page whose module is damaged says so', async () => {
    const html = fs.readFileSync(books.fixture.html, 'utf8');
    const m = /(<script id="lectern-module" type="application\/octet-stream">)([^<]*)(<\/script>)/.exec(html);
    assert.ok(m, 'the page holds the module');
    const bytes = Buffer.from(m[2], 'base64');
    bytes[bytes.length >> 1] ^= 0xFF;
    const damaged = path.join(dir, 'damaged-module.html');
    fs.writeFileSync(damaged, html.replace(m[0], m[1] + bytes.toString('base64') + m[3]));
    const page = await newPage();
    await page.goto('file://' + damaged);
    await page.waitForFunction(() => !document.getElementById('message').hidden, { timeout: 10000 });
    assert.equal(await page.evaluate(() => document.getElementById('message').textContent), 'the web viewer is damaged');
    await page.close();
  });

  test('the web viewer without a book says so', async () => {
    const page = await newPage();
    await web.openBook(page, path.join(bin, 'lectern-web.html'));
    assert.equal(await page.evaluate(() => document.getElementById('message').textContent), 'no manuscript attached');
    await page.close();
  });

  // CRC-32 as the trailer holds it (zlib's).
  const crc32 = (bytes) => {
    let crc = 0xFFFFFFFF;
    for (const b of bytes) {
      crc ^= b;
      for (let k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320 ^ (crc >>> 1) : crc >>> 1;
    }
    return (crc ^ 0xFFFFFFFF) >>> 0;
  };
  // The book is the image and its 16-byte trailer ("LCTNIMG1", length, CRC), deflated.
  const lineCount = 0x9AD;
  for (const [name, spoil] of [
    ['an image that fails its checksum', (book) => { book[5000] ^= 0x20; return zlib.deflateSync(book); }],
    // Only the header check can tell this one: the checksum is made to fit the forgery.
    ['an image whose line count is forged to 65535, its checksum made to fit', (book) => {
      const image = book.subarray(0, book.length - 16);
      image[lineCount] = image[lineCount + 1] = 0xFF;
      book.writeUInt32LE(crc32(image), book.length - 4);
      return zlib.deflateSync(book);
    }],
    // One byte of the deflated stream changed.
    ['a book that does not inflate', (book, stream) => { stream[stream.length >> 1] ^= 0xFF; return stream; }],
  ]) {
    test(`${name} shows only the message`, async () => {
      const html = fs.readFileSync(books.fixture.html, 'utf8');
      const m = /(<script id="lectern-book" type="application\/octet-stream">)([^<]*)(<\/script>)/.exec(html);
      assert.ok(m, 'the page holds the book');
      const stream = Buffer.from(m[2], 'base64');
      const book = zlib.inflateSync(stream);
      assert.equal(book.toString('latin1', book.length - 16, book.length - 8), 'LCTNIMG1');
      assert.equal(book.readUInt32LE(book.length - 4), crc32(book.subarray(0, book.length - 16)));
      const bytes = spoil(book, stream);
      const damaged = path.join(dir, 'damaged.html');
      fs.writeFileSync(damaged, html.replace(m[0], m[1] + bytes.toString('base64') + m[3]));
      const page = await newPage();
      await web.openBook(page, damaged);
      const shown = await page.evaluate(() => ({
        message: document.getElementById('message').hidden ? null : document.getElementById('message').textContent,
        screenShown: !document.getElementById('screen').hidden,
        cells: document.querySelectorAll('#screen .r').length,
      }));
      assert.deepEqual(shown, { message: 'manuscript image damaged', screenShown: false, cells: 0 });
      await page.close();
    });
  }
});
