// The page: the text screen and the picture in one screen, the keys, a tap
// on the picture, the hints and the status under it, the controls, and a run
// of the program, again on request. Every run starts in startProgram.
import '@xterm/xterm/css/xterm.css';
import './style.css';

// The compiled program's module: the build names where it is (build.mjs).
import createMandelview from 'mandelview-program';

import { classifyKeyPress } from './keys.js';
import { meaningOfStatus } from './outcome.js';
import { createPicture } from './picture.js';
import { startRun } from './run.js';
import { environmentFromQuery } from './settings.js';
import { encodeSnapshot, snapshotName } from './snapshot.js';
import { createTextScreen } from './text-screen.js';

const example = '-2 1.5 -1.25 1.25';

const byId = (id) => document.getElementById(id);
const elements = {
  screen: byId('screen'),
  viewport: byId('viewport'),
  frame: byId('frame'),
  text: byId('text'),
  transcript: byId('transcript'),
  canvas: byId('picture'),
  loading: byId('loading'),
  hint: byId('hint'),
  status: byId('status'),
  meaning: byId('meaning'),
  again: byId('again'),
  example: byId('example'),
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
  if (copy) await (await caches.open(loadedCache)).put(response.url, copy).catch(() => {});
  return compiled;
}
const program = compileProgram();

let run = null;
let snapshotsSaved = 0;
// A line the page types at the next run's prompt, once the run in hand ends.
let nextLine = null;

const textScreen = createTextScreen(elements.text, {
  transcript: elements.transcript,
  scroller: elements.viewport,
  label: 'The text screen: type the four numbers here, then Enter. Escape then Tab leaves it.',
  onInput: () => run?.typed(),
  onInterrupt: () => run?.interrupt(),
});
const picture = createPicture(elements.canvas);

const hints = {
  starting: 'Type the four numbers and press Enter. Escape then Tab leaves the text screen.',
  reading: 'Type the four numbers and press Enter. Escape then Tab leaves the text screen.',
  drawing: 'Drawing the picture. A key or a tap on it ends the wait once it is complete.',
  waiting: 'The picture is complete: press a key or tap the picture to go on.',
  restored: 'The picture is put away.',
  ended: 'The program has ended: Run again starts it anew.',
  endedAfterPicture: 'The picture is put away, and the program has ended: Run again starts it anew.',
  endedWithPicture: 'The program has ended with the picture up: Run again starts it anew.',
};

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
    elements.screen.classList.add('graphics');
    elements.screen.classList.remove('ended-in-graphics');
    textScreen.blur();
    elements.canvas.focus({ preventScroll: true });
    elements.save.disabled = false;
    // All of the picture in sight, where the page scrolls (a short screen).
    elements.viewport.scrollIntoView({ block: 'nearest' });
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
  if (state === 'reading' || state === 'ended') elements.screen.classList.remove('loading');
  let hint = hints[state] ?? '';
  if (state === 'ended' && run.pictureShown) {
    hint = elements.screen.classList.contains('graphics') ? hints.endedWithPicture : hints.endedAfterPicture;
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
    if (!pictureUp() || meaning === 'ignored' || onControl(event.target)) return;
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

// A tap or a click on the picture is the key that ends the wait.
elements.canvas.addEventListener('click', () => {
  if (pictureUp()) run.keyPressed();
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
  if (run.pictureShown && run.state === 'ended' && elements.screen.classList.contains('graphics')) {
    // Ended with the picture up (a trap, the interrupt key): the picture stays
    // as it stood, and the text screen shows under it what was written last.
    elements.screen.classList.add('ended-in-graphics');
    textScreen.fit();
  }
}

// A line typed for the user at the program's prompt: at once while the
// program reads; with the picture up, the key that ends the wait, and the
// line at the next run's prompt; once the program has ended, a new run.
function typeAtPrompt(line) {
  if (run && run.state !== 'ended' && textScreen.accepting) {
    textScreen.typeLine(line);
    textScreen.focus();
    return;
  }
  nextLine = line;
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
  elements.again.hidden = true;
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
  const line = nextLine;
  nextLine = null;
  if (line !== null) textScreen.typeLine(line);
  const status = await run.ended;
  showStatus(status);
  if (nextLine !== null) startProgram();
}

elements.save.addEventListener('click', () => {
  saveSnapshot();
  // Back to the picture, so that a key for the wait does not press the button.
  if (pictureUp()) elements.canvas.focus({ preventScroll: true });
});
elements.again.addEventListener('click', () => startProgram());
elements.example.addEventListener('click', () => typeAtPrompt(example));
elements.fullscreen.hidden = !document.fullscreenEnabled;
elements.fullscreen.addEventListener('click', toggleFullScreen);
document.addEventListener('fullscreenchange', () => {
  const on = document.fullscreenElement !== null;
  elements.fullscreen.setAttribute('aria-pressed', String(on));
  elements.fullscreen.textContent = on ? 'Leave full screen' : 'Full screen';
});
elements.openHelp.addEventListener('click', () => elements.help.showModal());

// Installed, or reloaded with no network: the site from the service
// worker's cache (sw.js, beside the page, so that its scope is the page's
// folder wherever the site is served).
if ('serviceWorker' in navigator) {
  program.finally(() => navigator.serviceWorker.register('sw.js').catch(() => {}));
}

startProgram();
