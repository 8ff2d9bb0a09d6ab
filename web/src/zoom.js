// Zooming by a rectangle of the picture's pixels: the rectangle a drag (or
// the keys) makes, and the bounds it covers, as the program's scan computed
// the coordinates of those pixels.

export const pictureColumns = 320;
export const pictureRows = 200;
// The rectangle keeps the picture's shape: 16 columns to 10 rows.
const across = 16;
const down = 10;

// The rectangle of pixels { left, top, right, bottom } (inclusive) that a drag
// from one pixel to another makes: from the first pixel towards the second,
// at the picture's shape, as large as the drag's larger side asks, and cut to
// fit the picture (still at its shape).
export function rectangleOfDrag(from, to) {
  const towardsRight = to.column >= from.column;
  const towardsBottom = to.row >= from.row;
  const dragged = {
    columns: Math.abs(to.column - from.column) + 1,
    rows: Math.abs(to.row - from.row) + 1,
  };
  const room = {
    columns: towardsRight ? pictureColumns - from.column : from.column + 1,
    rows: towardsBottom ? pictureRows - from.row : from.row + 1,
  };
  let columns = Math.max(dragged.columns, Math.round((dragged.rows * across) / down));
  columns = Math.min(columns, room.columns, Math.floor((room.rows * across) / down));
  columns = Math.max(columns, 1);
  const rows = Math.min(Math.max(Math.round((columns * down) / across), 1), room.rows);
  const left = towardsRight ? from.column : from.column - columns + 1;
  const top = towardsBottom ? from.row : from.row - rows + 1;
  return { left, top, right: left + columns - 1, bottom: top + rows - 1 };
}

// The rectangle the keys start with: the middle of the picture, half its size.
export function middleRectangle() {
  return { left: 80, top: 50, right: 239, bottom: 149 };
}

// The rectangle moved by whole pixels, kept inside the picture.
export function movedRectangle(rectangle, columns, rows) {
  const width = rectangle.right - rectangle.left;
  const height = rectangle.bottom - rectangle.top;
  const left = Math.min(Math.max(rectangle.left + columns, 0), pictureColumns - 1 - width);
  const top = Math.min(Math.max(rectangle.top + rows, 0), pictureRows - 1 - height);
  return { left, top, right: left + width, bottom: top + height };
}

// The rectangle grown (steps > 0) or shrunk by steps of 8 x 5 pixels about its
// middle, from 8 x 5 to the whole picture, kept inside it.
export function resizedRectangle(rectangle, steps) {
  const size = Math.min(Math.max(Math.round((rectangle.right - rectangle.left + 1) / 8) + steps, 1), pictureColumns / 8);
  const middle = {
    column: (rectangle.left + rectangle.right + 1) / 2,
    row: (rectangle.top + rectangle.bottom + 1) / 2,
  };
  const left = Math.round(middle.column - size * 4);
  const top = Math.round(middle.row - size * 2.5);
  return movedRectangle({ left, top, right: left + size * 8 - 1, bottom: top + size * 5 - 1 }, 0, 0);
}

// The bounds [min x, max x, min y, max y] that rectangle covers in the view
// whose bounds are given: from the left edge of its first column to the left
// edge of the column after its last, from the bottom edge of its lowest row to
// the bottom edge of the row above its top one. coordinate(min, max, axis,
// index) is the program's own (the scan's column index for axis 0, row index
// from the bottom for axis 1; page_exports.cpp).
export function boundsOfRectangle(rectangle, [minX, maxX, minY, maxY], coordinate) {
  return [
    coordinate(minX, maxX, 0, rectangle.left),
    coordinate(minX, maxX, 0, rectangle.right + 1),
    coordinate(minY, maxY, 1, pictureRows - 1 - rectangle.bottom),
    coordinate(minY, maxY, 1, pictureRows - rectangle.top),
  ];
}

// The line the page types for bounds: each with 17 significant digits, so
// that the program reads back the very double meant.
export function boundsLine(bounds) {
  return bounds.map((value) => value.toPrecision(17)).join(' ');
}

// Zooming about a point, as a map does: the wheel, a pinch, the buttons and
// the keys. A zoom's size is counted in steps of 8 x 5 pixels, the picture's
// shape: 40 steps is the picture itself, fewer zoom in to a rectangle inside
// it, more zoom out to a view it lies inside (its pixels beyond the
// picture's, by the scan's rule carried on, page_exports.cpp).
export const wholePicture = 40;
export const halfPicture = 20;
export const twicePicture = 80;
// The most a zoom out takes at once: 16 times as wide.
export const largestZoomOut = 16 * wholePicture;

// The pixels' edges a zoom is about, for a point of the picture given in
// pixels from its top left corner: the even column and row edges nearest it,
// inside the picture. At even edges a zoom in by two and the zoom out by two
// that follows it name the same pixels, so that zooming in and out again
// about one point comes back to the view it started from.
export function anchorAt(column, row) {
  const even = (value, count) => Math.min(count, Math.max(0, 2 * Math.round(value / 2)));
  return { column: even(column, pictureColumns), row: even(row, pictureRows) };
}

export function middleAnchor() {
  return { column: pictureColumns / 2, row: pictureRows / 2 };
}

// The rectangle of pixels { left, top, right, bottom } (inclusive; beyond
// the picture for a zoom out) that a zoom of size steps about the anchor's
// edges makes the next view: the anchor's edges where they were, in the
// same place of the new view.
export function zoomRectangle(anchor, size) {
  const steps = Math.min(Math.max(Math.round(size), 1), largestZoomOut);
  const columns = (steps * pictureColumns) / wholePicture;
  const rows = (steps * pictureRows) / wholePicture;
  const left = anchor.column - Math.round((anchor.column * steps) / wholePicture);
  const top = anchor.row - Math.round((anchor.row * steps) / wholePicture);
  return { left, top, right: left + columns - 1, bottom: top + rows - 1 };
}

// The size of a pinch's zoom for the distance between the fingers growing by
// scale (below 1 for a pinch in, which zooms out).
export function sizeOfScale(scale) {
  return Math.min(Math.max(Math.round(wholePicture / scale), 1), largestZoomOut);
}

// Whether the program can draw bounds as asked: for each axis, the
// program's own answer (resolves(min, max, axis), page_exports.cpp): the
// bounds in order, and as many distinct coordinates as pixels, a step apart.
export function viewResolves([minX, maxX, minY, maxY], resolves) {
  return resolves(minX, maxX, 0) && resolves(minY, maxY, 1);
}
