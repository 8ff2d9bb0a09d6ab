import assert from 'node:assert/strict';
import { test } from 'node:test';

import { classifyKeyPress } from '../../src/keys.js';

function press(code, key, modifiers = {}) {
  return { code, key, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...modifiers };
}

test('key presses by the window display rule', () => {
  const ctrl = { ctrlKey: true };
  const alt = { altKey: true };
  const cases = [
    [press('KeyA', 'a'), 'key'],
    [press('KeyQ', 'a'), 'key'], // AZERTY: where the key is
    [press('Digit7', '7'), 'key'],
    [press('Space', ' '), 'key'],
    [press('Enter', 'Enter'), 'key'],
    [press('Escape', 'Escape'), 'key'],
    [press('F1', 'F1'), 'key'],
    [press('F12', 'F12'), 'key'],
    [press('F5', 'F5'), 'key'],
    [press('ArrowUp', 'ArrowUp'), 'key'],
    [press('Numpad5', '5'), 'key'],
    [press('NumpadEnter', 'Enter'), 'key'],
    [press('IntlBackslash', '<'), 'key'],
    [press('KeyA', 'A', { shiftKey: true }), 'key'],
    [press('KeyX', 'x', ctrl), 'key'],
    [press('KeyA', 'a', alt), 'key'],
    [press('ShiftLeft', 'Shift', { shiftKey: true }), 'ignored'],
    [press('ControlRight', 'Control', ctrl), 'ignored'],
    [press('AltLeft', 'Alt', alt), 'ignored'],
    [press('AltRight', 'AltGraph'), 'ignored'],
    [press('MetaLeft', 'Meta', { metaKey: true }), 'ignored'],
    [press('KeyR', 'r', { metaKey: true }), 'ignored'],
    [press('CapsLock', 'CapsLock'), 'ignored'],
    [press('NumLock', 'NumLock'), 'ignored'],
    [press('ScrollLock', 'ScrollLock'), 'ignored'],
    [press('PrintScreen', 'PrintScreen'), 'ignored'],
    [press('Pause', 'Pause'), 'ignored'],
    [press('ContextMenu', 'ContextMenu'), 'ignored'],
    [press('F13', 'F13'), 'ignored'],
    [press('AudioVolumeUp', 'AudioVolumeUp'), 'ignored'],
    [press('', 'ü'), 'key'],
    [press('Unidentified', 'Unidentified'), 'ignored'],
    [press('KeyC', 'c', ctrl), 'interrupt'],
    [press('KeyI', 'c', ctrl), 'interrupt'], // Dvorak: by the letter
    [press('Pause', 'Cancel', ctrl), 'interrupt'],
    [press('Pause', 'Pause', ctrl), 'interrupt'],
    [press('KeyC', 'c', { ctrlKey: true, altKey: true }), 'key'],
    [press('F5', 'F5', ctrl), 'snapshot'],
    [press('Enter', 'Enter', alt), 'fullscreen'],
    [press('NumpadEnter', 'Enter', { altKey: true, ctrlKey: true }), 'fullscreen'],
    [press('KeyZ', 'z', alt), 'zoom'],
    [press('KeyZ', 'z'), 'key'],
    [press('KeyZ', 'z', { altKey: true, ctrlKey: true }), 'key'],
  ];
  for (const [event, meaning] of cases) {
    assert.equal(classifyKeyPress(event), meaning, JSON.stringify(event));
  }
});
