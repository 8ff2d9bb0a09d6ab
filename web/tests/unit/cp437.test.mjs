import assert from 'node:assert/strict';
import { test } from 'node:test';

import { byteOf, glyphs, screenText } from '../../src/cp437.js';

test('every byte has one character, all different but for byte 0, a blank like the space', () => {
  assert.equal(glyphs.length, 256);
  assert.ok(glyphs.every((glyph) => [...glyph].length === 1));
  assert.equal(glyphs[0], ' ');
  assert.equal(new Set(glyphs.slice(1)).size, 255);
});

test('the code page at its landmarks', () => {
  const landmarks = [
    [0x01, '☺'],
    [0x1b, '←'],
    [0x41, 'A'],
    [0x7f, '⌂'],
    [0x80, 'Ç'],
    [0xb0, '░'],
    [0xc9, '╔'],
    [0xdb, '█'],
    [0xe1, 'ß'],
    [0xfe, '■'],
    [0xff, '\u00a0'],
  ];
  for (const [byte, glyph] of landmarks) {
    assert.equal(glyphs[byte], glyph, `byte 0x${byte.toString(16)}`);
  }
});

test('the console acts on a few control bytes and shows the rest as glyphs', () => {
  const cases = [
    // A carriage return before the line feed changes nothing.
    [' Enter: \r\n', ' Enter: \r\r\n'],
    ['mandelview: a line\n', 'mandelview: a line\r\n'],
    ['a\tb\bc\x07', 'a\tb\bc'],
    // An escape sequence is shown, not obeyed: ESC is its glyph.
    ['\x1b[2J\x1b]0;title\x07', '←[2J←]0;title'],
    ['\x00\x9b\xff', ' ¢\u00a0'],
  ];
  for (const [written, shown] of cases) {
    assert.equal(screenText(Buffer.from(written, 'latin1')), shown, JSON.stringify(written));
  }
});

test('typed characters map back to their bytes; control characters and others do not', () => {
  assert.equal(byteOf('1'), 0x31);
  assert.equal(byteOf(' '), 0x20);
  assert.equal(byteOf('é'), 0x82);
  assert.equal(byteOf('½'), 0xab);
  assert.equal(byteOf('☺'), undefined);
  assert.equal(byteOf('€'), undefined);
  assert.equal(byteOf('\x1b'), undefined);
});
