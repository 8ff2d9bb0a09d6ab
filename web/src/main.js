// The page: the text screen and the picture in one screen, the keys, a tap
// on the picture, the hints and the status under it, the controls, and a run
// of the program, again on request. Every run starts in startProgram.
import '@xterm/xterm/css/xterm.css';
import './style.css';

// The compiled program's module: the build names where it is (build.mjs).
import createMandelview from 'mandelview-program';

import { classifyKeyPress } from './keys.js';
import { addressWithLink, lineOfLink, linkOfBounds } from './links.js';
import { meaningOfStatus } from './outcome.js';
import { createPicture } from './picture.js';
import { startRun } from './run.js';
import { environmentFromQuery } from './settings.js';
import { encodeSnapshot, snapshotName } from './snapshot.js';
import { createTextScreen } from './text-screen.js';
import {
  anchorAt,
  boundsLine,
  boundsOfRectangle,
  halfPicture,
  middleAnchor,
  middleRectangle,
  movedRectangle,
  pictureColumns,
  pictureRows,
  rectangleOfDrag,
  resizedRectangle,
  sizeOfScale,
  twicePicture,
  viewResolves,
  wholePicture,
  zoomRectangle,
} from './zoom.js';

const example = '-2 1.5 -1.25 1.25';

const byId = (id) => document.getElementById(id);
const elements = {
  screen: byId('screen'),
  viewport: byId('viewport'),
  frame: byId('frame'),
  text: byId('text'),
  transcript: byId('transcript'),
  canvas: byId('picture'),
  selection: byId('selection'),
  loading: byId('loading'),
  hint: byId('hint'),
  status: byId('status'),
  meaning: byId('meaning'),
  view: byId('view'),
  viewBounds: byId('view-bounds'),
  drawAgain: byId('draw-again'),
  again: byId('again'),
  example: byId('example'),
  zoomIn: byId('zoom-in'),
  zoomOut: byId('zoom-out'),
  zoomKeys: byId('zoom-keys'),
  back: byId('back'),
  copyLink: byId('copy-link'),
  save: byId('save'),
  fullscreen: byId('fullscreen'),
  openHelp: byId('open-help'),
  help: byId('help'),
};

// Where the service worker looks for what the page has loaded on its first
// visit, so that it need not fetch it again (sw.js).
const siteFolder = new URL('.', window.location.href).href;
const loadedCache = `mandelview ${siteFolder} loaded`;

// The program, fetched once (index.html asks for it as the page loads) and
// compiled once for every run. Streaming compilation needs the server to name
// the file application/wasm; from another server, the whole file first. On a
// visit the service worker does not serve yet, a copy is left for it.
async function compileProgram() {
  const response = await (window.mandelviewProgram ?? fetch('mandelview.wasm'));
  if (!response.ok) throw new Error(`mandelview.wasm: ${response.status} ${response.statusText}`);
  const copy = 'caches' in window && !navigator.serviceWorker?.controller ? response.clone() : null;
  const type = response.headers.get('Content-Type') ?? '';
  const compiled =
    WebAssembly.compileStreaming && type.split(';')[0].trim() === 'application/wasm'
      ? await WebAssembly.compileStreaming(response)
      : await WebAssembly.compile(await response.arrayBuffer());
  if (copy) {
    // Without it the worker fetches the program again; nothing else is lost.
    await caches
      .open(loadedCache)
      .then((cache) => cache.put(response.url, copy))
      .catch(() => {});
  }
  return compiled;
}
const program = compileProgram();

let run = null;
let snapshotsSaved = 0;
// What the next run is to have typed at its prompt, once the run in hand
// ends: { line, fromEntry }, line null for none, fromEntry when it is the
// view of the history entry in hand (a link, Back).
let next = null;
// The line typed once the run in hand reads, at its prompt.
let typeWhenReading = null;

// A touch screen with no keyboard to speak of is told of taps, pinches and
// buttons, not of keys it lacks.
const touchOnly = window.matchMedia('(hover: none) and (pointer: coarse)');

const textScreenLabels = {
  keys: 'The text screen: type the four numbers here, then Enter. Escape then Tab leaves it.',
  touch: 'The text screen: type the four numbers here, then Enter.',
};
const textScreen = createTextScreen(elements.text, {
  transcript: elements.transcript,
  scroller: elements.viewport,
  dialogue: byId('dialogue'),
  label: touchOnly.matches ? textScreenLabels.touch : textScreenLabels.keys,
  onInput: () => run?.typed(),
  onInterrupt: () => run?.interrupt(),
});
const picture = createPicture(elements.canvas);

const hints = {
  keys: {
    starting: 'Type the four numbers and press Enter. Escape then Tab leaves the text screen.',
    reading: 'Type the four numbers and press Enter. Escape then Tab leaves the text screen.',
    drawing: 'Drawing the picture. A key or a click on it ends the wait once it is complete.',
    waiting:
      'The picture is complete: press a key or click the picture to go on. To zoom, drag a rectangle, turn the wheel, or press + or - (Alt+Z: a rectangle moved by keys); Tab reaches the buttons.',
  },
  touch: {
    starting: 'Tap the text screen, type the four numbers and press Enter.',
    reading: 'Tap the text screen, type the four numbers and press Enter.',
    drawing: 'Drawing the picture. A tap on it ends the wait once it is complete.',
    waiting:
      'The picture is complete: tap the picture to go on. To zoom, drag a rectangle with one finger, pinch with two, or use Zoom in and Zoom out.',
  },
  restored: 'The picture is put away.',
  ended: 'The program has ended',
  endedAfterPicture: 'The picture is put away, and the program has ended',
  endedWithPicture: 'The program has ended with the picture up',
  drawAgain: ': Draw again shows the same view, Type new bounds starts it anew.',
  typeNew: ': Type new bounds starts it anew.',
  limit: 'As deep as double precision goes here: zoom out or go back.',
  smallerRectangle: 'That rectangle is deeper than double precision goes here: drag a larger one, or zoom in by two.',
};

function hintFor(state) {
  return (touchOnly.matches ? hints.touch : hints.keys)[state] ?? hints[state] ?? '';
}

touchOnly.addEventListener('change', () => {
  textScreen.terminal.textarea.setAttribute('aria-label', touchOnly.matches ? textScreenLabels.touch : textScreenLabels.keys);
  if (run) showHint(run.state);
});

const follow_view_while_drawing_ms = 250;

function pictureUp() {
  return run !== null && (run.state === 'drawing' || run.state === 'waiting');
}

// Where the keys go when the screen has them: the picture while it is up,
// else the text screen.
function focusScreen() {
  if (pictureUp()) {
    elements.canvas.focus({ preventScroll: true });
  } else {
    textScreen.focus();
  }
}

const screen = {
  textScreen,
  picture,
  showPicture() {
    // A new picture: no finger of the last one's gestures is still counted.
    touching.clear();
    pinch = null;
    elements.screen.classList.add('graphics');
    elements.screen.classList.remove('ended-in-graphics');
    elements.save.disabled = false;
    // The keys to the picture, which blurs the text screen, and all of the
    // picture in sight where the page scrolls (a short screen): at the next
    // frame, whose layout they then take instead of one of their own (the
    // keys reach the key wait wherever the focus is).
    requestAnimationFrame(() => {
      if (!pictureUp()) return;
      elements.canvas.focus({ preventScroll: true });
      elements.viewport.scrollIntoView({ block: 'nearest' });
    });
  },
  showText() {
    elements.screen.classList.remove('graphics', 'ended-in-graphics');
    elements.save.disabled = true;
    textScreen.fit();
    textScreen.focus();
  },
};

// The hint under the screen, which screen readers announce: what to do
// now, the picture shown, complete and put away.
function showState(state) {
  if (state !== 'starting') elements.screen.classList.remove('loading');
  if (state === 'reading' && typeWhenReading !== null) {
    // Once the program waits for it: the wait begins as this state is told.
    const line = typeWhenReading;
    queueMicrotask(() => textScreen.typeLine(line));
    typeWhenReading = null;
  }
  if (state === 'ended') typeWhenReading = null;
  // The address follows the view once the picture is complete, or the run
  // ends with it drawn in part, and a quarter of a second into a drawing
  // that lasts, so that Back while it draws returns to the view before: the
  // history's step costs the page's thread some milliseconds, which a short
  // drawing would wait for (3 ms in 37 inside the set).
  if (state === 'drawing') {
    labelPicture();
    const drawing = run;
    setTimeout(() => {
      if (run === drawing && pictureUp()) followView();
    }, follow_view_while_drawing_ms);
  }
  if ((state === 'waiting' || state === 'ended') && run.pictureShown) followView();
  const up = state === 'drawing' || state === 'waiting';
  for (const control of [elements.zoomIn, elements.zoomOut, elements.zoomKeys]) control.hidden = !up;
  if (!up) putRectangleAway();
  showHint(state);
}

// Whether the view of the picture in hand is deeper than the doubles tell
// apart across it (a link's, or one typed).
function beyondPrecision() {
  return run?.view != null && run.scanResolves && viewResolves(run.view, run.scanResolves) === false;
}

function showHint(state) {
  let hint = hintFor(state);
  if (state === 'ended') {
    if (run.pictureShown && elements.screen.classList.contains('graphics')) hint = hints.endedWithPicture;
    else if (run.pictureShown) hint = hints.endedAfterPicture;
    hint += history.state?.bounds == null ? hints.typeNew : hints.drawAgain;
  }
  if ((state === 'drawing' || state === 'waiting') && beyondPrecision()) {
    hint = `${hint} This view is deeper than double precision goes here: its pixels are not all a step apart. Zoom out or go back.`;
  }
  elements.hint.textContent = hint;
}

function saveSnapshot() {
  const contents = picture.contents();
  if (!contents) return;
  snapshotsSaved += 1;
  const file = new Blob([encodeSnapshot(contents.indices, contents.dac)], { type: 'image/png' });
  const link = document.createElement('a');
  link.href = URL.createObjectURL(file);
  link.download = snapshotName(snapshotsSaved);
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
}

function toggleFullScreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else {
    elements.screen.requestFullscreen?.().catch(() => {});
  }
}

// A control of the page (a button, the help) keeps its own keys.
function onControl(target) {
  return target instanceof Element && target.closest('button, a, input, dialog, #controls') !== null;
}

// The keys: on the text screen the terminal has them (its line input); while
// the picture is up, the key wait does, by the window display's rule, unless a
// control of the page has the focus. Alt+Enter and Ctrl+Break belong to the
// page throughout, and Ctrl+F5 while there is a picture to save. In full
// screen, Escape is the browser's: it leaves full screen and is no key.
window.addEventListener(
  'keydown',
  (event) => {
    const meaning = classifyKeyPress(event);
    const take = () => {
      event.preventDefault();
      event.stopPropagation();
    };
    if (meaning === 'fullscreen') {
      take();
      if (!event.repeat) toggleFullScreen();
      return;
    }
    if (meaning === 'snapshot' && !elements.save.disabled) {
      take();
      if (!event.repeat) saveSnapshot();
      return;
    }
    if (meaning === 'interrupt' && event.key.toLowerCase() !== 'c') {
      // Ctrl+Break: the terminal types nothing for it.
      take();
      run?.interrupt();
      return;
    }
    if (!pictureUp() || onControl(event.target)) return;
    if (meaning === 'zoom') {
      take();
      if (!event.repeat) startZoomByKeys();
      return;
    }
    // Tab and Shift+Tab move the focus, to the buttons and back.
    if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) return;
    if (keysRectangle !== null && meaning !== 'interrupt') {
      take();
      zoomByKeys(event);
      return;
    }
    const zoom = zoomKey(event);
    if (zoom !== null && !event.ctrlKey && !event.altKey && !event.metaKey) {
      take();
      if (!event.repeat) zoomAbout(middleAnchor(), zoom);
      return;
    }
    if (meaning === 'ignored') return;
    if (event.key === 'Escape' && document.fullscreenElement) return;
    take();
    if (meaning === 'interrupt') {
      run.interrupt();
    } else if (meaning === 'key') {
      run.keyPressed();
    }
  },
  { capture: true },
);

// The rectangle to zoom into, over the picture, or none.
function showRectangle(rectangle) {
  elements.selection.hidden = rectangle === null;
  if (rectangle === null) return;
  Object.assign(elements.selection.style, {
    left: `${(100 * rectangle.left) / pictureColumns}%`,
    top: `${(100 * rectangle.top) / pictureRows}%`,
    width: `${(100 * (rectangle.right - rectangle.left + 1)) / pictureColumns}%`,
    height: `${(100 * (rectangle.bottom - rectangle.top + 1)) / pictureRows}%`,
  });
}

// Zooms into the rectangle of the picture's pixels: the bounds its edges lie
// at, by the program's own scan, typed at the next run's prompt.
// A view the program would refuse, or one narrower than its doubles tell
// apart across the picture, is not typed: the picture stays, and the hint
// says why.
function zoomInto(rectangle) {
  const bounds = run?.view && boundsOfRectangle(rectangle, run.view, run.scanCoordinate);
  if (!bounds || !bounds.every(Number.isFinite)) {
    elements.hint.textContent = 'That view lies beyond the numbers the program reads: zoom in or go back.';
    return false;
  }
  if (!viewResolves(bounds, run.scanResolves)) {
    // A small rectangle may go past the limit where a zoom by two about its
    // middle still does not: the hint says which.
    const middle = anchorAt((rectangle.left + rectangle.right + 1) / 2, (rectangle.top + rectangle.bottom + 1) / 2);
    const byTwo = boundsOfRectangle(zoomRectangle(middle, halfPicture), run.view, run.scanCoordinate);
    const deeper = rectangle.right - rectangle.left + 1 < pictureColumns / 2 && viewResolves(byTwo, run.scanResolves);
    elements.hint.textContent = deeper ? hints.smallerRectangle : hints.limit;
    return false;
  }
  zoomedFrom = run;
  typeAtPrompt(boundsLine(bounds));
  return true;
}

// The run a zoom has been asked of: its picture takes no other zoom (the
// wheel turns on, a button pressed twice), as the next run is on its way.
let zoomedFrom = null;

// A zoom of size steps of 8 x 5 pixels (zoom.js) about the anchor's edges.
function zoomAbout(anchor, size) {
  if (!pictureUp() || !run.view || zoomedFrom === run || size === wholePicture) return false;
  if (size > wholePicture && beyondPrecision()) {
    zoomOutToPrecision();
    return true;
  }
  return zoomInto(zoomRectangle(anchor, size));
}

// Out of a view deeper than the doubles go (a link's, one typed), whose scan
// coordinates hardly move from pixel to pixel and so name no view around it:
// the view about the same middle, twice as wide and high again and again
// until the doubles tell its pixels apart.
function zoomOutToPrecision() {
  const [minX, maxX, minY, maxY] = run.view;
  const middle = [minX + (maxX - minX) / 2, minY + (maxY - minY) / 2];
  let half = [(maxX - minX) / 2, (maxY - minY) / 2];
  for (let times = 0; times < 64; ++times) {
    half = half.map((value) => value * 2);
    const bounds = [middle[0] - half[0], middle[0] + half[0], middle[1] - half[1], middle[1] + half[1]];
    if (!bounds.every(Number.isFinite)) break;
    if (viewResolves(bounds, run.scanResolves)) {
      zoomedFrom = run;
      typeAtPrompt(boundsLine(bounds));
      return;
    }
  }
  elements.hint.textContent = 'That view lies beyond the numbers the program reads: go back.';
}

// The point of the picture under a pointer, in pixels from its top left.
function positionAt(event) {
  const box = elements.canvas.getBoundingClientRect();
  return {
    column: ((event.clientX - box.left) / box.width) * pictureColumns,
    row: ((event.clientY - box.top) / box.height) * pictureRows,
  };
}

function anchorOf(event) {
  const { column, row } = positionAt(event);
  return anchorAt(column, row);
}

// The pixel of the picture under a pointer, inside the picture.
function pixelAt(event) {
  const box = elements.canvas.getBoundingClientRect();
  const inside = (value, count) => Math.min(count - 1, Math.max(0, Math.floor(value * count)));
  return {
    column: inside((event.clientX - box.left) / box.width, pictureColumns),
    row: inside((event.clientY - box.top) / box.height, pictureRows),
  };
}

// On the picture, a tap or a click is the key that ends the wait; a drag (a
// mouse's or one finger's) draws the rectangle to zoom into, and letting go
// zooms (and the click that follows a mouse's drag is no tap).
// Two fingers pinch: apart to zoom in, together to zoom out, about the
// point between them where they started; letting go zooms.
const dragDistance = 8; // CSS pixels before a press is a drag
const pinchScale = 1.15; // the least a pinch must spread or close to zoom
let drag = null; // { pointer, x, y, from, rectangle }
let dragged = false;
const touching = new Map(); // pointer id -> { x, y }
let pinch = null; // { distance, anchor, scale }
const spread = () => {
  const [a, b] = [...touching.values()];
  return Math.hypot(a.x - b.x, a.y - b.y);
};
elements.canvas.addEventListener('click', () => {
  if (!dragged && pictureUp()) run.keyPressed();
  dragged = false;
});
elements.canvas.addEventListener('pointerdown', (event) => {
  if (event.pointerType === 'touch') touching.set(event.pointerId, { x: event.clientX, y: event.clientY });
  if (!pictureUp()) return;
  if (event.pointerType === 'touch' && touching.size === 2 && pinch === null) {
    // The second finger: the drag of the first becomes a pinch.
    drag = null;
    putRectangleAway();
    const [a, b] = [...touching.values()];
    pinch = { distance: Math.max(spread(), 1), anchor: anchorOf({ clientX: (a.x + b.x) / 2, clientY: (a.y + b.y) / 2 }), scale: 1 };
    elements.canvas.setPointerCapture(event.pointerId);
    return;
  }
  dragged = false;
  if (drag !== null || pinch !== null || (event.pointerType === 'mouse' && event.button !== 0)) return;
  putRectangleAway();
  drag = { pointer: event.pointerId, x: event.clientX, y: event.clientY, from: pixelAt(event), rectangle: null };
  elements.canvas.setPointerCapture(event.pointerId);
});
elements.canvas.addEventListener('pointermove', (event) => {
  if (touching.has(event.pointerId)) touching.set(event.pointerId, { x: event.clientX, y: event.clientY });
  if (pinch !== null) {
    if (touching.size < 2) return;
    pinch.scale = spread() / pinch.distance;
    // Zooming in, the rectangle that will be the view.
    const size = sizeOfScale(pinch.scale);
    showRectangle(pinch.scale >= pinchScale && size < wholePicture ? zoomRectangle(pinch.anchor, size) : null);
    return;
  }
  if (drag?.pointer !== event.pointerId) return;
  if (drag.rectangle === null && Math.hypot(event.clientX - drag.x, event.clientY - drag.y) < dragDistance) return;
  drag.rectangle = rectangleOfDrag(drag.from, pixelAt(event));
  showRectangle(drag.rectangle);
});
function pointerGone(event, cancelled) {
  touching.delete(event.pointerId);
  if (pinch !== null) {
    // The first finger up ends the pinch; the other's is no tap.
    dragged = true;
    if (pinch.ended) {
      if (touching.size === 0) pinch = null;
      return;
    }
    pinch.ended = true;
    showRectangle(null);
    const { scale, anchor } = pinch;
    if (touching.size === 0) pinch = null;
    if (!cancelled && (scale >= pinchScale || scale <= 1 / pinchScale)) zoomAbout(anchor, sizeOfScale(scale));
    return;
  }
  if (drag?.pointer !== event.pointerId) return;
  const { rectangle } = drag;
  drag = null;
  showRectangle(null);
  if (cancelled || rectangle === null || !pictureUp()) return;
  dragged = true;
  zoomInto(rectangle);
}
elements.canvas.addEventListener('pointerup', (event) => pointerGone(event, false));
elements.canvas.addEventListener('pointercancel', (event) => pointerGone(event, true));

// The wheel, and a trackpad's pinch (a wheel with Ctrl to the browser), about
// the pointer: away from the user zooms in by two, towards zooms out by two;
// a gesture's deltas add up until they make a notch.
const wheelNotch = 50; // pixels of the wheel's delta
let wheelTurned = 0;
let wheelRun = null;
elements.canvas.addEventListener(
  'wheel',
  (event) => {
    if (!pictureUp()) return;
    event.preventDefault();
    if (wheelRun !== run) {
      wheelRun = run;
      wheelTurned = 0;
    }
    const unit = event.deltaMode === WheelEvent.DOM_DELTA_LINE ? 40 : event.deltaMode === WheelEvent.DOM_DELTA_PAGE ? 800 : 1;
    wheelTurned += event.deltaY * unit;
    if (Math.abs(wheelTurned) < wheelNotch) return;
    const size = wheelTurned < 0 ? halfPicture : twicePicture;
    wheelTurned = 0;
    zoomAbout(anchorOf(event), size);
  },
  { passive: false },
);

// Zooming by keys: a rectangle the arrows move, + and - size, Enter takes and
// Escape puts away, said in the hint as it goes.
let keysRectangle = null;

function putRectangleAway() {
  keysRectangle = null;
  if (drag === null) showRectangle(null);
}

const shortly = (value) => (Number.isFinite(value) ? String(Number(value.toPrecision(6))) : String(value));

function sayRectangle(first) {
  const { left, top, right, bottom } = keysRectangle;
  const bounds = boundsOfRectangle(keysRectangle, run.view, run.scanCoordinate);
  const place =
    `columns ${left} to ${right}, rows ${top} to ${bottom}: x from ${shortly(bounds[0])} to ${shortly(bounds[1])},` +
    ` y from ${shortly(bounds[2])} to ${shortly(bounds[3])}`;
  elements.hint.textContent = first
    ? `Zoom by keys, ${place}. The arrows move the rectangle (with Shift by ten), + and - size it, Enter zooms in, Escape puts it away.`
    : `${place}.`;
}

function startZoomByKeys() {
  if (!pictureUp() || !run.view) return;
  keysRectangle = middleRectangle();
  elements.canvas.focus({ preventScroll: true });
  showRectangle(keysRectangle);
  sayRectangle(true);
}

// The zoom + and - ask for (a size of zoom.js), or null for another key.
function zoomKey(event) {
  if (['+', '=', 'Add'].includes(event.key) || event.code === 'NumpadAdd') return halfPicture;
  if (['-', '_', 'Subtract'].includes(event.key) || event.code === 'NumpadSubtract') return twicePicture;
  return null;
}

function zoomByKeys(event) {
  const by = event.shiftKey ? 10 : 1;
  const moves = { ArrowLeft: [-by, 0], ArrowRight: [by, 0], ArrowUp: [0, -by], ArrowDown: [0, by] };
  const zoom = zoomKey(event);
  if (moves[event.key]) {
    keysRectangle = movedRectangle(keysRectangle, ...moves[event.key]);
  } else if (zoom !== null) {
    keysRectangle = resizedRectangle(keysRectangle, zoom === halfPicture ? 1 : -1);
  } else if (event.key === 'Enter') {
    const rectangle = keysRectangle;
    putRectangleAway();
    zoomInto(rectangle);
    return;
  } else if (event.key === 'Escape') {
    putRectangleAway();
    showState(run.state);
    return;
  } else {
    return;
  }
  showRectangle(keysRectangle);
  sayRectangle(false);
}
elements.zoomKeys.addEventListener('click', startZoomByKeys);
elements.zoomIn.addEventListener('click', () => zoomAbout(middleAnchor(), halfPicture));
elements.zoomOut.addEventListener('click', () => zoomAbout(middleAnchor(), twicePicture));

// The page's address follows the view of each picture, the view as the
// program read it: a new entry of the history for a new view, the same entry
// for the view of the entry in hand (a link, Back) or the same view again.
function followView() {
  if (!run.view || run.viewFollowed) return;
  run.viewFollowed = true;
  const link = linkOfBounds(run.view);
  const depth = history.state?.depth ?? 0;
  const address = addressWithLink(window.location.href, link);
  document.title = titleOfView(run.view);
  if (run.fromEntry || history.state?.bounds === link) {
    history.replaceState({ bounds: link, depth }, '', address);
  } else {
    history.pushState({ bounds: link, depth: depth + 1 }, '', address);
  }
  elements.back.disabled = (history.state?.depth ?? 0) === 0;
}

// The title of a view's page (and so of its history entry).
function titleOfView(view) {
  const [minX, maxX, minY, maxY] = view.map(shortly);
  return `mandelview: x ${minX} to ${maxX}, y ${minY} to ${maxY}`;
}

// The picture's name for screen readers: its view; and the view's bounds
// beside the picture, each in full (the fewest digits that read back as the
// very double the program drew with), to select and copy.
function labelPicture() {
  if (!run.view) return;
  const [minX, maxX, minY, maxY] = run.view.map(shortly);
  elements.canvas.setAttribute(
    'aria-label',
    `The picture of x from ${minX} to ${maxX} and y from ${minY} to ${maxY}, 320 by 200 pixels in 256 colours`,
  );
  elements.viewBounds.textContent = run.view.map((value) => String(value)).join(' ');
  elements.view.hidden = false;
}

const linkInAddress = () => new URLSearchParams(window.location.search).get('bounds');

// Back, and the browser's own: the view of the entry gone back to typed
// again, or a fresh prompt for an entry without one.
window.addEventListener('popstate', (event) => {
  elements.back.disabled = (event.state?.depth ?? 0) === 0;
  const link = event.state ? event.state.bounds : linkInAddress();
  typeAtPrompt(link === null ? null : lineOfLink(link), { fromEntry: true });
});
elements.back.addEventListener('click', () => {
  // A view still drawing has its entry first, so that Back leaves it.
  if (pictureUp()) followView();
  history.back();
});

// The system's share sheet where the browser has one, with the view's title
// and address; the address copied otherwise.
const canShare = typeof navigator.share === 'function';
if (canShare) elements.copyLink.textContent = 'Share';
elements.copyLink.addEventListener('click', async () => {
  if (canShare) {
    try {
      await navigator.share({ title: document.title, url: window.location.href });
      return;
    } catch (error) {
      // Put away by the user: nothing to say. Refused: the copy instead.
      if (error?.name === 'AbortError') return;
    }
  }
  try {
    await navigator.clipboard.writeText(window.location.href);
    elements.hint.textContent = 'The link to this view is copied.';
  } catch {
    elements.hint.textContent = `Copy this address to share the view: ${window.location.href}`;
  }
});

// A click or tap on the screen's margin gives the screen the focus back,
// which a click there would otherwise take to the page's body.
elements.viewport.addEventListener('mousedown', (event) => {
  if (event.target === elements.viewport || event.target === elements.frame) {
    event.preventDefault();
    focusScreen();
  }
});

function showStatus(status) {
  if (status === null) {
    elements.status.textContent = `the program stopped: ${run.failure}`;
    elements.meaning.textContent = '';
  } else {
    elements.status.textContent = `exit status ${status}`;
    elements.meaning.textContent = `: ${meaningOfStatus(status)}`;
  }
  elements.again.hidden = false;
  elements.drawAgain.hidden = history.state?.bounds == null;
  showHint('ended');
  if (run.pictureShown && run.state === 'ended' && elements.screen.classList.contains('graphics')) {
    // Ended with the picture up (a trap, the interrupt key): the picture stays
    // as it stood, and the text screen shows under it what was written last.
    elements.screen.classList.add('ended-in-graphics');
    textScreen.fit();
    // The report in sight, under the picture, where the screen scrolls.
    elements.viewport.scrollTop = elements.viewport.scrollHeight;
  }
}

// A line typed for the user at the program's prompt: at once while the
// program reads; with the picture up, the key that ends the wait, and the
// line at the next run's prompt; once the program has ended, a new run. A
// line of null asks for a fresh prompt.
function typeAtPrompt(line, { fromEntry = false } = {}) {
  if (run && run.state !== 'ended' && textScreen.accepting) {
    if (line !== null) textScreen.typeLine(line);
    run.fromEntry = fromEntry;
    textScreen.focus();
    return;
  }
  next = { line, fromEntry };
  if (pictureUp()) {
    run.keyPressed();
  } else if (run === null || run.state === 'ended') {
    startProgram();
  }
}

// The one place a run starts.
async function startProgram() {
  elements.status.textContent = '';
  elements.meaning.textContent = '';
  const hadFocus = [elements.again, elements.drawAgain].includes(document.activeElement);
  elements.again.hidden = true;
  elements.drawAgain.hidden = true;
  if (hadFocus) textScreen.focus();
  elements.save.disabled = true;
  let compiled;
  try {
    compiled = await program;
  } catch (error) {
    elements.screen.classList.remove('loading');
    elements.loading.textContent = 'The program could not be loaded.';
    elements.hint.textContent = '';
    elements.status.textContent = `the program could not be loaded: ${error.message}`;
    return;
  }
  run = startRun({
    createProgram: createMandelview,
    program: compiled,
    environment: environmentFromQuery(window.location.search),
    screen,
    onState: showState,
  });
  window.mandelview = { run, textScreen, picture };
  showState(run.state);
  const typed = next;
  next = null;
  run.fromEntry = typed?.fromEntry ?? false;
  typeWhenReading = typed?.line ?? null;
  const status = await run.ended;
  showStatus(status);
  checkForUpdate();
  if (next !== null) {
    startProgram();
  } else {
    // The control that starts the next run has the focus.
    (elements.drawAgain.hidden ? elements.again : elements.drawAgain).focus();
  }
}

elements.save.addEventListener('click', () => {
  saveSnapshot();
  // Back to the picture, so that a key for the wait does not press the button.
  if (pictureUp()) elements.canvas.focus({ preventScroll: true });
});
elements.again.addEventListener('click', () => typeAtPrompt(null));
// The view of the history entry in hand, typed again.
elements.drawAgain.addEventListener('click', () => {
  const link = history.state?.bounds;
  typeAtPrompt(link == null ? null : lineOfLink(link), { fromEntry: true });
});
elements.example.addEventListener('click', () => typeAtPrompt(example));
elements.fullscreen.hidden = !document.fullscreenEnabled;
elements.fullscreen.addEventListener('click', toggleFullScreen);
document.addEventListener('fullscreenchange', () => {
  const on = document.fullscreenElement !== null;
  elements.fullscreen.setAttribute('aria-pressed', String(on));
  elements.fullscreen.textContent = on ? 'Leave full screen' : 'Full screen';
});
// The help opens at its heading, which the dialog would otherwise scroll
// past to its one control, Close, at the end.
elements.openHelp.addEventListener('click', () => {
  elements.help.showModal();
  byId('help-title').focus({ preventScroll: true });
  elements.help.scrollTop = 0;
});

// Installed, or reloaded with no network: the site from the service
// worker's cache (sw.js, beside the page, so that its scope is the page's
// folder wherever the site is served). A new build's worker takes over an
// open tab as well: the files the tab loads after it starts are named by
// their contents, so that it goes on with its own build, and the page says
// that the new one is ready, with a way to reload into it. The worker is
// asked for anew as a run ends, an hour apart at most.
if ('serviceWorker' in navigator) {
  let controlled = navigator.serviceWorker.controller !== null;
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (controlled) byId('new-version-said').hidden = false;
    controlled = true;
  });
  program.finally(() => navigator.serviceWorker.register('sw.js').catch(() => {}));
}
byId('reload').addEventListener('click', () => window.location.reload());
const update_check_ms = 60 * 60 * 1000;
let updateChecked = performance.now();
function checkForUpdate() {
  if (!('serviceWorker' in navigator) || performance.now() - updateChecked < update_check_ms) return;
  updateChecked = performance.now();
  navigator.serviceWorker
    .getRegistration()
    .then((registration) => registration?.update())
    .catch(() => {});
}

// A link's view, typed at the first prompt.
const linked = linkInAddress();
history.replaceState({ bounds: linked, depth: history.state?.depth ?? 0 }, '');
elements.back.disabled = (history.state?.depth ?? 0) === 0;
if (linked !== null) next = { line: lineOfLink(linked), fromEntry: true };
startProgram();
