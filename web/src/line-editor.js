// The console's line input, as the page's text screen gives it: typed
// characters echo and collect in a line, Backspace takes the last one back,
// and Enter hands the line to the program as the console did, ending in
// carriage return and line feed (text mode reads the pair as one line feed).
// Ctrl-Z hands the line so far with the Ctrl-Z that ends the input; Ctrl-C
// drops the line and interrupts the program. Keys that type nothing (arrows,
// function keys) are left out. A paste is typed character by character, of
// any length: nothing here grows the call stack or spreads a line into
// arguments.

import { byteOf, glyphs } from './cp437.js';

const tab_stop = 8;

export function createLineEditor() {
  // The bytes of the line, each with the width its echo took, and the
  // column its echo has reached.
  let line = [];
  let column = 0;
  let lastWasCarriageReturn = false;

  function hand(ending, echo, result) {
    for (const entry of line) result.handed.push(entry.byte);
    for (const byte of ending) result.handed.push(byte);
    result.echo += echo;
    line = [];
    column = 0;
  }

  function typeCharacter(character, result) {
    const wasCarriageReturn = lastWasCarriageReturn;
    lastWasCarriageReturn = character === '\r';
    switch (character) {
      case '\r':
        hand([0x0d, 0x0a], '\r\n', result);
        return;
      case '\n':
        // A pasted line break arrives as CR LF or LF alone: one Enter.
        if (!wasCarriageReturn) hand([0x0d, 0x0a], '\r\n', result);
        return;
      case '\x7f':
      case '\b': {
        const erased = line.pop();
        if (erased) {
          column -= erased.width;
          result.echo += '\b \b'.repeat(erased.width);
        }
        return;
      }
      case '\x03':
        line = [];
        column = 0;
        result.echo += '^C\r\n';
        result.interrupt = true;
        return;
      case '\x1a':
        hand([0x1a], '^Z\r\n', result);
        return;
      case '\t': {
        const width = tab_stop - (column % tab_stop);
        line.push({ byte: 0x09, width });
        column += width;
        result.echo += ' '.repeat(width);
        return;
      }
      default: {
        const byte = byteOf(character);
        if (byte === undefined) return;
        line.push({ byte, width: 1 });
        column += 1;
        result.echo += glyphs[byte];
      }
    }
  }

  return {
    // What the terminal reported typed (one key, or a paste): the echo for
    // the screen, the bytes handed to the program, and whether Ctrl-C came.
    type(data) {
      const result = { echo: '', handed: [], interrupt: false };
      // An escape sequence is a key that types nothing, and a lone Escape
      // does nothing either.
      if (data.startsWith('\x1b')) return result;
      for (const character of data) {
        typeCharacter(character, result);
        if (result.interrupt) break;
      }
      return result;
    },
    // The line so far dropped, as a new run of the program starts.
    clear() {
      line = [];
      column = 0;
      lastWasCarriageReturn = false;
    },
    // How many characters the line holds so far.
    lineLength() {
      return line.length;
    },
  };
}
