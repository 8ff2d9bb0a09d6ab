// The page's side of the kernel's helpers in the web edition (page_helpers.cpp):
// an Emscripten JavaScript library, linked into the program, that talks to
// the host the page hands over (Module.page, see display/web/page.js):
//   columnsStart(raster, wanted, first) -> number of workers (0: none), for
//                                the parts from first on
//   columnsNextOwn(part) -> the program's own part next after part in the
//                           page's deal, or -1
//   columnsTake(part) -> Int16Array of its counts | null (nobody has it:
//                        the program's own) | undefined (being computed)
//   columnsWait(part, wake)      calls wake() once, when part has come, a
//                                signal has, or the page had its turn
//   columnsStop()
// The wait puts the program aside (Asyncify) and gives the page its turn; on
// the way back the signals the page sent are delivered, as at every wait.
// The WebAssembly unit tests link the kernel without the page (page.js, with
// its Page and Asyncify): there columnsStart finds no host and answers that
// there are no workers, and nothing else here is ever called.

mergeInto(LibraryManager.library, {
  mandelview_columns_start__sig: 'iddddiiiii',
  mandelview_columns_start: function(xBefore, dx, minY, dy, columns, rows, limit, wanted, first) {
    var host = Module['page'];
    if (!host || !host.columnsStart) {
      return 0;
    }
    return host.columnsStart(
        { xBefore: xBefore, dx: dx, minY: minY, dy: dy, columns: columns, rows: rows,
          limit: limit },
        wanted, first);
  },

  mandelview_columns_next_own__sig: 'ii',
  mandelview_columns_next_own: function(part) {
    return Module['page'].columnsNextOwn(part);
  },

  mandelview_columns_take__sig: 'iii',
  mandelview_columns_take: function(part, counts) {
    var got = Module['page'].columnsTake(part);
    if (got === null) {
      return 0;
    }
    if (got === undefined) {
      return 2;
    }
    HEAP16.set(got, counts >> 1);
    return 1;
  },

  mandelview_columns_wait__sig: 'vi',
  mandelview_columns_wait: function(part) {
    if (Asyncify.state === Asyncify.State.Rewinding) {
      Page.finishWait();
      Page.deliverSignals();
      return;
    }
    Asyncify.handleSleep(function(wakeUp) {
      Page.host().columnsWait(part, Page.wakeUpFrom(wakeUp));
    });
  },

  mandelview_columns_stop__sig: 'v',
  mandelview_columns_stop: function() {
    Module['page'].columnsStop();
  },
});
