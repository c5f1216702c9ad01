// Wrappers for the back end's operations.
import { call } from './bridge.js';

// What About answers; a field the answer lacks reads as empty text.
export class AboutInfo {
  constructor(name = '', version = '', copyright = '', url = '') {
    this.name = name;
    this.version = version;
    this.copyright = copyright;
    this.url = url;
  }

  static from(value) {
    const v = value !== null && typeof value === 'object' ? value : {};
    const text = (x) => (x === undefined || x === null ? '' : String(x));
    return new AboutInfo(text(v.name), text(v.version), text(v.copyright), text(v.url));
  }
}

// Start(request) -> the search identifier.
export function Start(request) {
  return call('Start', request);
}

export function Cancel(id) {
  return call('Cancel', id);
}

export function IsRunning(id) {
  return call('IsRunning', id);
}

// About() -> AboutInfo
export async function About() {
  return AboutInfo.from(await call('About'));
}

export function Version() {
  return call('Version');
}

export function RevealInExplorer(path) {
  return call('RevealInExplorer', path);
}

// PickRoot(current) -> the chosen folder; fails when the user cancels.
export function PickRoot(current) {
  return call('PickRoot', current);
}

// Puts text on the system clipboard (the shell's own operation).
export function CopyToClipboard(text) {
  return call('CopyToClipboard', text);
}

// Opens a web address in the system's default browser (the shell's own operation).
export function OpenURL(url) {
  return call('OpenURL', url);
}
