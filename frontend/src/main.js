// Page start-up: looks up the elements, builds the result list and the search panel.
import * as api from './api.js';
import { on } from './bridge.js';
import { clipboardCopier } from './clipboard.js';
import { createController } from './controller.js';
import { createResultList } from './list.js';

const byId = (id) => document.getElementById(id);

const els = {
  root: byId('root'),
  browse: byId('browse'),
  name: byId('name'),
  go: byId('go'),
  stop: byId('stop'),
  ext: byId('ext'),
  glob: byId('glob'),
  regex: byId('regex'),
  type: byId('type'),
  max: byId('max'),
  exclude: byId('exclude'),
  size: byId('size'),
  skipHidden: byId('skip-hidden'),
  follow: byId('follow'),
  status: byId('status'),
  count: byId('count'),
  results: byId('results'),
  sortKey: byId('sort-key'),
  sortDir: byId('sort-dir'),
  footer: byId('app-footer'),
};

const list = createResultList({
  listEl: els.results,
  sortKeyEl: els.sortKey,
  sortDirEl: els.sortDir,
  reveal: api.RevealInExplorer,
  copy: clipboardCopier(api.CopyToClipboard),
});

createController({ els, list, api, events: { on } });
