// The native program as the measure of the page: the same input through a
// native build (MANDELVIEW_NATIVE_PROGRAM), with the screen kept offscreen and
// saved as a snapshot, in the software arithmetic (NO87, whose text is empty
// and so not printed). Standard input ends after the input, which ends the
// key wait.
import { spawn } from 'node:child_process';
import { readFile, rm } from 'node:fs/promises';
import path from 'node:path';

import { readIndexedPng } from './png.mjs';
import { temporaryFolder } from './temporary.mjs';

export function nativeProgram() {
  const program = process.env.MANDELVIEW_NATIVE_PROGRAM;
  if (!program) {
    throw new Error('MANDELVIEW_NATIVE_PROGRAM names no native mandelview to compare with');
  }
  return program;
}

export async function runNative(input, environment = {}) {
  const folder = await temporaryFolder('native-');
  const snapshot = path.join(folder, 'screen.png');
  try {
    const child = spawn(nativeProgram(), [], {
      env: {
        MANDELVIEW_DISPLAY: 'offscreen',
        MANDELVIEW_SNAPSHOT: snapshot,
        NO87: '',
        ...environment,
      },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    const stdout = [];
    const stderr = [];
    child.stdout.on('data', (bytes) => stdout.push(bytes));
    child.stderr.on('data', (bytes) => stderr.push(bytes));
    child.stdin.end(input);
    const status = await new Promise((resolve, reject) => {
      child.on('error', reject);
      child.on('close', (code, signal) => resolve(signal ? `signal ${signal}` : code));
    });
    let picture = null;
    try {
      picture = readIndexedPng(await readFile(snapshot));
    } catch (error) {
      if (error.code !== 'ENOENT') throw error;
    }
    return { status, stdout: Buffer.concat(stdout), stderr: Buffer.concat(stderr), picture };
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}
