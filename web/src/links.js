// Links to a view: ?bounds=MINX,MAXX,MINY,MAXY in the page's address. What a
// link holds is typed at the program's prompt as a user would type it; the
// address the page writes for a view holds its bounds as the program read
// them, each in the fewest digits that read back as the same double.

const number = /^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d*)?\s*$/;

// The line typed for a link's text: four numbers separated by commas, with
// blanks between them; any other text as it stands. Control characters, which
// would be keys (Enter, Ctrl-C, Ctrl-Z), are left out, so a link types one
// line and nothing else.
export function lineOfLink(text) {
  const parts = text.split(',');
  const line = parts.length === 4 && parts.every((part) => number.test(part)) ? parts.map((part) => part.trim()).join(' ') : text;
  return line.replace(/[\u0000-\u001f\u007f]/g, '');
}

// The text of a link to bounds [min x, max x, min y, max y]. The shortest
// decimal that reads back as a double (JavaScript's own conversion) has at
// most 17 significant digits, and the program's reader rounds correctly from
// up to 18, so each bound reads back as itself.
export function linkOfBounds(bounds) {
  return bounds.map((value) => String(value)).join(',');
}

// The page's address with the link given (or none), its other entries (the
// settings) kept.
export function addressWithLink(address, link) {
  const url = new URL(address);
  const query = new URLSearchParams(url.search);
  if (link === null) query.delete('bounds');
  else query.set('bounds', link);
  url.search = query.toString().replace(/%2C/gi, ',');
  return url.href;
}
