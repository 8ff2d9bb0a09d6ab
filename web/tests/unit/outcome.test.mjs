import assert from 'node:assert/strict';
import { test } from 'node:test';

import { meaningOfStatus } from '../../src/outcome.js';

test('each exit status the program gives, in words', () => {
  const cases = [
    [0, 'the picture was shown and a key ended the wait'],
    [1, 'illegal data: Min X must be less than Max X, and Min Y less than Max Y'],
    [2, 'no graphics mode (Cannot set graphics mode), or a setting the program does not know'],
    [129, 'a floating-point error: invalid operation, from an infinite bound'],
    [130, 'interrupted by Ctrl+C or Ctrl+Break'],
    [132, 'a floating-point error: overflow, from points too far from 0'],
    [143, 'ended by signal 15'],
    [3, 'an exit status the program does not give'],
    [255, 'an exit status the program does not give'],
  ];
  for (const [status, meaning] of cases) assert.equal(meaningOfStatus(status), meaning, String(status));
});
