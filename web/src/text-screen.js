// The text screen: 80 x 25 characters in the PC's text colours, an xterm.js
// terminal with its DOM renderer. What the program writes shows as the
// console showed it (cp437.js); what is typed, by the keyboard, a paste, a
// phone's soft keyboard or the page itself, goes through the console's line
// input (line-editor.js) into the bytes standard input hands the program.
//
// For screen readers, each line as it is completed on the screen (a prompt,
// a typed line, an echo, an error line, a trap report) is copied into a log
// beside the terminal, whose rows xterm.js hides from them. (xterm.js's own
// screen reader mode is left off: it drops what a soft keyboard types.)
//
// The keys the page leaves to the browser: Tab while the program is not
// reading, and the Tab after an Escape while it is (the way out of the text
// screen, as code editors have it; it stays open, back on the screen, until
// something else is typed); Ctrl+V, so that the browser pastes.
import { Terminal } from '@xterm/xterm';

import { screenText } from './cp437.js';
import { createLineEditor } from './line-editor.js';
import { terminalTheme } from './text-colours.js';

export const textColumns = 80;
export const textRows = 25;

// The bytes typed and not yet read, in the order they came, taken from the
// front by reads of any size.
function createByteQueue() {
  let chunks = [];
  let offset = 0; // into chunks[0]
  let length = 0;
  return {
    push(bytes) {
      if (bytes.length === 0) return;
      chunks.push(Uint8Array.from(bytes));
      length += bytes.length;
    },
    get length() {
      return length;
    },
    take(max) {
      const taken = new Uint8Array(Math.min(max, length));
      let filled = 0;
      while (filled < taken.length) {
        const chunk = chunks[0];
        const part = chunk.subarray(offset, offset + taken.length - filled);
        taken.set(part, filled);
        filled += part.length;
        offset += part.length;
        if (offset === chunk.length) {
          chunks.shift();
          offset = 0;
        }
      }
      length -= taken.length;
      return taken;
    },
    clear() {
      chunks = [];
      offset = 0;
      length = 0;
    },
  };
}

// The lines the screen's rows hold, rows a line wrapped onto joined, up to
// the cursor's and the last that holds anything: what a narrow page shows
// as wrapped lines beside the 80 columns.
function screenLines(buffer) {
  const lines = [];
  let cursorLine = 0;
  for (let row = buffer.baseY; row < buffer.baseY + textRows; ++row) {
    const line = buffer.getLine(row);
    if (!line) break;
    const text = line.translateToString(false);
    if (line.isWrapped && lines.length > 0) lines[lines.length - 1] += text;
    else lines.push(text);
    if (row === buffer.baseY + buffer.cursorY) cursorLine = lines.length - 1;
  }
  let end = lines.length;
  while (end > cursorLine + 1 && lines[end - 1].trim() === '') end -= 1;
  // Blanks at the end kept on the cursor's line, where typing goes on.
  return lines.slice(0, end).map((line, index) => (index === cursorLine ? line.slice(0, Math.max(line.trimEnd().length, buffer.cursorX)) : line.trimEnd()));
}

// element: where the terminal goes; transcript: the log for screen readers;
// scroller: the box that scrolls when the screen is larger than the page
// (a phone), kept on the cursor; dialogue, if given: where the screen's
// lines are shown again as wrapped lines while it is displayed (a phone
// upright), so that each reads whole at a readable size.
export function createTextScreen(element, { transcript, scroller, dialogue, label, onInput, onInterrupt }) {
  const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)');
  const terminal = new Terminal({
    cols: textColumns,
    rows: textRows,
    scrollback: 0,
    theme: terminalTheme,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Consolas, monospace',
    fontSize: 16,
    cursorStyle: 'underline',
    cursorBlink: !reducedMotion.matches,
    customGlyphs: true,
    drawBoldTextInBrightColors: false,
    minimumContrastRatio: 1,
  });
  reducedMotion.addEventListener('change', () => {
    terminal.options.cursorBlink = !reducedMotion.matches;
  });
  terminal.open(element);
  terminal.textarea.setAttribute('aria-label', label);

  const editor = createLineEditor();
  const typed = createByteQueue();
  let accepting = false;
  let escapeBefore = false;

  function type(data) {
    if (!accepting) return;
    const result = editor.type(data);
    if (result.echo !== '') terminal.write(result.echo);
    if (result.handed.length > 0) {
      typed.push(result.handed);
      onInput();
    }
    if (result.interrupt) onInterrupt();
  }
  terminal.onData(type);
  // Back on the screen by a click or a tap, Tab is a separator again.
  element.addEventListener('pointerdown', () => {
    escapeBefore = false;
  });

  terminal.attachCustomKeyEventHandler((event) => {
    if (event.type === 'keydown' && !['Shift', 'Control', 'Alt', 'Meta'].includes(event.key)) {
      // The way out stays open once taken, until something else is typed:
      // back on the screen by Shift+Tab, Tab alone leaves it again.
      const afterEscape = escapeBefore;
      escapeBefore = event.key === 'Escape' || (afterEscape && event.key === 'Tab');
      if (event.key === 'Tab' && (afterEscape || !accepting)) return false;
    } else if (event.key === 'Tab' && (escapeBefore || !accepting)) {
      return false;
    }
    const paste = event.key.toLowerCase() === 'v' && event.ctrlKey && !event.shiftKey && !event.altKey && !event.metaKey;
    return !paste;
  });

  // Each line completed on the screen, wrapped rows joined, into the log.
  terminal.onLineFeed(() => {
    const buffer = terminal.buffer.active;
    let row = buffer.baseY + buffer.cursorY - 1;
    if (row < 0) return;
    let text = buffer.getLine(row)?.translateToString(true) ?? '';
    while (row > 0 && buffer.getLine(row)?.isWrapped) {
      row -= 1;
      text = (buffer.getLine(row)?.translateToString(false) ?? '') + text;
    }
    // A blank line says nothing.
    if (text.trim() === '') return;
    const entry = document.createElement('p');
    entry.textContent = text;
    transcript.append(entry);
    // The log holds no more than the screen does.
    while (transcript.childElementCount > textRows) transcript.firstElementChild.remove();
  });

  // 80 x 25 characters of the terminal's font fill the screen's box, as a
  // VGA monitor stretched its 720 x 400 text mode.
  function fit() {
    const box = element.getBoundingClientRect();
    const inner = element.querySelector('.xterm-screen');
    if (!inner || box.width === 0) return;
    inner.style.transform = '';
    const natural = inner.getBoundingClientRect();
    if (natural.width === 0 || natural.height === 0) return;
    inner.style.transformOrigin = '0 0';
    inner.style.transform = `scale(${box.width / natural.width}, ${box.height / natural.height})`;
    followCursor();
  }
  new ResizeObserver(fit).observe(element);
  document.fonts?.ready.then(fit);

  // Where the screen is larger than its box, the part with the cursor shows;
  // and while it has the focus, the page keeps the cursor in sight, above a
  // phone's soft keyboard too.
  function followCursor() {
    const box = element.getBoundingClientRect();
    if (box.width === 0) return;
    const buffer = terminal.buffer.active;
    const cell = { width: box.width / textColumns, height: box.height / textRows };
    const cursor = { left: box.left + buffer.cursorX * cell.width, top: box.top + buffer.cursorY * cell.height };
    if (scroller) {
      const view = scroller.getBoundingClientRect();
      const margin = 2 * cell.width;
      let across = 0;
      if (cursor.left + cell.width + margin > view.right) across = cursor.left + cell.width + margin - view.right;
      else if (cursor.left - margin < view.left) across = cursor.left - margin - view.left;
      let down = 0;
      if (cursor.top + cell.height > view.bottom) down = cursor.top + cell.height - view.bottom;
      else if (cursor.top < view.top) down = cursor.top - view.top;
      const before = { left: scroller.scrollLeft, top: scroller.scrollTop };
      scroller.scrollBy(across, down);
      cursor.left -= scroller.scrollLeft - before.left;
      cursor.top -= scroller.scrollTop - before.top;
    }
    if (document.activeElement !== terminal.textarea) return;
    const seen = window.visualViewport ?? { offsetTop: 0, height: window.innerHeight };
    if (cursor.top + 2 * cell.height > seen.offsetTop + seen.height) {
      window.scrollBy(0, cursor.top + 2 * cell.height - (seen.offsetTop + seen.height));
    } else if (cursor.top - cell.height < seen.offsetTop) {
      window.scrollBy(0, cursor.top - cell.height - seen.offsetTop);
    }
  }
  // The cursor moves with every write: it is followed once a frame at most,
  // where the frame lays the page out anyway, rather than in a layout of its
  // own at each move (one of them on the way from Enter to the program).
  let followingSoon = false;
  function followCursorSoon() {
    if (followingSoon) return;
    followingSoon = true;
    requestAnimationFrame(() => {
      followingSoon = false;
      followCursor();
    });
  }
  // The screen's lines again, once a frame at most, where they are shown.
  let showingSoon = false;
  function showDialogue() {
    showingSoon = false;
    if (!dialogue || getComputedStyle(dialogue).display === 'none') return;
    const lines = screenLines(terminal.buffer.active);
    const shown = dialogue.children;
    for (let index = 0; index < lines.length; ++index) {
      let entry = shown[index];
      if (!entry) {
        entry = document.createElement('div');
        dialogue.append(entry);
      }
      // A blank line keeps its height.
      const text = lines[index] === '' ? '\u00a0' : lines[index];
      if (entry.textContent !== text) entry.textContent = text;
    }
    while (dialogue.childElementCount > lines.length) dialogue.lastElementChild.remove();
  }
  function showDialogueSoon() {
    if (!dialogue || showingSoon) return;
    showingSoon = true;
    requestAnimationFrame(showDialogue);
  }
  terminal.onWriteParsed(showDialogueSoon);
  if (dialogue) new ResizeObserver(showDialogueSoon).observe(dialogue);

  window.visualViewport?.addEventListener('resize', followCursor);
  terminal.textarea.addEventListener('focus', followCursor);
  terminal.onCursorMove(followCursorSoon);

  return {
    terminal,
    // Bytes the program wrote; done, if given, once they show.
    write(bytes, done) {
      terminal.write(screenText(bytes), done);
    },
    acceptInput(yes) {
      accepting = yes;
      escapeBefore = false;
      if (yes) terminal.focus();
    },
    get accepting() {
      return accepting;
    },
    // A line the page types for the user, in place of what the line holds so
    // far: as if Backspace took that back and the line was typed, then Enter.
    typeLine(text) {
      type(`${'\x7f'.repeat(editor.lineLength())}${text}\r`);
    },
    hasInput() {
      return typed.length > 0;
    },
    takeInput(max) {
      return typed.take(max);
    },
    // The restore: an empty screen with the cursor at the top left.
    clear() {
      terminal.write('\x1b[H\x1b[2J', () => transcript.replaceChildren());
    },
    reset() {
      terminal.reset();
      typed.clear();
      editor.clear();
      transcript.replaceChildren();
      if (scroller) scroller.scrollTo(0, 0);
    },
    // The page's own focus (a click on the margin, a run's start) is no
    // way back by keys: Tab is a separator again.
    focus() {
      escapeBefore = false;
      terminal.focus();
    },
    blur() {
      terminal.blur();
    },
    fit,
  };
}
