// The page side of the web terminal: draws the text memory the viewer presents, queues
// the reader's keys for the viewer's key wait, lays the grid out to fit the window (and
// the key bar and text field beside it on a touch screen), tells screen readers what a
// key changed, and keeps the reader's place in the address.
// Runs before the module; the module calls lectern.* (see web_terminal.cpp).
var lectern = (function () {
  'use strict';
  // The steps of the start, as performance marks (bench/web reads them back).
  function mark(name) { if (performance.mark) performance.mark('lectern:' + name); }
  mark('script');
  var COLUMNS = 80, MIN_ROWS = 24, BASE_FONT = 16, LINE = 1.2;
  // The grid's font: the PC's look where the system has one of these.
  var FONT = '"DejaVu Sans Mono", "Menlo", "Consolas", "Liberation Mono", "Courier New", monospace';
  // On a large window the font grows rather than the rows go past what a PC showed.
  var MOST_ROWS = 50;
  // The touch key bar: keys of at least 44 x 44 CSS pixels, and the gap between them.
  var KEY = 48, GAP = 4, HINT = 24;
  // The PC's sixteen colours in PC order.
  var PALETTE = ['#000000', '#0000AA', '#00AA00', '#00AAAA', '#AA0000', '#AA00AA', '#AA5500', '#AAAAAA',
                 '#555555', '#5555FF', '#55FF55', '#55FFFF', '#FF5555', '#FF55FF', '#FFFF55', '#FFFFFF'];
  var LONE = { Shift: 1, Control: 1, Alt: 1, Meta: 1, AltGraph: 1, CapsLock: 1, NumLock: 1, ScrollLock: 1,
               Dead: 1, Process: 1, Unidentified: 1, OS: 1, Fn: 1 };
  // Lines that the page adds to the help panel (F1): which keys are the browser's here.
  var HELP_NOTE = 'F6, Ctrl-L, Alt-D: leave the page for the browser\'s address bar\r\n' +
                  'F5, Ctrl-+, Ctrl--, Ctrl-0, Alt-Left: the browser\'s (reload, zoom, back)\r\n';

  var screen, cursorBox, message, touchPanel, typing, turnHint, spoken, rows = 0, rowBoxes = [];
  var shownGlyphs = null, shownAttrs = null, shownBlinking = true, presented = 0, lastPresent = 0, firstPresent = 0;
  var events = [], wake = null, presentWaiters = [], waits = 0, running = false, finished = false;
  var cellWidthRatio = 0.6, cell = { w: 9, h: 19 }, touch = false, hintShown = false;

  function $(id) { return document.getElementById(id); }

  function decodeBase64(id) {
    try {
      var text = $(id).textContent.trim();
      // The browser's own decoder where it has one: the loop below takes milliseconds
      // for the module before the page's script has warmed up.
      if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
      var raw = atob(text);
      var bytes = new Uint8Array(raw.length);
      for (var i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
      return bytes;
    } catch (err) {
      return null;  // a placeholder not yet filled in, or not base64 at all
    }
  }

  // ---- Glyphs. Text runs in the font, kept on the grid by letter spacing; glyphs that
  // the font draws at another width (taken from a fallback font) in cells of their own;
  // box lines, blocks and shades drawn by the page, so that they join across cells and
  // rows whatever the font.

  // Glyphs are measured on a canvas, in the grid's font: the same advances as the page's
  // text, without laying the page out to read them.
  var measureContext = null, measureFont = '', uniformCache = {};
  function measureText(size, text) {
    if (!measureContext) measureContext = document.createElement('canvas').getContext('2d');
    var font = size + 'px ' + FONT;
    if (font !== measureFont) measureContext.font = measureFont = font;
    return measureContext.measureText(text);
  }
  function isUniform(code) {
    var known = uniformCache[code];
    if (known !== undefined) return known;
    var width = measureText(100, String.fromCharCode(code)).width;
    return (uniformCache[code] = Math.abs(width - measureText(100, '0').width) < 0.5);
  }

  // Box-drawing characters by their arms: up, down, left, right; 1 single, 2 double.
  var BOX = {
    0x2500: '0011', 0x2502: '1100', 0x250C: '0101', 0x2510: '0110', 0x2514: '1001', 0x2518: '1010',
    0x251C: '1101', 0x2524: '1110', 0x252C: '0111', 0x2534: '1011', 0x253C: '1111', 0x2550: '0022',
    0x2551: '2200', 0x2552: '0102', 0x2553: '0201', 0x2554: '0202', 0x2555: '0120', 0x2556: '0210',
    0x2557: '0220', 0x2558: '1002', 0x2559: '2001', 0x255A: '2002', 0x255B: '1020', 0x255C: '2010',
    0x255D: '2020', 0x255E: '1102', 0x255F: '2201', 0x2560: '2202', 0x2561: '1120', 0x2562: '2210',
    0x2563: '2220', 0x2564: '0122', 0x2565: '0211', 0x2566: '0222', 0x2567: '1022', 0x2568: '2011',
    0x2569: '2022', 0x256A: '1122', 0x256B: '2211', 0x256C: '2222'
  };
  var BLOCKS = { 0x2580: 1, 0x2584: 1, 0x2588: 1, 0x258C: 1, 0x2590: 1, 0x2591: 1, 0x2592: 1, 0x2593: 1 };
  function isDrawn(code) { return BOX[code] !== undefined || BLOCKS[code] !== undefined; }

  // The rectangles of a drawn glyph in device pixels of a W x H cell: [x0, y0, x1, y1].
  function glyphRects(code, W, H, T) {
    var full = [0, 0, W, H], halfW = Math.floor(W / 2), halfH = Math.floor(H / 2);
    switch (code) {
      case 0x2588: return [full];
      case 0x2580: return [[0, 0, W, halfH]];
      case 0x2584: return [[0, halfH, W, H]];
      case 0x258C: return [[0, 0, halfW, H]];
      case 0x2590: return [[halfW, 0, W, H]];
    }
    var arms = BOX[code];
    if (!arms) return [];
    var U = +arms[0], D = +arms[1], L = +arms[2], R = +arms[3];
    var cx = halfW, cy = halfH, g = T;
    var lo = function (c) { return c - Math.floor(T / 2); }, hi = function (c) { return lo(c) + T; };
    var out = [];
    var hLine = function (y, x0, x1) { out.push([x0, lo(y), x1, hi(y)]); };
    var vLine = function (x, y0, y1) { out.push([lo(x), y0, hi(x), y1]); };
    var vert = Math.max(U, D), horiz = Math.max(L, R);
    // Where a single arm ends at the centre: across a double line that runs through on
    // both sides it stops at the nearer line, unless it goes on out of the other side;
    // at a double line that turns, it reaches the farther line; else the centre.
    var singleEnd = function (twoThrough, goesOn, double) {
      if (!double) return 0;
      if (twoThrough) return goesOn ? 0 : -1;
      return 1;
    };
    var acrossVert = U === 2 && D === 2, acrossHoriz = L === 2 && R === 2;
    if (L === 1) hLine(cy, 0, hi(cx + singleEnd(acrossVert, R > 0, vert === 2) * g));
    if (R === 1) hLine(cy, lo(cx - singleEnd(acrossVert, L > 0, vert === 2) * g), W);
    if (U === 1) vLine(cx, 0, hi(cy + singleEnd(acrossHoriz, D > 0, horiz === 2) * g));
    if (D === 1) vLine(cx, lo(cy - singleEnd(acrossHoriz, U > 0, horiz === 2) * g), H);
    // A double arm's two lines: each stops at the double line it meets and turns at the
    // outer corner, or runs to the centre of a single line.
    var dEnd = function (near, far) { return near === 2 ? -1 : far === 2 ? 1 : 0; };
    if (L === 2) {
      hLine(cy - g, 0, hi(cx + dEnd(U, D) * g));
      hLine(cy + g, 0, hi(cx + dEnd(D, U) * g));
    }
    if (R === 2) {
      hLine(cy - g, lo(cx - dEnd(U, D) * g), W);
      hLine(cy + g, lo(cx - dEnd(D, U) * g), W);
    }
    if (U === 2) {
      vLine(cx - g, 0, hi(cy + dEnd(L, R) * g));
      vLine(cx + g, 0, hi(cy + dEnd(R, L) * g));
    }
    if (D === 2) {
      vLine(cx - g, lo(cy - dEnd(L, R) * g), H);
      vLine(cx + g, lo(cy - dEnd(R, L) * g), H);
    }
    return out;
  }

  // The style of a drawn glyph for the cell size now: each rectangle a layer that repeats
  // from cell to cell along a run of the glyph.
  var SHADES = { 0x2591: 'conic-gradient(var(--fg) 25%,transparent 0)',
                 0x2592: 'repeating-conic-gradient(var(--fg) 0 25%,transparent 0 50%)',
                 0x2593: 'conic-gradient(transparent 25%,var(--fg) 0)' };
  function drawnGlyphRule(code, cw, ch) {
    if (SHADES[code]) return '#screen .g' + code + '{background-image:' + SHADES[code] + ';background-size:2px 2px}';
    var dpr = window.devicePixelRatio || 1, W = Math.round(cw * dpr), H = Math.round(ch * dpr);
    var T = Math.max(1, Math.round(W / 8));
    var px = function (n) { return (n / dpr) + 'px'; };
    var images = [], positions = [], sizes = [];
    glyphRects(code, W, H, T).forEach(function (r) {
      images.push('linear-gradient(to right,transparent ' + px(r[0]) + ',var(--fg) ' + px(r[0]) + ',var(--fg) ' +
                  px(r[2]) + ',transparent ' + px(r[2]) + ')');
      positions.push('0 ' + px(r[1]));
      sizes.push(cw + 'px ' + px(r[3] - r[1]));
    });
    return '#screen .g' + code + '{background-image:' + images.join(',') + ';background-position:' +
           positions.join(',') + ';background-size:' + sizes.join(',') + ';background-repeat:repeat-x}';
  }

  // The drawn glyphs have their rules once they are on the screen, for the cell size of
  // the moment: a screen uses a few of the forty-odd.
  var glyphStyle = null, styledGlyphs = {}, glyphRules = '', glyphsPending = false;
  function styleGlyph(code) {
    if (styledGlyphs[code]) return;
    styledGlyphs[code] = true;
    glyphRules += drawnGlyphRule(code, cell.w, cell.h);
    glyphsPending = true;
  }
  function restyleGlyphs() {
    var codes = Object.keys(styledGlyphs);
    styledGlyphs = {};
    glyphRules = '';
    codes.forEach(function (code) { styleGlyph(+code); });
    glyphsPending = true;
  }
  function applyGlyphStyle() {
    if (!glyphsPending) return;
    glyphsPending = false;
    if (!glyphStyle) {
      glyphStyle = document.createElement('style');
      document.head.appendChild(glyphStyle);
    }
    glyphStyle.textContent = glyphRules;
  }

  // ---- Layout.

  function measure() {
    var w = measureText(100, '0').width / 100;
    if (w > 0.3 && w < 1.2) cellWidthRatio = w;
  }

  // The advance and the height of a glyph at size px, as the page lays text out (a
  // browser that does not tell the font's height gets the em, which pads the runs more).
  function advanceAt(size) {
    var m = measureText(size, '0');
    var height = m.fontBoundingBoxAscent + m.fontBoundingBoxDescent;
    return { width: m.width > 0 ? m.width : size * cellWidthRatio, height: height > 0 ? height : size };
  }

  // The room the page has: the layout viewport, which a phone does not widen to fit
  // the page, and within it the visual viewport (smaller while a touch keyboard is up)
  // unless the reader has zoomed in.
  // Both are read once and kept until the window or the visual viewport tells of a
  // change: reading them after the screen changed would lay the page out there and then.
  var room = null;
  function readRoom() {
    if (room) return room;
    var de = document.documentElement, v = window.visualViewport;
    room = { width: de.clientWidth || window.innerWidth, height: de.clientHeight || window.innerHeight,
             scale: v ? v.scale : 1, visual: v ? { left: v.offsetLeft, top: v.offsetTop, width: v.width, height: v.height } : null };
    return room;
  }
  function zoomedIn() { return Math.abs(readRoom().scale - 1) >= 0.01; }
  function viewport(visual) {
    var r = readRoom(), v = r.visual;
    var box = { left: 0, top: 0, width: r.width, height: r.height };
    if (visual && v && !zoomedIn()) {
      box.left = Math.max(0, v.left);
      box.top = Math.max(0, v.top);
      box.width = Math.min(box.width, v.width);
      box.height = Math.min(box.height, v.height);
    }
    return box;
  }

  function fontFor(width, height, rowCount) {
    return Math.min(width / (COLUMNS * cellWidthRatio), height / (rowCount * LINE));
  }

  // Where the grid goes in box: the whole of it on a desktop; beside or below the key
  // bar on a touch screen, whichever gives the larger text.
  function arrange(box) {
    if (!touch) return { grid: box, panel: null };
    var pitch = KEY + GAP, keys = $('keybar').children.length;
    var hint = hintShown ? HINT + GAP : 0;
    var cols = Math.max(1, Math.floor((box.width - GAP) / pitch));
    var below = GAP + (Math.ceil(keys / cols) + 1) * pitch + hint;
    var beside = GAP + Math.ceil(keys / Math.max(1, Math.floor((box.height - GAP - hint) / pitch) - 1)) * pitch;
    var under = { grid: { left: box.left, top: box.top, width: box.width, height: Math.max(1, box.height - below) },
                  panel: { width: box.width, height: below } };
    var side = { grid: { left: box.left, top: box.top, width: Math.max(1, box.width - beside), height: box.height },
                 panel: { width: beside, height: box.height } };
    var sizeOf = function (a) { return fontFor(a.grid.width, a.grid.height, MIN_ROWS); };
    var chosen = sizeOf(side) > sizeOf(under) ? side : under;
    chosen.beside = chosen === side;
    return chosen;
  }

  // The rows that fit the window (at least 24): as many as fit at the normal font, up to
  // 50, where a larger window makes the font larger instead. A touch keyboard coming up
  // does not change them.
  function rowsThatFit() {
    var area = arrange(viewport(false)).grid;
    var font = Math.min(Math.max(BASE_FONT, area.height / (MOST_ROWS * LINE)), area.width / (COLUMNS * cellWidthRatio));
    return Math.max(MIN_ROWS, Math.floor(area.height / (font * LINE)));
  }

  // Cells are whole device pixels, so that neighbouring backgrounds meet without a seam
  // and drawn lines stay sharp; the font is the largest whose glyphs fit the cell, and
  // letter spacing makes up what its advance lacks of the cell's width.
  var laidOut = '';
  function layout() {
    if (!rows) return;
    if (laidOut && zoomedIn()) return;  // zoomed in: the reader moves over the page
    var chosen = arrange(viewport(true)), area = chosen.grid;
    var dpr = window.devicePixelRatio || 1, font = fontFor(area.width, area.height, rows);
    var cw = Math.max(1, Math.floor(font * cellWidthRatio * dpr)) / dpr;
    var ch = Math.max(1, Math.floor(font * LINE * dpr)) / dpr;
    var key = [cw, ch, area.left, area.top, area.width, area.height, rows, touch, hintShown].join();
    if (key === laidOut) return;
    laidOut = key;
    var size = Math.min(cw / cellWidthRatio, ch / LINE);
    var glyph = advanceAt(size), spacing = cw - glyph.width;
    cell = { w: cw, h: ch };
    var gridWidth = cw * COLUMNS, gridHeight = ch * rows;
    var snap = function (n) { return Math.round(n * dpr) / dpr; };
    var left = area.left + Math.max(0, (area.width - gridWidth) / 2);
    screen.style.left = snap(left) + 'px';
    screen.style.top = snap(area.top) + 'px';
    screen.style.fontSize = size + 'px';
    screen.style.letterSpacing = spacing + 'px';
    screen.style.setProperty('--cw', cw + 'px');
    screen.style.setProperty('--ch', ch + 'px');
    // A text run's background covers only the font's height; padding takes it to the
    // row's edges, which clip it.
    screen.style.setProperty('--pad', Math.ceil(Math.max(0, ch - glyph.height) / 2 + 1) + 'px');
    screen.style.width = gridWidth + 'px';
    restyleGlyphs();
    applyGlyphStyle();
    touchPanel.hidden = !touch || finished;
    turnHint.hidden = !hintShown;
    if (touch) {
      // Beside the grid or below it.
      var p = touchPanel.style;
      p.left = snap(chosen.beside ? left + gridWidth : area.left) + 'px';
      p.top = snap(chosen.beside ? area.top : area.top + gridHeight) + 'px';
      p.width = chosen.panel.width + 'px';
    }
    placeCursor();
  }

  // ---- Drawing: one element for each run of one attribute in a row.

  function build(rowCount) {
    rows = rowCount;
    screen.textContent = '';
    rowBoxes = [];
    for (var r = 0; r < rows; ++r) {
      var line = document.createElement('div');
      line.className = 'r';
      // The bars are labelled as such; the rows between are the page's lines.
      if (r === 0 || r === rows - 1) {
        line.setAttribute('role', 'group');
        line.setAttribute('aria-label', r === 0 ? 'Title bar' : 'Status line');
      }
      rowBoxes.push(line);
      screen.appendChild(line);
    }
    cursorBox = document.createElement('div');
    cursorBox.id = 'cursor';
    cursorBox.hidden = true;
    screen.appendChild(cursorBox);
    shownGlyphs = new Uint16Array(rows * COLUMNS);
    shownAttrs = new Int16Array(rows * COLUMNS).fill(-1);
    spokenRows = [];
    laidOut = '';
    layout();
  }

  var cursorState = { col: 1, row: 1, visible: false, block: false };
  function placeCursor() {
    if (!cursorBox) return;
    var s = cursorState;
    cursorBox.hidden = !s.visible;
    if (!s.visible) return;
    var cw = cell.w, ch = cell.h;
    var dpr = window.devicePixelRatio || 1;
    var h = s.block ? ch : Math.max(2, Math.round(ch * 0.15 * dpr) / dpr);
    var attr = shownAttrs[(s.row - 1) * COLUMNS + (s.col - 1)] & 0xFF;
    var st = cursorBox.style;
    st.left = (s.col - 1) * cw + 'px';
    st.top = ((s.row - 1) * ch + ch - h) + 'px';
    st.width = cw + 'px';
    st.height = h + 'px';
    st.background = PALETTE[attr & 15];
  }

  function classOf(attr, blinking) {
    var fg = attr & 15, bg = blinking ? (attr >> 4) & 7 : attr >> 4;
    return 'f' + fg + ' b' + bg + (blinking && (attr & 0x80) ? ' k' : '');
  }

  // The kind of cell a glyph takes: a text run (0), a cell of its own (1), a drawn run (2).
  function kindOf(code) {
    if (isDrawn(code)) return 2;
    return code <= 0x7E || isUniform(code) ? 0 : 1;
  }

  function drawRow(r, glyphs, attrs, blinking) {
    var frag = document.createDocumentFragment(), base = r * COLUMNS, c = 0;
    while (c < COLUMNS) {
      var attr = attrs[base + c], code = glyphs[base + c], kind = kindOf(code), end = c + 1;
      if (kind !== 1)
        while (end < COLUMNS && attrs[base + end] === attr &&
               (kind === 2 ? glyphs[base + end] === code : kindOf(glyphs[base + end]) === 0)) ++end;
      var run = document.createElement('span');
      if (kind === 2) styleGlyph(code);
      run.className = classOf(attr, blinking) + (kind === 1 ? ' c' : kind === 2 ? ' d g' + code : '');
      if (kind !== 0) run.style.width = 'calc(var(--cw) * ' + (end - c) + ')';
      run.textContent = String.fromCharCode.apply(null, glyphs.subarray(base + c, base + end));
      frag.appendChild(run);
      c = end;
    }
    rowBoxes[r].textContent = '';
    rowBoxes[r].appendChild(frag);
  }

  function present(glyphs, attrs, rowCount, col, row, visible, block, blinking) {
    if (!presented) mark('presenting');
    if (rowCount !== rows) build(rowCount);
    var all = blinking !== shownBlinking;
    shownBlinking = blinking;
    for (var r = 0; r < rows; ++r) {
      var changed = all;
      for (var i = r * COLUMNS, end = i + COLUMNS; i < end; ++i) {
        if (glyphs[i] !== shownGlyphs[i] || attrs[i] !== shownAttrs[i]) {
          changed = true;
          shownGlyphs[i] = glyphs[i];
          shownAttrs[i] = attrs[i];
        }
      }
      if (changed) drawRow(r, shownGlyphs, shownAttrs, blinking);
    }
    applyGlyphStyle();
    cursorState = { col: col, row: row, visible: visible, block: block };
    placeCursor();
    ++presented;
    lastPresent = performance.now();
    if (presented === 1) {
      firstPresent = lastPresent;
      mark('present');
      requestAnimationFrame(function () { setTimeout(function () { mark('frame'); }, 0); });
    }
    speakSoon();
    var waiting = presentWaiters;
    presentWaiters = [];
    waiting.forEach(function (resolve) { resolve(lastPresent); });
  }

  function rowText(r) { return String.fromCharCode.apply(null, shownGlyphs.subarray(r * COLUMNS, (r + 1) * COLUMNS)); }

  // ---- Screen readers: once the screen has settled after a key, the rows that are new
  // on it go to a polite live region: the new page, the new line after a step, a prompt
  // in the status line (the bars only when more than their figures changed).
  var spokenRows = [], speakTimer = null;
  function speakSoon() {
    if (speakTimer !== null) clearTimeout(speakTimer);
    speakTimer = setTimeout(speak, 60);
  }
  function speak() {
    speakTimer = null;
    var now = [], before = {}, out = [];
    for (var r = 0; r < rows; ++r) now.push(rowText(r).replace(/\s+/g, ' ').trim());
    spokenRows.forEach(function (text) { before[text] = (before[text] || 0) + 1; });
    var bar = function (text) { return text.replace(/\d+/g, '#'); };
    now.forEach(function (text, r) {
      if (!text) return;
      if (r === 0 || r === rows - 1) {
        var old = spokenRows.length === rows ? spokenRows[r] : '';
        if (bar(old) !== bar(text)) out.push(text);
        return;
      }
      if (before[text]) --before[text];
      else out.push(text);
    });
    spokenRows = now;
    if (!out.length) return;
    spoken.textContent = '';
    out.forEach(function (text) {
      var line = document.createElement('div');
      line.textContent = text;
      spoken.appendChild(line);
    });
  }

  // ---- Keys.

  function queue(key, code, shift, ctrl, alt, meta) {
    events.push({ key: key, code: code, modifiers: (shift ? 1 : 0) | (ctrl ? 2 : 0) | (alt ? 4 : 0) | (meta ? 8 : 0) });
    if (hintShown) {
      hintShown = false;
      layout();
      resized();
    }
    if (wake) { var w = wake; wake = null; w(1); }
  }

  // Whether the viewer reads the key (asked of the module, which maps it as it maps the
  // keys it gets); every other key is left to the browser, and so is every key while the
  // viewer does not run.
  var keyText = 0;
  function viewerTakes(e) {
    if (!running || finished) return false;
    if (!keyText) keyText = _lectern_key_text();
    stringToUTF8(e.key, keyText, 64);
    stringToUTF8(e.code || '', keyText + 64, 64);
    return _lectern_takes_key((e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0)) !== 0;
  }

  function onKey(e) {
    if (e.isComposing || LONE[e.key] || !viewerTakes(e)) return;
    e.preventDefault();
    queue(e.key, e.code || '', e.shiftKey, e.ctrlKey, e.altKey, e.metaKey);
  }

  // What a touch keyboard types into the text field goes to the line editor one
  // character at a time; the field itself stays empty.
  function typeText(text) {
    for (var i = 0; i < text.length; ++i) queue(text[i], '', false, false, false, false);
  }
  function onBeforeInput(e) {
    if (e.isComposing) return;
    if (e.inputType === 'insertText' && e.data) {
      e.preventDefault();
      typeText(e.data);
    } else if (e.inputType === 'deleteContentBackward') {
      e.preventDefault();
      queue('Backspace', 'Backspace', false, false, false, false);
    } else if (e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph') {
      e.preventDefault();
      queue('Enter', 'Enter', false, false, false, false);
    }
  }
  // What a composition (a word the keyboard suggests) leaves in the field: the final
  // input event or the composition's end, whichever comes first, takes it.
  function takeField() {
    var text = typing.value;
    typing.value = '';
    typeText(text);
  }
  function onInput(e) {
    if (!e.isComposing) takeField();
  }

  // The viewer starts or stops reading a line of text: on a touch screen the text field
  // takes the focus for it, which brings up the on-screen keyboard.
  function lineInput(reading) {
    if (!touch) return;
    if (reading) typing.focus({ preventScroll: true });
    else if (document.activeElement === typing) screen.focus({ preventScroll: true });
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

  // A swipe scrolls by lines. The screen holds on to the finger, since a redraw takes the
  // element it went down on out of the page; a second finger makes it a pinch, which is
  // the browser's.
  var swipe = null;
  function onPointerDown(e) {
    // Typing goes on in the text field while the reader taps the screen.
    if (document.activeElement !== typing) screen.focus({ preventScroll: true });
    if (e.pointerType !== 'touch') return;
    if (!e.isPrimary) {
      swipe = null;
      return;
    }
    swipe = { id: e.pointerId, y: e.clientY };
    try {
      screen.setPointerCapture(e.pointerId);
    } catch (err) {
      // A pointer that is already gone.
    }
  }
  function onPointerMove(e) {
    if (!swipe || e.pointerId !== swipe.id || !running || finished) return;
    var rest = scrollLines(swipe.y - e.clientY);  // a swipe upwards shows what lies below
    swipe.y = e.clientY + rest;
  }
  function onPointerEnd(e) {
    if (swipe && e.pointerId === swipe.id) swipe = null;
  }

  // A click on a key name presses it; a drag selects text instead.
  function onClick(e) {
    if (!rows || !running || finished) return;
    var selection = window.getSelection();
    if (selection && !selection.isCollapsed) return;
    var box = screen.getBoundingClientRect();
    var col = Math.floor((e.clientX - box.left) / (box.width / COLUMNS));
    var row = Math.floor((e.clientY - box.top) / (box.height / rows));
    if (row !== 0 && row !== rows - 1) return;
    var text = rowText(row);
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

  // Copied text leaves out the blanks that fill each row to the right edge.
  function onCopy(e) {
    var selection = window.getSelection();
    if (!selection || selection.isCollapsed || !screen.contains(selection.anchorNode)) return;
    e.clipboardData.setData('text/plain', selection.toString().replace(/[ \u00A0]+$/gm, ''));
    e.preventDefault();
  }

  // The wheel and a swipe scroll by lines: one arrow key for each line's height moved.
  // Ctrl with the wheel (and a pinch) zooms the page, as the browser does.
  var wheelRest = 0;
  function lineHeight() { return cell.h || BASE_FONT * LINE; }
  function scrollLines(pixels) {
    // A hair's breadth of slack, so that three lines' worth of pixels is three lines.
    var n = Math.trunc(pixels / lineHeight() * (1 + 1e-4));
    for (var i = 0; i < Math.abs(n); ++i) queue(n > 0 ? 'ArrowDown' : 'ArrowUp', n > 0 ? 'ArrowDown' : 'ArrowUp');
    return pixels - n * lineHeight();
  }
  function onWheel(e) {
    if (e.ctrlKey || !running || finished) return;
    e.preventDefault();
    var px = e.deltaMode === 1 ? e.deltaY * lineHeight() : e.deltaMode === 2 ? e.deltaY * lineHeight() * rows : e.deltaY;
    wheelRest = scrollLines(wheelRest + px);
  }

  // ---- The page around the viewer.

  function showMessage(text) {
    screen = screen || $('screen');
    message = message || $('message');
    finished = true;
    screen.hidden = true;
    if (touchPanel || $('touch')) (touchPanel || $('touch')).hidden = true;
    message.hidden = false;
    message.textContent = text;
  }

  // The viewer has ended: the page says so, and a button starts it again at the place
  // the address keeps.
  function ended() {
    showMessage('The viewer has ended.');
    var button = $('restart');
    $('ended').hidden = false;
    button.onclick = function () { location.reload(); };
    button.focus();
  }

  // The value of name in the address (book.html?colour=3&line=120), decoded; a value that
  // does not decode as it stands; null when there is none. "color" is taken for "colour".
  function addressValue(name) {
    var parts = location.search.replace(/^\?/, '').split('&');
    for (var i = 0; i < parts.length; ++i) {
      var eq = parts[i].indexOf('='), key = eq < 0 ? parts[i] : parts[i].slice(0, eq);
      if (key !== name && !(name === 'colour' && key === 'color')) continue;
      var value = eq < 0 ? '' : parts[i].slice(eq + 1);
      try {
        return decodeURIComponent(value);
      } catch (err) {
        return value;
      }
    }
    return null;
  }

  // Keeps the top line (and a scheme other than the book's) in the address, in place of
  // the history entry, so that a reload, a bookmark, Back and Forward open there.
  function place(top, scheme, defaultScheme) {
    var parts = location.search.replace(/^\?/, '').split('&').filter(function (p) { return p !== ''; });
    // The first of names takes value where the address had it (its copies go), or at the
    // end when wanted; the address's other values stay as they were.
    var set = function (names, value, wanted) {
      var found = false, out = [];
      parts.forEach(function (p) {
        if (names.indexOf(p.split('=')[0]) < 0) out.push(p);
        else if (!found) found = out.push(names[0] + '=' + value) > 0;
      });
      if (!found && wanted) out.push(names[0] + '=' + value);
      parts = out;
    };
    set(['line'], top, top !== 1);
    set(['colour', 'color'], scheme, scheme !== defaultScheme);
    var search = parts.length ? '?' + parts.join('&') : '';
    if (search === location.search) return;
    try {
      history.replaceState(history.state, '', location.pathname + search + location.hash);
    } catch (err) {
      // A browser that keeps its file: addresses to itself: the place is not kept.
    }
  }

  function resized() {
    // The viewer takes the rows that fit now, as it takes a terminal's new height.
    if (rows && rowsThatFit() !== rows && wake) { var w = wake; wake = null; w(2); }
  }

  // The page around the grid, set up while the browser compiles the module (or before
  // the viewer starts, whatever comes first).
  var isSetUp = false;
  function setUp() {
    if (isSetUp) return;
    isSetUp = true;
    screen = $('screen');
    message = $('message');
    touchPanel = $('touch');
    typing = $('typing');
    turnHint = $('turn-hint');
    spoken = $('spoken');
    // The window's room is read while the page is as it was laid out, before any change.
    readRoom();
    screen.style.fontFamily = FONT;
    var css = '';
    for (var i = 0; i < 16; ++i)
      css += '#screen .f' + i + '{color:' + PALETTE[i] + ';--fg:' + PALETTE[i] + '}#screen .b' + i + '{background-color:' +
             PALETTE[i] + '}';
    var style = document.createElement('style');
    style.textContent = css;
    document.head.appendChild(style);
    measure();
    var coarse = window.matchMedia ? window.matchMedia('(pointer: coarse)') : null;
    touch = !!(coarse && coarse.matches);
    // A phone held upright is told, once, that turned it shows larger text.
    var upright = function () { var v = viewport(false); return v.height > v.width; };
    hintShown = touch && upright();
    var relayout = function () {
      room = null;
      if (hintShown && !upright()) hintShown = false;
      touch = !!(coarse && coarse.matches);
      layout();
      resized();
    };
    if (coarse && coarse.addEventListener) coarse.addEventListener('change', relayout);
    document.addEventListener('keydown', onKey);
    document.addEventListener('copy', onCopy);
    window.addEventListener('resize', relayout);
    if (window.visualViewport) {
      window.visualViewport.addEventListener('resize', relayout);
      window.visualViewport.addEventListener('scroll', function () { room = null; });
    }
    screen.addEventListener('pointerdown', onPointerDown);
    screen.addEventListener('click', onClick);
    screen.addEventListener('wheel', onWheel, { passive: false });
    screen.addEventListener('pointermove', onPointerMove);
    screen.addEventListener('pointerup', onPointerEnd);
    screen.addEventListener('pointercancel', onPointerEnd);
    typing.addEventListener('beforeinput', onBeforeInput);
    typing.addEventListener('input', onInput);
    typing.addEventListener('compositionend', takeField);
    [].forEach.call($('keybar').children, function (button) {
      // The keys never take the focus, so a touch keyboard stays up for the text field.
      button.addEventListener('pointerdown', function (e) { e.preventDefault(); });
      button.addEventListener('click', function () {
        var key = button.getAttribute('data-key');
        queue(key, key.length === 1 ? 'Key' + key.toUpperCase() : key, false, false, false, false);
      });
    });
  }

  // The viewer starts: keys are its from now on.
  function start() {
    setUp();
    running = true;
    screen.focus({ preventScroll: true });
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

  // Inflates deflated (zlib) bytes with the browser's own inflater.
  function inflate(bytes) {
    var stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Response(stream).arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
  }

  // The book rides deflated: inflating starts at once, beside the module's.
  var bookBytes = decodeBase64('lectern-book');
  var book = bookBytes ? inflate(bookBytes) : Promise.resolve(null);
  book.then(function () { mark('book'); }, function () {});
  book.catch(function () {});
  var bookData = new Uint8Array(0);  // the inflated book, which the viewer copies in at start

  // So does the module: it is inflated, then compiled by the browser away from the page's
  // thread (a streaming compile would do its work on that thread as the bytes come in),
  // and the page is set up meanwhile; null when it does not come out whole.
  var compiled = (function () {
    var packed = decodeBase64('lectern-module');
    mark('decoded');
    if (!packed) return Promise.resolve(null);
    return inflate(packed).then(function (bytes) {
      mark('inflated');
      var module = WebAssembly.compile(bytes);
      setUp();
      return module;
    }).then(function (module) { mark('compiled'); return module; }, function () { return null; });
  })();

  // HELP.DOC with the page's own lines after it.
  function help() {
    var bytes = decodeBase64('lectern-help');
    if (!bytes || !bytes.length) return bytes;
    var note = (bytes[bytes.length - 1] === 10 ? '' : '\r\n') + HELP_NOTE;
    var out = new Uint8Array(bytes.length + note.length);
    out.set(bytes);
    for (var i = 0; i < note.length; ++i) out[bytes.length + i] = note.charCodeAt(i);
    return out;
  }

  return {
    start: start,
    mark: mark,
    book: function () { return book; },
    keepBook: function (bytes) { bookData = bytes || new Uint8Array(0); },
    bookSize: function () { mark('main'); return bookData.length; },
    bookBytes: function () { return bookData; },
    compiled: function () { return compiled; },
    help: help,
    helpNote: HELP_NOTE,
    // The rows that fit as the viewer knows them: the window's room as it was when the
    // window last told of a change.
    viewerRows: function () { return rowsThatFit(); },
    // For tests: the rows that fit the window now, which the viewer follows once the
    // window tells it of the change.
    rows: function () {
      room = null;
      return rowsThatFit();
    },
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
    lineInput: lineInput,
    // The bell is seen, not heard, as a terminal's visual bell: the screen flashes.
    bell: function () {
      screen.classList.add('bell');
      setTimeout(function () { screen.classList.remove('bell'); }, 120);
    },
    message: showMessage,
    ended: ended,
    addressValue: addressValue,
    place: place,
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
// inflated and compiled by the browser itself since the page's script began.
Module['instantiateWasm'] = function (imports, receive) {
  var damaged = function () { lectern.message('the web viewer is damaged'); };
  lectern.compiled().then(function (module) {
    if (!module) return damaged();
    WebAssembly.instantiate(module, imports).then(function (instance) {
      lectern.mark('instantiated');
      receive(instance, module);
    }, damaged);
  });
  return {};
};

// The colour scheme from the page's address (book.html?colour=3), as the terminal
// viewer takes it from its command line; a value that does not decode is refused as a
// wrong number is.
(function () {
  var colour = lectern.addressValue('colour');
  if (colour !== null) Module['arguments'] = [colour];
})();

Module['preRun'] = (Module['preRun'] || []).concat([function () {
  lectern.mark('prerun');
  lectern.start();
  var help = lectern.help();
  // The book and HELP.DOC lie in a directory of their own on PATH, where the viewer's
  // help lookup finds them; the reader's files go to the empty current directory, where
  // no file of the page's can be taken for one of theirs.
  FS.mkdir('/lectern');
  if (help && help.length) FS.writeFile('/lectern/HELP.DOC', help);
  FS.chdir('/home/web_user');
  ENV['PATH'] = '/lectern';
  // The viewer starts once the book is inflated (it takes the bytes from the page, see
  // main.cpp); a book that does not inflate is damaged.
  addRunDependency('lectern-book');
  lectern.book().then(function (book) {
    lectern.keepBook(book);
    removeRunDependency('lectern-book');
  }, function () {
    lectern.message('manuscript image damaged');
  });
}]);
