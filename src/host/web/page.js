// The page side of the web terminal: draws the text memory the viewer presents, queues
// the reader's keys for the viewer's key wait, and lays the grid out to fit the window.
// Runs before the module; the module calls lectern.* (see web_terminal.cpp).
var lectern = (function () {
  'use strict';
  var COLUMNS = 80, MIN_ROWS = 24, BASE_FONT = 16, LINE = 1.2;
  // The PC's sixteen colours in PC order.
  var PALETTE = ['#000000', '#0000AA', '#00AA00', '#00AAAA', '#AA0000', '#AA00AA', '#AA5500', '#AAAAAA',
                 '#555555', '#5555FF', '#55FF55', '#55FFFF', '#FF5555', '#FF55FF', '#FFFF55', '#FFFFFF'];
  // Keys the browser keeps: the system's shortcuts, copying, full screen, the developer tools.
  function browserKeeps(e) {
    if (e.metaKey) return true;
    if (e.ctrlKey && !e.altKey && (e.key === 'c' || e.key === 'C')) return true;
    return e.key === 'F11' || e.key === 'F12';
  }
  var LONE = { Shift: 1, Control: 1, Alt: 1, Meta: 1, AltGraph: 1, CapsLock: 1, NumLock: 1, ScrollLock: 1,
               Dead: 1, Process: 1, Unidentified: 1, OS: 1, Fn: 1 };

  var screen, cursorBox, message, rows = 0, cells = [], shownGlyphs = null, shownAttrs = null;
  var shownBlinking = true, cellWidthRatio = 0.6, presented = 0, lastPresent = 0, firstPresent = 0;
  var events = [], wake = null, presentWaiters = [], waits = 0;

  function $(id) { return document.getElementById(id); }

  function decodeBase64(id) {
    try {
      var text = $(id).textContent.trim();
      var raw = atob(text);
      var bytes = new Uint8Array(raw.length);
      for (var i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
      return bytes;
    } catch (err) {
      return null;  // a placeholder not yet filled in, or not base64 at all
    }
  }

  function measure() {
    var probe = document.createElement('span');
    probe.style.cssText = 'position:absolute;visibility:hidden;font-size:100px;white-space:pre';
    probe.style.fontFamily = getComputedStyle(screen).fontFamily;
    probe.textContent = '0000000000';
    document.body.appendChild(probe);
    var w = probe.getBoundingClientRect().width / 10 / 100;
    document.body.removeChild(probe);
    if (w > 0.3 && w < 1.2) cellWidthRatio = w;
  }

  function fontFor(width, height, rowCount) {
    return Math.min(width / (COLUMNS * cellWidthRatio), height / (rowCount * LINE));
  }

  // The rows that fit the window at the normal font size (smaller when 80 columns need it).
  function rowsThatFit() {
    var font = Math.min(BASE_FONT, window.innerWidth / (COLUMNS * cellWidthRatio));
    return Math.max(MIN_ROWS, Math.floor(window.innerHeight / (font * LINE)));
  }

  // Cells are whole pixels, so that neighbouring backgrounds meet without a seam; the
  // font is the largest whose glyphs fit the cell.
  function layout() {
    if (!rows) return;
    var font = fontFor(window.innerWidth, window.innerHeight, rows);
    var cw = Math.max(1, Math.floor(font * cellWidthRatio)), ch = Math.max(1, Math.floor(font * LINE));
    screen.style.fontSize = Math.min(cw / cellWidthRatio, ch / LINE) + 'px';
    screen.style.setProperty('--cw', cw + 'px');
    screen.style.setProperty('--ch', ch + 'px');
    screen.style.width = (cw * COLUMNS) + 'px';
    placeCursor();
  }

  function build(rowCount) {
    rows = rowCount;
    screen.textContent = '';
    cells = [];
    for (var r = 0; r < rows; ++r) {
      var line = document.createElement('div');
      line.className = 'r';
      for (var c = 0; c < COLUMNS; ++c) {
        var cell = document.createElement('span');
        cell.textContent = ' ';
        line.appendChild(cell);
        cells.push(cell);
      }
      screen.appendChild(line);
    }
    cursorBox = document.createElement('div');
    cursorBox.id = 'cursor';
    cursorBox.hidden = true;
    screen.appendChild(cursorBox);
    shownGlyphs = new Uint16Array(rows * COLUMNS);
    shownAttrs = new Int16Array(rows * COLUMNS).fill(-1);
    layout();
  }

  var cursorState = { col: 1, row: 1, visible: false, block: false };
  function placeCursor() {
    if (!cursorBox) return;
    var s = cursorState;
    cursorBox.hidden = !s.visible;
    if (!s.visible) return;
    var cw = parseFloat(screen.style.getPropertyValue('--cw')), ch = parseFloat(screen.style.getPropertyValue('--ch'));
    var h = s.block ? ch : Math.max(2, ch * 0.15);
    var attr = shownAttrs[(s.row - 1) * COLUMNS + (s.col - 1)] & 0xFF;
    cursorBox.style.cssText = 'left:' + (s.col - 1) * cw + 'px;top:' + ((s.row - 1) * ch + ch - h) + 'px;width:' + cw +
        'px;height:' + h + 'px;background:' + PALETTE[attr & 15];
  }

  function classOf(attr, blinking) {
    var fg = attr & 15, bg = blinking ? (attr >> 4) & 7 : attr >> 4;
    return 'f' + fg + ' b' + bg + (blinking && (attr & 0x80) ? ' k' : '');
  }

  function present(glyphs, attrs, rowCount, col, row, visible, block, blinking) {
    if (rowCount !== rows) build(rowCount);
    var all = blinking !== shownBlinking;
    shownBlinking = blinking;
    for (var i = 0; i < glyphs.length; ++i) {
      if (!all && glyphs[i] === shownGlyphs[i] && attrs[i] === shownAttrs[i]) continue;
      var cell = cells[i];
      if (glyphs[i] !== shownGlyphs[i] || shownAttrs[i] < 0) cell.textContent = String.fromCharCode(glyphs[i]);
      cell.className = classOf(attrs[i], blinking);
      shownGlyphs[i] = glyphs[i];
      shownAttrs[i] = attrs[i];
    }
    cursorState = { col: col, row: row, visible: visible, block: block };
    placeCursor();
    ++presented;
    lastPresent = performance.now();
    if (presented === 1) firstPresent = lastPresent;
    var waiting = presentWaiters;
    presentWaiters = [];
    waiting.forEach(function (resolve) { resolve(lastPresent); });
  }

  function queue(key, code, shift, ctrl, alt, meta) {
    events.push({ key: key, code: code, modifiers: (shift ? 1 : 0) | (ctrl ? 2 : 0) | (alt ? 4 : 0) | (meta ? 8 : 0) });
    if (wake) { var w = wake; wake = null; w(1); }
  }

  function onKey(e) {
    if (e.isComposing || LONE[e.key] || browserKeeps(e)) return;
    e.preventDefault();
    queue(e.key, e.code || '', e.shiftKey, e.ctrlKey, e.altKey, e.metaKey);
  }

  // The key names of the title bar and the status line, as they are written there.
  function keyOfName(name) {
    // "<M>enu", "s<C>reen" and "\"Q\"" name their letter.
    var m = /<(\w)>/.exec(name) || /^"(\w)"$/.exec(name);
    if (m) return { key: m[1].toLowerCase(), code: /\d/.test(m[1]) ? 'Digit' + m[1] : 'Key' + m[1].toUpperCase() };
    m = /^F(10|[1-9])$/.exec(name);
    if (m) return { key: name, code: name };
    var named = { PgUp: 'PageUp', PgDn: 'PageDown', Dn: 'PageDown', Hm: 'Home', Home: 'Home', End: 'End',
                  Esc: 'Escape', Escape: 'Escape', Enter: 'Enter', Tab: 'Tab',
                  '\u2191': 'ArrowUp', '\u2193': 'ArrowDown' };
    if (named[name]) return { key: named[name], code: named[name] };
    return null;
  }

  function onClick(e) {
    screen.focus();
    if (!rows) return;
    var box = screen.getBoundingClientRect();
    var col = Math.floor((e.clientX - box.left) / (box.width / COLUMNS));
    var row = Math.floor((e.clientY - box.top) / (box.height / rows));
    if (row !== 0 && row !== rows - 1) return;
    var text = '';
    for (var c = 0; c < COLUMNS; ++c) text += cells[row * COLUMNS + c].textContent;
    var sep = /[\s,.:;]/;
    if (col < 0 || col >= COLUMNS || sep.test(text[col])) return;
    var start = col, end = col;
    while (start > 0 && !sep.test(text[start - 1])) --start;
    while (end < COLUMNS - 1 && !sep.test(text[end + 1])) ++end;
    // "PgUp/Dn": the part under the pointer.
    var word = text.slice(start, end + 1), at = col - start, from = 0;
    word.split('/').some(function (part) {
      if (at < from + part.length + 1) { word = part; return true; }
      from += part.length + 1;
      return false;
    });
    var k = keyOfName(word);
    if (k) queue(k.key, k.code, false, false, false, false);
  }

  // The wheel and a swipe scroll by lines: one arrow key for each line's height moved.
  var wheelRest = 0, touchY = null;
  // The drawn height of a row (layout rounds the one asked for).
  function lineHeight() {
    var row = screen.firstChild;
    return (row && row.getBoundingClientRect().height) || BASE_FONT * LINE;
  }
  function scrollLines(pixels) {
    // A hair's breadth of slack, so that three lines' worth of pixels is three lines.
    var n = Math.trunc(pixels / lineHeight() * (1 + 1e-4));
    for (var i = 0; i < Math.abs(n); ++i) queue(n > 0 ? 'ArrowDown' : 'ArrowUp', n > 0 ? 'ArrowDown' : 'ArrowUp');
    return pixels - n * lineHeight();
  }
  function onWheel(e) {
    e.preventDefault();
    var px = e.deltaMode === 1 ? e.deltaY * lineHeight() : e.deltaMode === 2 ? e.deltaY * lineHeight() * rows : e.deltaY;
    wheelRest = scrollLines(wheelRest + px);
  }
  function onTouchStart(e) { if (e.touches.length === 1) touchY = e.touches[0].clientY; }
  function onTouchMove(e) {
    if (touchY === null || e.touches.length !== 1) return;
    e.preventDefault();
    var y = e.touches[0].clientY;
    var rest = scrollLines(touchY - y);  // a swipe upwards shows what lies below
    touchY = y + rest;
  }

  function showMessage(text) {
    screen = screen || $('screen');
    message = message || $('message');
    screen.hidden = true;
    message.hidden = false;
    message.textContent = text;
  }

  function start() {
    screen = $('screen');
    message = $('message');
    var css = '';
    for (var i = 0; i < 16; ++i) css += '#screen .f' + i + '{color:' + PALETTE[i] + '}#screen .b' + i + '{background:' + PALETTE[i] + '}';
    var style = document.createElement('style');
    style.textContent = css;
    document.head.appendChild(style);
    measure();
    document.addEventListener('keydown', onKey);
    window.addEventListener('resize', function () {
      layout();
      // The viewer takes the rows that fit now, as it takes a terminal's new height.
      if (rows && rowsThatFit() !== rows && wake) { var w = wake; wake = null; w(2); }
    });
    screen.addEventListener('mousedown', onClick);
    screen.addEventListener('wheel', onWheel, { passive: false });
    screen.addEventListener('touchstart', onTouchStart, { passive: true });
    screen.addEventListener('touchmove', onTouchMove, { passive: false });
    screen.focus();
  }

  function download(name, bytes, type) {
    var url = URL.createObjectURL(new Blob([bytes], { type: type || 'application/octet-stream' }));
    var a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    document.body.removeChild(a);
    setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
  }

  // The HP stream's text in a print view, one block per page, and the print dialog.
  function printPages(pages) {
    var view = $('print-view');
    view.textContent = '';
    pages.forEach(function (text) {
      var page = document.createElement('div');
      page.className = 'page';
      var pre = document.createElement('pre');
      pre.textContent = text;
      page.appendChild(pre);
      view.appendChild(page);
    });
    document.body.classList.add('printing');
    window.print();
    document.body.classList.remove('printing');
  }

  return {
    start: start,
    book: function () { return decodeBase64('lectern-book'); },
    module: function () { return decodeBase64('lectern-module'); },
    help: function () { return decodeBase64('lectern-help'); },
    rows: function () { return rowsThatFit(); },
    present: present,
    waitKey: function (timeoutMs) {
      ++waits;
      if (events.length) return Promise.resolve(1);
      return new Promise(function (resolve) {
        var timer = null;
        wake = function (v) { if (timer !== null) clearTimeout(timer); resolve(v); };
        if (timeoutMs >= 0) timer = setTimeout(function () { wake = null; resolve(0); }, timeoutMs);
      });
    },
    takeEvent: function () { return events.shift() || null; },
    // The bell is seen, not heard, as a terminal's visual bell: the screen flashes.
    bell: function () {
      screen.classList.add('bell');
      setTimeout(function () { screen.classList.remove('bell'); }, 120);
    },
    message: showMessage,
    download: download,
    printPages: printPages,
    // For tests and the benchmark: how many screens have been drawn, and a promise of the next.
    presented: function () { return presented; },
    waits: function () { return waits; },
    nextPresent: function () { return new Promise(function (resolve) { presentWaiters.push(resolve); }); },
    lastPresent: function () { return lastPresent; },
    firstPresent: function () { return firstPresent; }
  };
})();

// The module's WebAssembly sits in the page deflated and in base64 (see page_pack.h):
// inflated here by the browser itself.
Module['instantiateWasm'] = function (imports, receive) {
  var packed = lectern.module();
  if (!packed) {
    lectern.message('the web viewer is damaged');
    return {};
  }
  var stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('deflate'));
  new Response(stream).arrayBuffer()
    .then(function (bytes) { return WebAssembly.instantiate(bytes, imports); })
    .then(function (result) { receive(result.instance, result.module); },
          function () { lectern.message('the web viewer is damaged'); });
  return {};
};

// The colour scheme from the page's address (book.html?colour=3), as the terminal
// viewer takes it from its command line.
(function () {
  var match = /[?&]colou?r=([^&#]*)/.exec(location.search);
  if (match) Module['arguments'] = [decodeURIComponent(match[1])];
})();

Module['preRun'] = (Module['preRun'] || []).concat([function () {
  lectern.start();
  var book = lectern.book(), help = lectern.help();
  // The book and HELP.DOC lie in a directory of their own on PATH, where the viewer's
  // help lookup finds them; the reader's files go to the empty current directory, where
  // no file of the page's can be taken for one of theirs.
  FS.mkdir('/lectern');
  FS.writeFile('/lectern/book', book || new Uint8Array(0));
  if (help && help.length) FS.writeFile('/lectern/HELP.DOC', help);
  FS.chdir('/home/web_user');
  ENV['PATH'] = '/lectern';
}]);
