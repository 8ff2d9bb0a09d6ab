// The text screen's sixteen colours, in the order of the PC's attributes (blue before
// red): the first sixteen of the VGA palette, each 6-bit level v shown as
// round(v * 255 / 63). The terminal names them in ANSI order (red first).
export const textColours = [
  '#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
  '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff',
];
const ansiNames = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
const pcOfAnsi = [0, 4, 2, 6, 1, 5, 3, 7];
export const terminalTheme = {
  foreground: textColours[7],
  background: textColours[0],
  cursor: textColours[7],
  cursorAccent: textColours[0],
  selectionBackground: textColours[8],
};
ansiNames.forEach((name, ansi) => {
  terminalTheme[name] = textColours[pcOfAnsi[ansi]];
  terminalTheme[`bright${name[0].toUpperCase()}${name.slice(1)}`] = textColours[pcOfAnsi[ansi] + 8];
});
