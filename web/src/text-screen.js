// The text screen: 80 x 25 characters in the PC's text colours, an xterm.js
// terminal with its DOM renderer, so that its rows are text that screen
// readers (and tests) read. What the program writes shows as the console
// showed it (cp437.js); what is typed goes through the console's line input
// (line-editor.js) into the bytes standard input hands the program.
import { Terminal } from '@xterm/xterm';

import { screenText } from './cp437.js';
import { createLineEditor } from './line-editor.js';
import { terminalTheme } from './text-colours.js';

export const textColumns = 80;
export const textRows = 25;

export function createTextScreen(element, { onInput, onInterrupt }) {
  const terminal = new Terminal({
    cols: textColumns,
    rows: textRows,
    scrollback: 0,
    theme: terminalTheme,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Consolas, monospace',
    fontSize: 16,
    cursorStyle: 'underline',
    cursorBlink: true,
    customGlyphs: true,
    drawBoldTextInBrightColors: false,
    minimumContrastRatio: 1,
  });
  terminal.open(element);
  const editor = createLineEditor();
  let typed = [];
  let accepting = false;

  terminal.onData((data) => {
    if (!accepting) return;
    const result = editor.type(data);
    if (result.echo !== '') terminal.write(result.echo);
    if (result.handed.length > 0) {
      typed.push(...result.handed);
      onInput();
    }
    if (result.interrupt) onInterrupt();
  });

  // 80 x 25 characters of the terminal's font fill the screen's 4:3 box, as a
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
  }
  new ResizeObserver(fit).observe(element);

  return {
    terminal,
    // Bytes the program wrote; done, if given, once they show.
    write(bytes, done) {
      terminal.write(screenText(bytes), done);
    },
    acceptInput(yes) {
      accepting = yes;
      if (yes) terminal.focus();
    },
    hasInput() {
      return typed.length > 0;
    },
    takeInput(max) {
      const taken = typed.slice(0, max);
      typed = typed.slice(taken.length);
      return Uint8Array.from(taken);
    },
    // The restore: an empty screen with the cursor at the top left.
    clear() {
      terminal.write('\x1b[H\x1b[2J');
    },
    reset() {
      terminal.reset();
      typed = [];
    },
    focus() {
      terminal.focus();
    },
    blur() {
      terminal.blur();
    },
    fit,
  };
}
