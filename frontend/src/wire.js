// "search-results" as it travels, the form src/desktop/events.cpp writes:
// {id, dirs, entries}, each directory part once in "dirs" and five values a
// result in "entries" (the index of its directory part, its name, 1 for a
// directory, its size, its modification time). Handlers receive it as it
// came; this is the page's one reading of it, and the tests' one writing.
// A result's name is the name as sent: the back end splits each path by its
// own platform's separator, so the page never looks for one.

export const FIELDS = 5;

// How many results a payload carries.
export function resultCount(data) {
  const e = data !== null && typeof data === 'object' ? data.entries : null;
  return Array.isArray(e) ? Math.floor(e.length / FIELDS) : 0;
}

// The record {path, name, is_dir, size, mod_time} of the result whose five
// values start at entries[k].
export function recordAt(dirs, entries, k) {
  const dir = dirs[entries[k]];
  const name = entries[k + 1] === undefined || entries[k + 1] === null ? '' : String(entries[k + 1]);
  return {
    path: dir === undefined ? name : dir + name,
    name,
    is_dir: entries[k + 2] === 1,
    size: entries[k + 3],
    mod_time: entries[k + 4],
  };
}

// Every result of a payload as records, in order.
export function resultRecords(data) {
  const dirs = Array.isArray(data.dirs) ? data.dirs : [];
  const out = [];
  for (let i = 0, n = resultCount(data); i < n; i++) out.push(recordAt(dirs, data.entries, i * FIELDS));
  return out;
}

// The payload of search `id` for records {dir, name, is_dir, size, mod_time}.
export function encodeResults(id, records) {
  const dirs = [];
  const entries = [];
  for (const r of records) {
    let d = dirs.indexOf(r.dir);
    if (d < 0) d = dirs.push(r.dir) - 1;
    entries.push(d, r.name, r.is_dir ? 1 : 0, r.size, r.mod_time);
  }
  return { id, dirs, entries };
}
