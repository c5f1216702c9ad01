// Copying text for the user. The back end puts it on the system clipboard
// (GTK's on Linux, the Win32 clipboard on Windows): that works in every
// shell, with no permission or user-activation rule of the web view in the
// way. Without a back end (the page in a plain browser) the page's own
// clipboard API is the fallback.
import { failureText } from './bridge.js';

// copyText(text) -> a promise that settles once the text is on the clipboard.
export function clipboardCopier(backEnd) {
  return async (text) => {
    try {
      await backEnd(text);
    } catch (err) {
      const clip = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
      if (!clip || typeof clip.writeText !== 'function') throw err;
      try {
        await clip.writeText(text);
      } catch {
        throw new Error(`copy: ${failureText(err)}`);
      }
    }
  };
}
