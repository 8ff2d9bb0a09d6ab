import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { dacTo8bit } from '../../src/dac.js';
import { encodeSnapshot, snapshotName } from '../../src/snapshot.js';
import { terminalTheme, textColours } from '../../src/text-colours.js';
import { readIndexedPng } from '../support/png.mjs';

// The standard VGA default palette, 6-bit levels, from the shared fixture.
const defaultDac = Buffer.from(
  readFileSync(new URL('../../../tests/data/vga-default-palette.txt', import.meta.url), 'utf8')
    .split('\n')
    .filter((line) => line.trim() !== '' && !line.startsWith('#'))
    .flatMap((line) => line.trim().split(/\s+/).slice(1).map(Number)),
);

test('the DAC levels as the native displays show them', () => {
  assert.deepEqual([0, 1, 21, 31, 32, 42, 62, 63].map(dacTo8bit), [0, 4, 85, 125, 130, 170, 251, 255]);
});

test('the snapshot is an 8-bit indexed PNG of the indices, its palette the DAC colours', () => {
  assert.equal(defaultDac.length, 768);
  const indices = Uint8Array.from({ length: 320 * 200 }, (_, pixel) => (pixel * 7 + (pixel >> 9)) % 256);
  const png = readIndexedPng(encodeSnapshot(indices, defaultDac));
  assert.deepEqual(png.chunkTypes, ['IHDR', 'PLTE', 'IDAT', 'IEND']);
  assert.deepEqual(
    [png.width, png.height, png.bitDepth, png.colourType, png.compression, png.filter, png.interlace],
    [320, 200, 8, 3, 0, 0, 0],
  );
  assert.ok(png.palette.equals(Buffer.from([...defaultDac].map(dacTo8bit))));
  assert.ok(png.indices.equals(Buffer.from(indices)));
});

test('snapshots are named as the window names them', () => {
  assert.deepEqual([1, 2, 10, 9999].map(snapshotName), [
    'mandelview-0001.png',
    'mandelview-0002.png',
    'mandelview-0010.png',
    'mandelview-9999.png',
  ]);
});

test('the text colours are the first sixteen of the VGA palette, named in ANSI order', () => {
  const fromDac = Array.from({ length: 16 }, (_, index) =>
    `#${[...defaultDac.subarray(3 * index, 3 * index + 3)].map((v) => dacTo8bit(v).toString(16).padStart(2, '0')).join('')}`,
  );
  assert.deepEqual(textColours, fromDac);
  assert.equal(terminalTheme.red, textColours[4]);
  assert.equal(terminalTheme.blue, textColours[1]);
  assert.equal(terminalTheme.yellow, textColours[6]);
  assert.equal(terminalTheme.brightYellow, textColours[14]);
  assert.equal(terminalTheme.foreground, textColours[7]);
});
