// The characters of the PC's text screen (code page 437), byte by byte, and
// the way the console shows what a program writes: the control characters it
// acts on (backspace, tab, line feed, carriage return; the bell is not heard)
// and every other byte as its glyph, so no byte a program writes, nor any
// text a page address carries into it, is taken as a terminal command.

// Bytes 0x00 to 0x1F and 0x7F to 0xFF; 0x20 to 0x7E are ASCII.
const low = ' ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼';
const high =
  '⌂ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»' +
  '░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
  'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

export const glyphs = Array.from({ length: 256 }, (_, byte) => {
  if (byte < 0x20) return [...low][byte];
  if (byte < 0x7f) return String.fromCharCode(byte);
  return [...high][byte - 0x7f];
});

const byteOfCharacter = new Map(glyphs.map((glyph, byte) => [glyph, byte]));
// Byte 0 shows as a blank, and a typed space is a space.
byteOfCharacter.set(' ', 0x20);

// The byte a typed character stands for, or undefined when the PC had none.
export function byteOf(character) {
  const byte = byteOfCharacter.get(character);
  return byte !== undefined && byte >= 0x20 ? byte : undefined;
}

const actedOn = new Map([
  [0x07, ''],
  [0x08, '\b'],
  [0x09, '\t'],
  // The page's terminal starts each new line at its left edge, as a tty that
  // adds the carriage return does: a platform line ends in a line feed alone.
  [0x0a, '\r\n'],
  [0x0d, '\r'],
]);

// What the terminal is given to show bytes as the console shows them.
export function screenText(bytes) {
  let text = '';
  for (const byte of bytes) {
    text += actedOn.get(byte) ?? glyphs[byte];
  }
  return text;
}
