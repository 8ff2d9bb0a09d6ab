// One run of the program in the page: a fresh instance of the compiled
// program, and the host through which its platform (page.js, linked into it)
// reaches the text screen, the picture and the keys. The run ends when the
// program ends; its status, its standard output and error and a few times
// are kept for whoever shows them.
// The compiled program's module: the build names where it is (build.mjs).
import createMandelview from 'mandelview-program';

import { createColumns } from './columns.js';

const SIGINT = 2;

// The page's workers that compute the program's scan ahead of it (where the
// browser has workers), made once the first prompt shows, while the bounds
// are typed, and kept for every run.
const columns = typeof Worker !== 'undefined' ? createColumns() : null;

// screen: { textScreen, picture, showPicture(), showText() }
export function startRun({ program, environment, screen }) {
  const run = {
    // 'starting', then 'reading' from the program's first wait for input,
    // 'drawing' from the switch to the picture, 'waiting' from its first look
    // for a key, 'restored' back on the text screen, and 'ended'.
    state: 'starting',
    status: null,
    stdout: [],
    stderr: [],
    timings: { started: performance.now() },
    pictureShown: false,
    // How many times the picture was shown anew while it was drawn.
    presents: 0,
    keyWaiting: false,
    signals: [],
    ended: null, // a promise of the status
  };
  let waiter = null; // { keys, wake, timer }
  let finish;
  run.ended = new Promise((resolve) => {
    finish = resolve;
  });

  function wakeWaiter(forKey) {
    if (!waiter || (forKey && !waiter.keys)) return;
    const { wake, timer } = waiter;
    waiter = null;
    clearTimeout(timer);
    wake();
  }

  // The page's turn while the program draws: a message to itself, which
  // runs after what the browser has queued (painting, events), without the
  // minimum delay of a nested timer.
  const turns = new MessageChannel();
  let afterTurn = null;
  turns.port1.onmessage = () => {
    const wake = afterTurn;
    afterTurn = null;
    if (wake) wake();
  };

  const host = {
    environment: () => environment,
    write(fd, bytes) {
      (fd === 2 ? run.stderr : run.stdout).push(...bytes);
      const first = run.timings.firstOutput === undefined;
      if (first) run.timings.firstOutput = performance.now();
      screen.textScreen.write(bytes, () => {
        if (run.timings.firstShown === undefined) {
          run.timings.firstShown = performance.now();
          columns?.prepare();
        }
      });
    },
    readInput(max) {
      return screen.textScreen.takeInput(max);
    },
    inputReady() {
      return screen.textScreen.hasInput();
    },
    showPicture(pixels, dac) {
      run.state = 'drawing';
      run.pictureShown = true;
      screen.textScreen.acceptInput(false);
      screen.picture.show(pixels, dac);
      screen.showPicture();
    },
    present(left, top, right, bottom) {
      run.presents += 1;
      screen.picture.present(left, top, right, bottom);
    },
    hidePicture() {
      run.state = 'restored';
      screen.textScreen.clear();
      screen.showText();
    },
    keyWaiting() {
      if (run.state === 'drawing') {
        // The first look for a key comes once the picture is complete.
        run.state = 'waiting';
        run.timings.pictureComplete = performance.now();
      }
      return run.keyWaiting;
    },
    signalPending: () => run.signals.length > 0,
    takeSignal: () => run.signals.shift() ?? 0,
    waitForActivity(keys, deadline, wake) {
      if (run.state === 'starting' && !keys) run.state = 'reading';
      const timer =
        deadline === Infinity
          ? undefined
          : setTimeout(() => wakeWaiter(false), Math.max(0, deadline - performance.now()));
      waiter = { keys, wake, timer };
    },
    yieldToPage(wake) {
      afterTurn = wake;
      turns.port2.postMessage(null);
    },
    // The scan's parts from the page's workers (src/kernel/page_helpers.js).
    columnsStart: (raster, wanted) => columns?.start(raster, wanted) ?? 0,
    columnsTake: (part) => columns.take(part),
    columnsWait(part, wake) {
      // Woken by the part, or like any wait by a signal.
      const wait = { keys: false, wake, timer: undefined };
      waiter = wait;
      columns.whenTaken(part, () => {
        if (waiter === wait) wakeWaiter(false);
      });
    },
    columnsStop: () => columns?.stop(),
  };

  // What the page hands the run.
  run.typed = () => {
    if (run.timings.firstLine === undefined) run.timings.firstLine = performance.now();
    wakeWaiter(false);
  };
  run.keyPressed = () => {
    run.keyWaiting = true;
    wakeWaiter(true);
  };
  run.interrupt = () => {
    run.signals.push(SIGINT);
    wakeWaiter(false);
  };

  function end(status) {
    if (run.state === 'ended') return;
    run.state = 'ended';
    run.status = status;
    run.timings.ended = performance.now();
    waiter = null;
    columns?.stop();
    screen.textScreen.acceptInput(false);
    finish(status);
  }

  screen.textScreen.reset();
  screen.showText();
  // Typing ahead is kept, as a keyboard's buffer kept it.
  screen.textScreen.acceptInput(true);
  createMandelview({
    page: host,
    arguments: [],
    // The program's compiled code, compiled once for every run of the page.
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(program, imports).then(
        (instance) => receive(instance),
        (error) => run.abort(String(error)),
      );
      return {};
    },
    onExit: end,
    onAbort(what) {
      run.abort(String(what));
    },
    // Emscripten's own messages (none while all is well) go to the console.
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  }).catch((error) => run.abort(String(error)));

  run.abort = (why) => {
    run.failure = why;
    end(null);
  };
  return run;
}
