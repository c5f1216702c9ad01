// One result as the page shows it: its name, time, size and meta texts,
// worked out from its record {path, name, is_dir, size, mod_time}.

// The last path segment; the whole path when that segment is empty. Only
// for a result that came without a name of its own.
export function entryName(path) {
  const p = String(path);
  const cut = Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\'));
  const tail = p.slice(cut + 1);
  return tail === '' ? p : tail;
}

const RFC3339 =
  /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$/;

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
function daysFromCivil(year, month, day) {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

// Milliseconds of the fields of an RFC 3339 time, or NaN when they are out of range.
function timeOfFields(year, month, day, hour, minute, second, ms, sign, oh, om) {
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60) return NaN;
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  if (day > (month === 2 && leap ? 29 : MONTH_DAYS[month - 1])) return NaN;
  if (oh > 23 || om > 59) return NaN;
  const local = ((daysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60000 + second * 1000 + ms;
  return local - sign * (oh * 60 + om) * 60000;
}

// The two digits at i, or -1.
function two(t, i) {
  const a = t.charCodeAt(i) - 48;
  const b = t.charCodeAt(i + 1) - 48;
  return a >= 0 && a <= 9 && b >= 0 && b <= 9 ? a * 10 + b : -1;
}

// Milliseconds since 1970-01-01T00:00:00Z of an RFC 3339 time, digits below
// the millisecond dropped; NaN when the text is absent or cannot be read.
// The form the back end writes is read character by character; others go
// through the full pattern.
export function parseTimestamp(text) {
  if (typeof text !== 'string') return NaN;
  const n = text.length;
  if (n >= 20 && text.charCodeAt(4) === 45 && text.charCodeAt(7) === 45 && text.charCodeAt(10) === 84 &&
      text.charCodeAt(13) === 58 && text.charCodeAt(16) === 58) {
    const c = two(text, 0);
    const y = two(text, 2);
    const mo = two(text, 5);
    const d = two(text, 8);
    const h = two(text, 11);
    const mi = two(text, 14);
    const s = two(text, 17);
    if (c >= 0 && y >= 0 && mo >= 0 && d >= 0 && h >= 0 && mi >= 0 && s >= 0) {
      let i = 19;
      let ms = 0;
      let digits = 0;
      if (text.charCodeAt(i) === 46) {
        i++;
        for (; i < n; i++) {
          const x = text.charCodeAt(i) - 48;
          if (x < 0 || x > 9) break;
          if (digits < 3) ms = ms * 10 + x;
          digits++;
        }
        if (digits === 0) return NaN;
        for (let k = digits; k < 3; k++) ms *= 10;
      }
      const z = text.charCodeAt(i);
      if (z === 90 && i + 1 === n) return timeOfFields(c * 100 + y, mo, d, h, mi, s, ms, 1, 0, 0);
      if ((z === 43 || z === 45) && i + 6 === n && text.charCodeAt(i + 3) === 58) {
        const oh = two(text, i + 1);
        const om = two(text, i + 4);
        if (oh >= 0 && om >= 0) return timeOfFields(c * 100 + y, mo, d, h, mi, s, ms, z === 45 ? -1 : 1, oh, om);
      }
    }
  }
  const m = RFC3339.exec(text);
  if (m === null) return NaN;
  const ms = m[7] === undefined ? 0 : +(m[7] + '00').slice(0, 3);
  const sign = m[9] === '-' ? -1 : 1;
  const oh = m[9] === undefined ? 0 : +m[10];
  const om = m[9] === undefined ? 0 : +m[11];
  return timeOfFields(+m[1], +m[2], +m[3], +m[4], +m[5], +m[6], ms, sign, oh, om);
}

const SIZE_UNITS = ['KB', 'MB', 'GB', 'TB'];

// Size text: bytes below 1024, else one decimal of the largest unit up to TB.
export function formatSize(bytes) {
  const n = Number(bytes);
  if (!(Math.abs(n) >= 1024)) return `${n} B`;
  let value = n / 1024;
  let unit = 0;
  while (Math.abs(value) >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  // toFixed picks the larger neighbour on an exact tie, so a half rounds up.
  return `${value.toFixed(1)} ${SIZE_UNITS[unit]}`;
}

const dateFormat = new Intl.DateTimeFormat(undefined, {
  year: 'numeric',
  month: 'numeric',
  day: 'numeric',
  hour: 'numeric',
  minute: 'numeric',
  second: 'numeric',
});

export function dateText(ts) {
  return Number.isNaN(ts) ? '' : dateFormat.format(ts);
}

// A result record as the list keeps it: whatever the event brought; a value
// that is not an object counts as a record without fields.
function fieldsOf(entry) {
  return entry !== null && typeof entry === 'object' ? entry : {};
}

export function pathOf(entry) {
  const p = fieldsOf(entry).path;
  return p === undefined ? '' : p;
}

// The name as the back end sent it, split from its directory by the
// separator of the platform that found it; else the end of its path.
export function nameOf(entry) {
  const n = fieldsOf(entry).name;
  return typeof n === 'string' && n !== '' ? n : entryName(pathOf(entry));
}

export function timeOf(entry) {
  return parseTimestamp(fieldsOf(entry).mod_time);
}

export function metaText(entry) {
  const e = fieldsOf(entry);
  if (e.is_dir) return '<dir>';
  return `${formatSize(e.size)}  ·  ${dateText(timeOf(e))}`;
}
