import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createLineEditor } from '../../src/line-editor.js';

// Types each key in turn and collects what came out.
function typed(...keys) {
  const editor = createLineEditor();
  const total = { echo: '', handed: '', interrupt: false };
  for (const key of keys) {
    const result = editor.type(key);
    total.echo += result.echo;
    total.handed += Buffer.from(result.handed).toString('latin1');
    total.interrupt ||= result.interrupt;
  }
  return total;
}

test('a line is echoed as typed and handed over with CR LF at Enter', () => {
  const keys = [...'-2 1.5 -1.25 1.25', '\r'];
  assert.deepEqual(typed(...keys), {
    echo: '-2 1.5 -1.25 1.25\r\n',
    handed: '-2 1.5 -1.25 1.25\r\n',
    interrupt: false,
  });
});

test('nothing is handed over before Enter', () => {
  assert.equal(typed('1', ' ', '2').handed, '');
});

test('line editing and its edges', () => {
  const cases = [
    ['Backspace takes back the last character', ['1', '2', '\x7f', '3', '\r'], '13\r\n', '12\b \b3\r\n'],
    ['Backspace on an empty line does nothing', ['\x7f', '\b', '7', '\r'], '7\r\n', '7\r\n'],
    ['a tab echoes to the next stop and erases whole', ['1', '\t', '\x7f', '\t', '2', '\r'], '1\t2\r\n', '1       \b \b\b \b\b \b\b \b\b \b\b \b\b \b       2\r\n'],
    ['four lines, four hand-overs', ['1', '\r', '2', '\r', '3', '\r', '4', '\r'], '1\r\n2\r\n3\r\n4\r\n', '1\r\n2\r\n3\r\n4\r\n'],
    ['a pasted block with CR LF, LF and CR line breaks', ['1 2\r\n3\n4\r'], '1 2\r\n3\r\n4\r\n', '1 2\r\n3\r\n4\r\n'],
    ['Ctrl-Z hands over the line so far with the Ctrl-Z', ['1', ' ', '2', '\x1a'], '1 2\x1a', '1 2^Z\r\n'],
    ['arrows and function keys type nothing', ['1', '\x1b[D', '\x1bOP', '\x1b', '2', '\r'], '12\r\n', '12\r\n'],
    ['a character of the code page is its byte', ['é', '\r'], '\x82\r\n', 'é\r\n'],
    ['characters the PC had not are left out', ['€', '😀', '\x01', '5', '\r'], '5\r\n', '5\r\n'],
  ];
  for (const [what, keys, handed, echo] of cases) {
    const result = typed(...keys);
    assert.equal(result.handed, handed, what);
    assert.equal(result.echo, echo, what);
  }
});

test('Ctrl-C drops the line, echoes ^C and interrupts; nothing after it in the same paste counts', () => {
  assert.deepEqual(typed('1', '2', '\x03'), { echo: '12^C\r\n', handed: '', interrupt: true });
  assert.deepEqual(typed('1\x032\r'), { echo: '1^C\r\n', handed: '', interrupt: true });
});

test('a paste of any length: a million characters with tabs and line breaks, in one piece', () => {
  const editor = createLineEditor();
  const block = '1234567\t'.repeat(125_000);
  const first = editor.type(block);
  assert.equal(first.handed.length, 0);
  assert.equal(editor.lineLength(), 1_000_000);
  // Each tab stands at column 7 and echoes as one blank.
  assert.equal(first.echo, '1234567 '.repeat(125_000));
  const second = editor.type('\r');
  assert.equal(second.handed.length, 1_000_002);
  assert.equal(Buffer.from(second.handed.slice(0, 9)).toString('latin1'), '1234567\t1');
  assert.deepEqual(second.handed.slice(-2), [0x0d, 0x0a]);
  assert.equal(editor.lineLength(), 0);

  const lines = editor.type('5\n'.repeat(200_000));
  assert.equal(lines.handed.length, 600_000);
  assert.equal(lines.echo, '5\r\n'.repeat(200_000));
});
