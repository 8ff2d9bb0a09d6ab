// Temporary folders for the page's tests, none of them left behind. Importing
// this module gives the test process a run folder, mandelview-web-tests-XXXXXX
// under $TMPDIR (else /tmp), and points TMPDIR at it: whatever the process
// and the programs it starts make as temporaries (the browser's profile, the
// native program's snapshot) lands in there, and the whole folder is removed
// when the process exits, passed or failed. A process that
// was killed cannot do that: the next one to import this module removes every
// run folder whose FIFO, .alive, nobody holds open any more (each process
// holds its own open for reading for as long as it lives).
import { spawnSync } from 'node:child_process';
import { closeSync, constants, lstatSync, mkdtempSync, openSync, readdirSync, renameSync, rmSync } from 'node:fs';
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

const prefix = 'mandelview-web-tests-';
const aliveName = '.alive';

// 'alive', 'gone', or 'unknown' when there is no FIFO (the run is still being
// made) or it cannot be told: opening a FIFO for writing without waiting
// fails with ENXIO when nobody has it open for reading.
function runState(folder) {
  try {
    closeSync(openSync(path.join(folder, aliveName), constants.O_WRONLY | constants.O_NONBLOCK));
    return 'alive';
  } catch (error) {
    return error.code === 'ENXIO' ? 'gone' : 'unknown';
  }
}

// All the folder holds, then its FIFO, then the folder: a removal cut short
// leaves the FIFO for the next sweep to find.
function removeRun(folder) {
  for (const name of readdirSync(folder)) {
    if (name !== aliveName) rmSync(path.join(folder, name), { recursive: true, force: true });
  }
  rmSync(folder, { recursive: true, force: true });
}

// The run folders of this user's killed test processes; only those shut to
// everyone else, as a run folder is.
function removeAbandonedRuns(root) {
  let names = [];
  try {
    names = readdirSync(root).filter((name) => name.startsWith(prefix));
  } catch {
    return;
  }
  for (const name of names) {
    const folder = path.join(root, name);
    try {
      const status = lstatSync(folder);
      const mine = status.isDirectory() && status.uid === process.getuid() && (status.mode & 0o022) === 0;
      if (mine && runState(folder) === 'gone') removeRun(folder);
    } catch {
      // gone meanwhile, or removed by another sweep
    }
  }
}

// Makes the run folder's FIFO under another name, opens it and only then
// gives it its own, so that no sweep ever finds a live run's FIFO unheld.
// Without mkfifo the run is never taken for abandoned.
function holdAlive(folder) {
  const making = path.join(folder, '.alive-making');
  if (spawnSync('mkfifo', ['-m', '600', making]).status !== 0) return;
  openSync(making, constants.O_RDONLY | constants.O_NONBLOCK);
  renameSync(making, path.join(folder, aliveName));
}

// The temporary folder the tests were given, for a program that makes a
// socket in its own and so needs a short path (the browser).
export const temporaryRoot = tmpdir();
const root = temporaryRoot;
removeAbandonedRuns(root);

// This test process's run folder.
export const runFolder = mkdtempSync(path.join(root, prefix));
holdAlive(runFolder);
process.on('exit', () => rmSync(runFolder, { recursive: true, force: true }));
process.env.TMPDIR = runFolder;

// A fresh folder in the run folder; it goes with the run folder if the test
// does not remove it first.
export function temporaryFolder(name = 'folder-') {
  return mkdtemp(path.join(runFolder, name));
}
