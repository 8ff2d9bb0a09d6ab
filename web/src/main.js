// The page: the text screen and the picture in one 4:3 screen, the keys, the
// status line under it, and a run of the program, again on request.
import '@xterm/xterm/css/xterm.css';
import './style.css';

import { classifyKeyPress } from './keys.js';
import { createPicture } from './picture.js';
import { startRun } from './run.js';
import { environmentFromQuery } from './settings.js';
import { encodeSnapshot, snapshotName } from './snapshot.js';
import { createTextScreen } from './text-screen.js';

const elements = {
  screen: document.getElementById('screen'),
  text: document.getElementById('text'),
  canvas: document.getElementById('picture'),
  status: document.getElementById('status'),
  save: document.getElementById('save'),
  again: document.getElementById('again'),
};

// The program, compiled while the page sets itself up, once for every run.
const programUrl = new URL('mandelview.wasm', import.meta.url);
const program = (async () => {
  try {
    return await WebAssembly.compileStreaming(fetch(programUrl));
  } catch (error) {
    // A server that does not name the file application/wasm, which streaming
    // compilation asks for: the whole file first, then its compilation.
    const response = await fetch(programUrl);
    if (!response.ok) throw error;
    return WebAssembly.compile(await response.arrayBuffer());
  }
})();

let run = null;
let snapshotsSaved = 0;

const textScreen = createTextScreen(elements.text, {
  onInput: () => run?.typed(),
  onInterrupt: () => run?.interrupt(),
});
const picture = createPicture(elements.canvas);

const screen = {
  textScreen,
  picture,
  showPicture() {
    elements.screen.classList.add('graphics');
    elements.screen.classList.remove('ended-in-graphics');
    textScreen.blur();
    elements.canvas.focus({ preventScroll: true });
    elements.save.disabled = false;
  },
  showText() {
    elements.screen.classList.remove('graphics', 'ended-in-graphics');
    elements.save.disabled = true;
    textScreen.fit();
    textScreen.focus();
  },
};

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

// The keys: on the text screen the terminal has them (its line input); while
// the picture is up, the key wait does, by the window display's rule. Alt+Enter
// and Ctrl+Break belong to the page throughout, and Ctrl+F5 while there is a
// picture to save.
window.addEventListener(
  'keydown',
  (event) => {
    const meaning = classifyKeyPress(event);
    const picturePresent = !elements.save.disabled;
    const take = () => {
      event.preventDefault();
      event.stopPropagation();
    };
    if (meaning === 'fullscreen') {
      take();
      if (!event.repeat) toggleFullScreen();
      return;
    }
    if (meaning === 'snapshot' && picturePresent) {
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
    const waitingForKey = run && (run.state === 'drawing' || run.state === 'waiting');
    if (!waitingForKey) return;
    if (meaning === 'ignored') return;
    take();
    if (meaning === 'interrupt') {
      run.interrupt();
    } else if (meaning === 'key') {
      run.keyPressed();
    }
  },
  { capture: true },
);

function showStatus(status) {
  elements.status.textContent =
    status === null ? `the program stopped: ${run.failure}` : `exit status ${status}`;
  elements.again.hidden = false;
  if (run.pictureShown && run.state === 'ended' && elements.screen.classList.contains('graphics')) {
    // Ended with the picture up (a trap, the interrupt key): the picture stays
    // as it stood, and the text screen shows under it what was written last.
    elements.screen.classList.add('ended-in-graphics');
    textScreen.fit();
  }
}

async function startProgram() {
  elements.status.textContent = '';
  elements.again.hidden = true;
  elements.save.disabled = true;
  let compiled;
  try {
    compiled = await program;
  } catch (error) {
    elements.status.textContent = `the program could not be loaded: ${error.message}`;
    return;
  }
  run = startRun({
    program: compiled,
    environment: environmentFromQuery(window.location.search),
    screen,
  });
  window.mandelview = { run, textScreen, picture };
  showStatus(await run.ended);
}

elements.save.addEventListener('click', () => {
  saveSnapshot();
  // Back to the picture, so that a key for the wait does not press the button.
  if (run?.state === 'drawing' || run?.state === 'waiting') elements.canvas.focus({ preventScroll: true });
});
elements.again.addEventListener('click', () => startProgram());
startProgram();
