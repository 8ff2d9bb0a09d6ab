// One run of the program in the page: a fresh instance of the compiled
// program, and the host through which its platform (page.js, linked into it)
// reaches the text screen, the picture and the keys. The run ends when the
// program ends; its status, its standard output and error and a few times
// are kept for whoever shows them.
import { createColumns } from './columns.js';

const SIGINT = 2;

// The page's workers that compute the program's scan ahead of it (where the
// browser has workers), made once the first prompt shows, while the bounds
// are typed, and kept for every run.
const columns = typeof Worker !== 'undefined' ? createColumns() : null;

// The program's code that its first scan runs most, run once a page while
// the first prompt waits, so that the browser has compiled it optimised by
// the time the bounds come (mandelview_page_warm_up).
let warmedUp = false;
function warmUp(instance) {
  if (warmedUp || !instance?._mandelview_page_warm_up) return;
  warmedUp = true;
  instance._mandelview_page_warm_up();
}

// createProgram: the compiled program's module (its generated script's
// createMandelview); program: its compiled code, a WebAssembly.Module.
// screen: { textScreen, picture, showPicture(), showText() }; onState, if
// given, hears each new state.
//
// What a run holds goes when it ends: its timer, its message channel and
// the program's instance (its memory and the screen in it), so that runs
// after runs leave nothing behind.
export function startRun({ createProgram, program, environment, screen, onState = () => {} }) {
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
    // The bytes the program has read, and the bounds it read from them, as
    // the program itself reads them, once the picture is up.
    input: [],
    view: null,
    ended: null, // a promise of the status
  };
  let instance = null; // the running program's module, for its exports
  let waiter = null; // { keys, wake, timer }
  let finish;
  function setState(state) {
    if (run.state === state) return;
    run.state = state;
    onState(state);
  }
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
      const stream = fd === 2 ? run.stderr : run.stdout;
      for (const byte of bytes) stream.push(byte);
      const first = run.timings.firstOutput === undefined;
      if (first) run.timings.firstOutput = performance.now();
      screen.textScreen.write(bytes, () => {
        if (run.timings.firstShown === undefined) {
          run.timings.firstShown = performance.now();
          columns?.prepare();
          warmUp(instance);
        }
      });
    },
    readInput(max) {
      const bytes = screen.textScreen.takeInput(max);
      for (const byte of bytes) run.input.push(byte);
      return bytes;
    },
    inputReady() {
      return screen.textScreen.hasInput();
    },
    showPicture(pixels, dac) {
      run.view = readBounds(run.input);
      pictureToShow = { pixels, dac };
      queueMicrotask(showPictureNow);
    },
    present(left, top, right, bottom) {
      showPictureNow();
      run.presents += 1;
      screen.picture.present(left, top, right, bottom);
    },
    hidePicture() {
      showPictureNow();
      setState('restored');
      screen.textScreen.clear();
      screen.showText();
    },
    keyWaiting() {
      showPictureNow();
      if (run.state === 'drawing') {
        // The first look for a key comes once the picture is complete.
        run.timings.pictureComplete = performance.now();
        setState('waiting');
      }
      return run.keyWaiting;
    },
    signalPending: () => run.signals.length > 0,
    takeSignal: () => run.signals.shift() ?? 0,
    waitForActivity(keys, deadline, wake) {
      if (run.state === 'starting' && !keys) setState('reading');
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
    columnsStart: (raster, wanted, first) => columns?.start(raster, wanted, first) ?? 0,
    columnsNextOwn: (part) => columns.nextOwn(part),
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

  // The switch to the picture, on the page: done once the program next waits
  // (or sooner, when it asks for something that needs it), since the browser
  // shows nothing before then anyway; meanwhile the program starts its scan,
  // the page's workers first of all, instead of waiting for the page's
  // layout of the picture.
  let pictureToShow = null; // { pixels, dac }
  function showPictureNow() {
    if (!pictureToShow) return;
    const { pixels, dac } = pictureToShow;
    pictureToShow = null;
    setState('drawing');
    run.pictureShown = true;
    screen.textScreen.acceptInput(false);
    screen.picture.show(pixels, dac);
    screen.showPicture();
  }

  // The program's own reading of bytes as its bounds: [min x, max x, min y,
  // max y], or null where the program's memory has no room for them.
  function readBounds(bytes) {
    if (!instance) return null;
    const text = instance._mandelview_page_allocate(bytes.length + 1);
    const bounds = instance._mandelview_page_allocate(4 * 8);
    try {
      if (text === 0 || bounds === 0) return null;
      instance.HEAPU8.set(bytes, text);
      instance._mandelview_read_bounds(text, bytes.length, bounds);
      return Array.from(instance.HEAPF64.subarray(bounds / 8, bounds / 8 + 4));
    } finally {
      instance._mandelview_page_release(text);
      instance._mandelview_page_release(bounds);
    }
  }

  // The coordinate the program's scan gives a column (axis 0) or a row from
  // the bottom (axis 1) of the view from min to max; null once it has ended.
  run.scanCoordinate = (min, max, axis, index) =>
    instance ? instance._mandelview_scan_coordinate(min, max, axis, index) : null;

  // Whether the program draws the view from min to max along an axis with
  // as many distinct coordinates as pixels, a step apart (its own answer,
  // mandelview_scan_resolves); null once it has ended.
  run.scanResolves = (min, max, axis) => (instance ? instance._mandelview_scan_resolves(min, max, axis) === 1 : null);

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
    showPictureNow();
    run.status = status;
    run.timings.ended = performance.now();
    if (waiter) clearTimeout(waiter.timer);
    waiter = null;
    columns?.stop();
    afterTurn = null;
    turns.port1.onmessage = null;
    turns.port1.close();
    turns.port2.close();
    instance = null;
    screen.textScreen.acceptInput(false);
    setState('ended');
    finish(status);
  }

  screen.textScreen.reset();
  screen.showText();
  // Typing ahead is kept, as a keyboard's buffer kept it.
  screen.textScreen.acceptInput(true);
  // The program's module: the object handed to it, which its exports and
  // memory views join as it is instantiated, before it starts.
  instance = {
    page: host,
    arguments: [],
    // The program's compiled code, compiled once for every run of the page.
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(program, imports).then(
        (compiled) => receive(compiled),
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
  };
  createProgram(instance).catch((error) => run.abort(String(error)));

  run.abort = (why) => {
    run.failure = why;
    end(null);
  };
  return run;
}
