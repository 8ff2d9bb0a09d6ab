import assert from 'node:assert/strict';
import { test } from 'node:test';

import { boundsLine, boundsOfRectangle, middleRectangle, movedRectangle, rectangleOfDrag, resizedRectangle } from '../../src/zoom.js';

const pixel = (column, row) => ({ column, row });

test('a drag makes a rectangle at the picture\'s shape, from its first pixel, cut to fit', () => {
  const cases = [
    ['no drag at all: 2 x 1', pixel(10, 10), pixel(10, 10), { left: 10, top: 10, right: 11, bottom: 10 }],
    ['16 across: 10 down', pixel(100, 50), pixel(115, 50), { left: 100, top: 50, right: 115, bottom: 59 }],
    ['10 down: 16 across', pixel(100, 50), pixel(101, 59), { left: 100, top: 50, right: 115, bottom: 59 }],
    ['up and to the left', pixel(115, 59), pixel(100, 50), { left: 100, top: 50, right: 115, bottom: 59 }],
    ['from the bottom left corner up to the right', pixel(0, 199), pixel(318, 1), { left: 0, top: 1, right: 318, bottom: 199 }],
    ['the whole picture', pixel(0, 0), pixel(319, 199), { left: 0, top: 0, right: 319, bottom: 199 }],
    ['cut by the right edge', pixel(300, 10), pixel(319, 40), { left: 300, top: 10, right: 319, bottom: 22 }],
    ['cut by the bottom edge', pixel(10, 190), pixel(100, 199), { left: 10, top: 190, right: 25, bottom: 199 }],
  ];
  for (const [what, from, to, expected] of cases) assert.deepEqual(rectangleOfDrag(from, to), expected, what);
});

test('the keys\' rectangle: moved by pixels and sized by 8 x 5 about its middle, inside the picture', () => {
  const middle = middleRectangle();
  assert.deepEqual(middle, { left: 80, top: 50, right: 239, bottom: 149 });
  assert.deepEqual(movedRectangle(middle, 10, -1), { left: 90, top: 49, right: 249, bottom: 148 });
  assert.deepEqual(movedRectangle(middle, 1000, 1000), { left: 160, top: 100, right: 319, bottom: 199 });
  assert.deepEqual(movedRectangle(middle, -1000, -1000), { left: 0, top: 0, right: 159, bottom: 99 });
  assert.deepEqual(resizedRectangle(middle, -1), { left: 84, top: 53, right: 235, bottom: 147 });
  assert.deepEqual(resizedRectangle(middle, 100), { left: 0, top: 0, right: 319, bottom: 199 });
  assert.deepEqual(resizedRectangle(middle, -100), { left: 156, top: 98, right: 163, bottom: 102 });
});

test('a rectangle\'s bounds: the scan\'s coordinates of its edges', () => {
  const asked = [];
  const coordinate = (min, max, axis, index) => {
    asked.push([min, max, axis, index]);
    return asked.length;
  };
  const bounds = boundsOfRectangle({ left: 3, top: 20, right: 18, bottom: 29 }, [-2, 1.5, -1.25, 1.25], coordinate);
  assert.deepEqual(bounds, [1, 2, 3, 4]);
  assert.deepEqual(asked, [
    [-2, 1.5, 0, 3],
    [-2, 1.5, 0, 19],
    [-1.25, 1.25, 1, 170],
    [-1.25, 1.25, 1, 180],
  ]);
});

test('the typed line: 17 significant digits each', () => {
  assert.equal(boundsLine([-1.9999999999999998, 1.4890625000000095, -1.25, 1e-300]), '-1.9999999999999998 1.4890625000000095 -1.2500000000000000 1.0000000000000000e-300');
});
