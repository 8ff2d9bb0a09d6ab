// The page the web edition runs in, as the program's platform sees it: an
// Emscripten JavaScript library, linked into the program. The page itself
// (web/src/) hands over `Module.page`, the host, when it starts the program;
// everything here talks to the host only.
//
// The program stays what it is natively, a straight road that reads, draws and
// waits. Where it waits, these imports give the browser its turn through
// Asyncify: the program's stack is put aside, the page runs, and the program
// goes on from the same point when what it waits for has come:
//   - standard input: the text screen is a character device on descriptors 0,
//     1 and 2, and poll() waits for as long as it is asked to (Emscripten's own
//     answers at once, whatever the timeout), so the console's wait for a
//     line and the keyboard's look at standard input work unchanged;
//   - the key wait and the drawing: the display's own waits (backend.cpp).
// A signal the page sends (its interrupt key) is delivered where the program
// waits, as a system delivers one on the way back from a system call.
//
// The host:
//   environment() -> [[name, value], ...]
//   write(fd, bytes)                   standard output (1) or error (2)
//   readInput(max) -> Uint8Array       bytes handed over by the text screen,
//                                      at most max; empty when there are none
//   inputReady() -> bool
//   showPicture(pixels, dac)           the switch to mode 13h: views of the
//                                      screen's 64,000 indices and 768 DAC bytes
//   present(left, top, right, bottom)  those pixels have changed (inclusive)
//   hidePicture()                      the restore to the text screen
//   keyWaiting() -> bool               a key for the key wait was pressed
//   signalPending() -> bool, takeSignal() -> number (0: none)
//   waitForActivity(keys, deadline, wake)
//                                      calls wake() once, from an event of its
//                                      own: input ready, a signal, a key when
//                                      keys is true, or performance.now()
//                                      reaching deadline (Infinity: never)
//   yieldToPage(wake)                  calls wake() once the page has had its turn

mergeInto(LibraryManager.library, {
  $Page__deps: ['$FS', '$Asyncify', '$ENV'],
  $Page__postset: 'addOnPreRun(function() { Page.setEnvironment(); });\n' +
                  'addOnPreMain(function() { Page.attachStandardStreams(); });',
  $Page: {
    host: function() {
      return Module['page'];
    },

    // The environment the page gives (its query string), before the C
    // library takes its copy. Emscripten's own entries (USER, PATH, HOME, ...)
    // go: the program's environment is the page's alone.
    setEnvironment: function() {
      ['USER', 'LOGNAME', 'PATH', 'PWD', 'HOME', 'LANG', '_'].forEach(function(name) {
        ENV[name] = undefined;
      });
      Page.host().environment().forEach(function(entry) {
        ENV[entry[0]] = entry[1];
      });
    },

    // The standard streams as character devices of the page's text screen.
    // Not a tty: the console flushes every print to a character device, and
    // the single-key mode, which needs a tty, has nothing to do.
    attachStandardStreams: function() {
      var major = 70;
      var streams = [
        { fd: 0, name: 'stdin', flags: {{{ cDefine('O_RDONLY') }}} },
        { fd: 1, name: 'stdout', flags: {{{ cDefine('O_WRONLY') }}} },
        { fd: 2, name: 'stderr', flags: {{{ cDefine('O_WRONLY') }}} },
      ];
      streams.forEach(function(stream) {
        var device = FS.makedev(major, stream.fd);
        FS.registerDevice(device, Page.deviceOperations(stream.fd));
        var path = '/dev/page-' + stream.name;
        FS.mkdev(path, device);
        FS.close(FS.getStream(stream.fd));
        var opened = FS.open(path, stream.flags);
        if (opened.fd !== stream.fd) {
          throw new Error('the page could not open ' + path + ' as descriptor ' + stream.fd);
        }
      });
    },

    deviceOperations: function(fd) {
      return {
        open: function(stream) {
          stream.seekable = false;
        },
        close: function() {},
        read: function(stream, buffer, offset, length) {
          if (fd !== 0) {
            throw new FS.ErrnoError({{{ cDefine('EBADF') }}});
          }
          var bytes = Page.host().readInput(length);
          if (bytes.length === 0) {
            // Nothing typed yet: poll() is where the program waits for it.
            throw new FS.ErrnoError({{{ cDefine('EAGAIN') }}});
          }
          buffer.set(bytes, offset);
          return bytes.length;
        },
        write: function(stream, buffer, offset, length) {
          if (fd === 0) {
            throw new FS.ErrnoError({{{ cDefine('EBADF') }}});
          }
          // A copy: the page may keep it after the program's memory is gone.
          var bytes = new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length).slice();
          Page.host().write(fd, bytes);
          return length;
        },
        poll: function() {
          if (fd !== 0) {
            return {{{ cDefine('POLLOUT') }}};
          }
          return Page.host().inputReady() ? {{{ cDefine('POLLIN') }}} : 0;
        },
      };
    },

    // The wake-up the host calls. The program runs on inside it until its
    // next wait or its end; the end is an ExitStatus thrown out of it, which
    // has been reported to the page already (Module.onExit).
    wakeUpFrom: function(wakeUp) {
      return function() {
        try {
          wakeUp();
        } catch (e) {
          if (!(e instanceof ExitStatus)) {
            throw e;
          }
        }
      };
    },

    // Finishes the return into the program after a wait (Asyncify's rewind).
    finishWait: function() {
      Asyncify.handleSleep(function() {});
    },

    // Delivers the signals the page has sent; true when there was one.
    deliverSignals: function() {
      var delivered = false;
      for (var sig = Page.host().takeSignal(); sig !== 0; sig = Page.host().takeSignal()) {
        _mandelview_page_signal(sig);
        delivered = true;
      }
      return delivered;
    },

    pollDeadline: 0,
  },

  // Emscripten's own poll(), which answers at once: which descriptors are
  // ready, as its file system finds them. Taken over under this name before
  // the one below takes its place.
  $readyDescriptors: LibraryManager.library.__syscall_poll,
  $readyDescriptors__deps: LibraryManager.library.__syscall_poll__deps,

  // poll() that waits: until a descriptor is ready, a signal comes or the
  // timeout (milliseconds, negative for none) has passed. Each wait returns
  // into this import from the start (Asyncify), so a wait that ends early
  // without an answer waits again until the same deadline.
  __syscall_poll__deps: ['$Page', '$Asyncify', '$readyDescriptors'],
  __syscall_poll__sig: 'iiii',
  __syscall_poll: function(fds, nfds, timeout) {
    if (Asyncify.state === Asyncify.State.Rewinding) {
      Page.finishWait();
      if (Page.deliverSignals()) {
        return -{{{ cDefine('EINTR') }}};
      }
    } else {
      Page.pollDeadline = timeout < 0 ? Infinity : performance.now() + timeout;
    }
    var ready = readyDescriptors(fds, nfds, 0);
    if (ready > 0 || timeout === 0 || performance.now() >= Page.pollDeadline) {
      return ready;
    }
    Asyncify.handleSleep(function(wakeUp) {
      Page.host().waitForActivity(false, Page.pollDeadline, Page.wakeUpFrom(wakeUp));
    });
    return 0; // not seen: the program is being put aside
  },

  // One step of the key wait: returns when a key waits, standard input is
  // ready, a signal has come or timeout_ms has passed.
  mandelview_page_wait_for_key__deps: ['$Page', '$Asyncify'],
  mandelview_page_wait_for_key__sig: 'vi',
  mandelview_page_wait_for_key: function(timeout_ms) {
    if (Asyncify.state === Asyncify.State.Rewinding) {
      Page.finishWait();
      return;
    }
    var host = Page.host();
    if (host.keyWaiting() || host.inputReady() || host.signalPending()) {
      return;
    }
    var deadline = performance.now() + timeout_ms;
    Asyncify.handleSleep(function(wakeUp) {
      host.waitForActivity(true, deadline, Page.wakeUpFrom(wakeUp));
    });
  },

  // The page's turn while the picture is drawn: it shows what has changed
  // and handles its events, then the drawing goes on.
  mandelview_page_yield__deps: ['$Page', '$Asyncify'],
  mandelview_page_yield__sig: 'v',
  mandelview_page_yield: function() {
    if (Asyncify.state === Asyncify.State.Rewinding) {
      Page.finishWait();
      return;
    }
    Asyncify.handleSleep(function(wakeUp) {
      Page.host().yieldToPage(Page.wakeUpFrom(wakeUp));
    });
  },

  mandelview_page_show_picture__deps: ['$Page'],
  mandelview_page_show_picture__sig: 'vii',
  mandelview_page_show_picture: function(pixels, dac) {
    Page.host().showPicture(HEAPU8.subarray(pixels, pixels + 320 * 200),
                            HEAPU8.subarray(dac, dac + 256 * 3));
  },

  mandelview_page_present__deps: ['$Page'],
  mandelview_page_present__sig: 'viiii',
  mandelview_page_present: function(left, top, right, bottom) {
    Page.host().present(left, top, right, bottom);
  },

  mandelview_page_hide_picture__deps: ['$Page'],
  mandelview_page_hide_picture__sig: 'v',
  mandelview_page_hide_picture: function() {
    Page.host().hidePicture();
  },

  mandelview_page_key_waiting__deps: ['$Page'],
  mandelview_page_key_waiting__sig: 'i',
  mandelview_page_key_waiting: function() {
    return Page.host().keyWaiting() ? 1 : 0;
  },

  mandelview_page_deliver_signals__deps: ['$Page'],
  mandelview_page_deliver_signals__sig: 'v',
  mandelview_page_deliver_signals: function() {
    Page.deliverSignals();
  },
});
