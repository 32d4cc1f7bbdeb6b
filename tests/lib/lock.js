// Machine-wide locks between test runs (two checkouts, two engineers): a `flock` child
// process holds the lock for as long as we keep its input open, so a run that dies releases
// it with its last breath.
import { spawn } from 'node:child_process';

/** The lock file that guards a TCP port for the runs on this machine. */
export function portLockFile(port) {
  return `/tmp/velmora-port-${port}.lock`;
}

/**
 * Takes the lock, waiting up to `timeoutMs` for another run to release it.
 * Resolves with { release() }.
 */
export function holdLock(file, { timeoutMs = 30 * 60_000, what = file } = {}) {
  const seconds = String(Math.max(1, Math.ceil(timeoutMs / 1000)));
  const child = spawn('flock', ['-w', seconds, file, 'sh', '-c', 'echo locked; exec cat'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let said = '';
    const release = () => {
      child.stdin.end();
      child.kill('SIGTERM');
    };
    child.once('error', reject);
    child.stdout.on('data', (d) => {
      said += d.toString();
      if (!said.includes('locked')) return;
      // Held: from now on the holder is no reason for node to stay alive (while waiting, it is).
      child.unref();
      child.stdout.unref?.();
      child.stdin.unref?.();
      resolve({ release });
    });
    child.once('exit', (code) => {
      if (!said.includes('locked')) reject(new Error(`could not take the lock ${what} (flock exit ${code})`));
    });
  });
}
