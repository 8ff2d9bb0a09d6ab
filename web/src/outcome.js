// What an exit status of the program means, in words, for the line under
// the screen.
const meanings = new Map([
  [0, 'the picture was shown and a key ended the wait'],
  [1, 'illegal data: Min X must be less than Max X, and Min Y less than Max Y'],
  [2, 'no graphics mode (Cannot set graphics mode), or a setting the program does not know'],
  [129, 'a floating-point error: invalid operation, from an infinite bound'],
  [132, 'a floating-point error: overflow, from points too far from 0'],
  [130, 'interrupted by Ctrl+C or Ctrl+Break'],
]);

export function meaningOfStatus(status) {
  const meaning = meanings.get(status);
  if (meaning) return meaning;
  if (status > 128 && status < 128 + 65) return `ended by signal ${status - 128}`;
  return 'an exit status the program does not give';
}
