// Stable sorting of result entries by name, size or date.

// Names compare without regard to case or accents, digit runs by their value.
export function createCollator() {
  return new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });
}

// compareEntries for a sort key.
export function comparatorFor(sortKey, collator) {
  switch (sortKey) {
    case 'name':
      return (a, b) => collator.compare(a.name, b.name);
    case 'size':
      return (a, b) => a.size - b.size;
    case 'date':
      return (a, b) => (Number.isNaN(a.ts) ? 0 : a.ts) - (Number.isNaN(b.ts) ? 0 : b.ts);
    default:
      return () => 0;
  }
}

// A sorted copy of entries, ascending; equal entries keep their order.
export function stableSort(entries, sortKey, collator) {
  return entries.slice().sort(comparatorFor(sortKey, collator));
}
