// Which key presses on the page mean what while the picture is up, by the
// window display's rule: the keys a PC keyboard put into its buffer end the
// key wait; a few others belong to the page. Keys are told by where they are
// (KeyboardEvent.code), as the window tells them by scancode.

// The keys of a 101/102-key PC keyboard (with the extra keys of Japanese and
// Korean layouts) that its BIOS turned into buffered characters. Not among
// them: the modifiers, the locks, Print Screen and Pause, which the BIOS acted
// on itself, the Windows and menu keys, and keys a PC keyboard lacked (F13 on,
// media and volume keys).
const bufferedCodes = new Set([
  'Enter', 'Escape', 'Backspace', 'Tab', 'Space',
  'Minus', 'Equal', 'BracketLeft', 'BracketRight', 'Backslash', 'Semicolon', 'Quote',
  'Backquote', 'Comma', 'Period', 'Slash',
  'Insert', 'Home', 'PageUp', 'Delete', 'End', 'PageDown',
  'ArrowRight', 'ArrowLeft', 'ArrowDown', 'ArrowUp',
  'NumpadDivide', 'NumpadMultiply', 'NumpadSubtract', 'NumpadAdd', 'NumpadEnter',
  'NumpadDecimal',
  'IntlBackslash', 'IntlRo', 'IntlYen', 'KanaMode', 'Convert', 'NonConvert', 'Lang1', 'Lang2',
]);

function bufferedByAPcKeyboard(event) {
  const { code } = event;
  if (bufferedCodes.has(code)) return true;
  if (/^Key[A-Z]$/.test(code) || /^Digit[0-9]$/.test(code) || /^Numpad[0-9]$/.test(code)) {
    return true;
  }
  const functionKey = /^F([0-9]+)$/.exec(code);
  if (functionKey) return Number(functionKey[1]) >= 1 && Number(functionKey[1]) <= 12;
  // A key the browser could not place counts when it types a character.
  if (code === '' || code === 'Unidentified') return [...(event.key ?? '')].length === 1;
  return false;
}

// 'key' ends the wait; 'interrupt' is Ctrl+C or Ctrl+Break; 'snapshot' is
// Ctrl+F5, which saves the screen while the wait goes on; 'fullscreen' is
// Alt+Enter; 'zoom' is Alt+Z, the page's zoom by keys; 'ignored' is
// everything else.
export function classifyKeyPress(event) {
  const ctrl = event.ctrlKey;
  const alt = event.altKey;
  if (alt && (event.code === 'Enter' || event.code === 'NumpadEnter')) return 'fullscreen';
  if (alt && !ctrl && !event.metaKey && event.code === 'KeyZ') return 'zoom';
  if (ctrl && !alt) {
    // C by the layout's letter, as the BIOS read Ctrl+C; Break where the key is.
    const key = event.key ?? '';
    if (key.toLowerCase() === 'c' || event.code === 'Pause' || key === 'Pause' || key === 'Cancel') {
      return 'interrupt';
    }
    if (event.code === 'F5') return 'snapshot';
  }
  // With the Windows or Command key held, a key is the browser's or the system's.
  if (event.metaKey) return 'ignored';
  return bufferedByAPcKeyboard(event) ? 'key' : 'ignored';
}
