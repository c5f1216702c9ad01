// Rebuilds the page into a temporary folder and compares it, byte for byte,
// with the committed frontend/dist. Exits 1 when they differ.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { frontendDir, distDir } from './harness.mjs';

function listFiles(dir) {
  const out = [];
  const walk = (d) => {
    for (const name of readdirSync(d).sort()) {
      const p = join(d, name);
      if (statSync(p).isDirectory()) walk(p);
      else out.push(relative(dir, p));
    }
  };
  walk(dir);
  return out;
}

const out = mkdtempSync(join(tmpdir(), 'dirhound-dist-'));
try {
  execFileSync(join(frontendDir, 'node_modules/.bin/vite'), ['build', '--outDir', out, '--emptyOutDir', '--logLevel', 'error'], {
    cwd: frontendDir,
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  const fresh = listFiles(out);
  const committed = listFiles(distDir);
  const problems = [];
  for (const f of new Set([...fresh, ...committed])) {
    if (!fresh.includes(f)) problems.push(`only in frontend/dist: ${f}`);
    else if (!committed.includes(f)) problems.push(`missing from frontend/dist: ${f}`);
    else if (!readFileSync(join(out, f)).equals(readFileSync(join(distDir, f)))) problems.push(`differs: ${f}`);
  }
  if (problems.length) {
    console.error('frontend/dist is not what the sources build (run `npm run build` in frontend and commit dist):');
    for (const p of problems) console.error(`  ${p}`);
    process.exit(1);
  }
  console.log(`frontend/dist is reproducible (${committed.length} files)`);
} finally {
  rmSync(out, { recursive: true, force: true });
}
