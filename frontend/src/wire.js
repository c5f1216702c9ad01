// Event data as it travels, turned into the payload records the page's
// handlers receive. Only "search-results" travels in a form of its own: each
// directory part once, and five values a result (directory index, name,
// 1 for a directory, size, modification time) instead of an object with
// whole paths, so a batch carries well under half the text.
//
// Its record {id, results} makes the list of result records only when
// "results" is first read; the result list takes the columns themselves
// (resultColumns) and makes records only for the rows it draws.

const COLUMNS = Symbol('columns');

function recordsOf(columns) {
  const dirs = Array.isArray(columns.dirs) ? columns.dirs : [];
  const e = columns.entries;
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
  return results;
}

// {id, dirs, entries} -> {id, results: [{path, is_dir, size, mod_time}, ...]}
export function resultsRecord(data) {
  if (data === null || typeof data !== 'object' || !Array.isArray(data.entries)) return data;
  const record = { id: data.id };
  let results = null;
  Object.defineProperty(record, 'results', {
    enumerable: true,
    get() {
      if (results === null) results = recordsOf(data);
      return results;
    },
  });
  Object.defineProperty(record, COLUMNS, { value: data });
  return record;
}

// The results of a "search-results" record for the list: the columns they
// travelled in when there are any, else the list of records; and how many.
export function resultColumns(record) {
  const columns = record[COLUMNS];
  if (columns !== undefined) return { batch: columns, count: Math.floor(columns.entries.length / 5) };
  const list = Array.isArray(record.results) ? record.results : [];
  return { batch: list, count: list.length };
}

const records = { 'search-results': resultsRecord };

// The data that handlers of `name` receive.
export function eventData(name, data) {
  const toRecord = records[name];
  return toRecord === undefined ? data : toRecord(data);
}
