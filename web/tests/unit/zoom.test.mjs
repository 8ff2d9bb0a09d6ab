import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  anchorAt,
  boundsLine,
  boundsOfRectangle,
  middleRectangle,
  movedRectangle,
  rectangleOfDrag,
  resizedRectangle,
  sizeOfScale,
  viewResolves,
  zoomRectangle,
} from '../../src/zoom.js';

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

test('a zoom about a point: the even edges nearest it, and the same place of the new view', () => {
  assert.deepEqual(anchorAt(100.4, 62.4), { column: 100, row: 62 });
  assert.deepEqual(anchorAt(-5, 300), { column: 0, row: 200 });
  const cases = [
    ['in by two about the middle', { column: 160, row: 100 }, 20, { left: 80, top: 50, right: 239, bottom: 149 }],
    ['out by two about the middle', { column: 160, row: 100 }, 80, { left: -160, top: -100, right: 479, bottom: 299 }],
    ['in by two about the top left corner', { column: 0, row: 0 }, 20, { left: 0, top: 0, right: 159, bottom: 99 }],
    ['out by two about the bottom right corner', { column: 320, row: 200 }, 80, { left: -320, top: -200, right: 319, bottom: 199 }],
    ['in by four', { column: 100, row: 62 }, 10, { left: 75, top: 46, right: 154, bottom: 95 }],
    ['the smallest', { column: 100, row: 62 }, 0, { left: 97, top: 60, right: 104, bottom: 64 }],
  ];
  for (const [what, anchor, size, expected] of cases) assert.deepEqual(zoomRectangle(anchor, size), expected, what);
  // In by two and out by two about the same even edges: the pixels of the
  // view before, in the new view's steps.
  for (const anchor of [anchorAt(100, 62), anchorAt(318, 2), anchorAt(0, 200)]) {
    const zoomIn = zoomRectangle(anchor, 20);
    const zoomOut = zoomRectangle(anchor, 80);
    assert.deepEqual([zoomIn.left * 2 + zoomOut.left, zoomIn.top * 2 + zoomOut.top], [0, 0], JSON.stringify(anchor));
  }
});

test('a pinch\'s spread as a zoom, and a view the program resolves on both axes', () => {
  assert.deepEqual([4, 2, 1, 0.5, 0.01, 1000].map(sizeOfScale), [10, 20, 40, 80, 640, 1]);
  const axes = [];
  const resolves = (min, max, axis) => {
    axes.push(axis);
    return max - min > 1;
  };
  assert.equal(viewResolves([0, 2, 0, 2], resolves), true);
  assert.equal(viewResolves([0, 1, 0, 2], resolves), false);
  assert.equal(viewResolves([0, 2, 0, 1], resolves), false);
  assert.deepEqual(axes, [0, 1, 0, 0, 1]);
});
