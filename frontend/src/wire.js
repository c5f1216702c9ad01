// Event data as it travels, turned into the payload records the page's
// handlers receive. Only "search-results" travels in a form of its own: each
// directory part once, and five values a result (directory index, name,
// 1 for a directory, size, modification time) instead of an object with
// whole paths, so a batch carries well under half the text.

// {id, dirs, entries} -> {id, results: [{path, is_dir, size, mod_time}, ...]}
export function resultsRecord(data) {
  if (data === null || typeof data !== 'object' || !Array.isArray(data.entries)) return data;
  const dirs = Array.isArray(data.dirs) ? data.dirs : [];
  const e = data.entries;
  const results = new Array(Math.floor(e.length / 5));
  for (let i = 0, k = 0; k + 5 <= e.length; i++, k += 5) {
    const dir = dirs[e[k]];
    results[i] = {
      path: dir === undefined ? e[k + 1] : dir + e[k + 1],
      is_dir: e[k + 2] === 1,
      size: e[k + 3],
      mod_time: e[k + 4],
    };
  }
  return { id: data.id, results };
}

const records = { 'search-results': resultsRecord };

// The data that handlers of `name` receive.
export function eventData(name, data) {
  const toRecord = records[name];
  return toRecord === undefined ? data : toRecord(data);
}
