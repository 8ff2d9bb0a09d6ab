// A page has no environment: the program's comes from the page's query
// string, one entry for each name, as ?NO87=text&MANDELVIEW_ADAPTER=ega sets
// them. A name given twice keeps its first value, as getenv() finds the first
// entry; a name without "=" is set to the empty text; a name that no
// environment could hold (empty, or with "=" or NUL in it) is left out, and
// so is a value with NUL. The page's own entry, bounds (a view to type at the
// prompt, links.js), is not the program's.
export function environmentFromQuery(search) {
  const entries = new Map();
  for (const [name, value] of new URLSearchParams(search)) {
    if (name === '' || name === 'bounds' || /[=\0]/.test(name) || value.includes('\0') || entries.has(name)) continue;
    entries.set(name, value);
  }
  return [...entries];
}
