// Debian's adb with a device of our own (tests/fakes/adb_device.py), for the
// page's input-sharing tests: an adb server of the test's own on a free port,
// with HOME, ADB_VENDOR_KEYS and TMPDIR (the server's log) in the test's
// folder; the device on 127.0.0.1, `adb connect`ed and listed. A guard
// started before the server runs `adb kill-server` when `stop` is called or
// this process dies, so no server outlives the test.
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { createInterface } from 'node:readline';

import { waitFor } from './harness.mjs';

export const ADB = '/usr/bin/adb';
export const IDENTITY = 'VELMORA0TEST';

/** Why the real adb cannot be used, or null. */
export function realAdbMissing() {
  if (!existsSync(ADB)) return `${ADB} is missing (Debian package adb, see scripts/packages.txt)`;
  const device = process.env.VELMORA_ADB_DEVICE;
  if (!device || !existsSync(device)) return `the test device is missing (${device})`;
  if (!process.env.VELMORA_PYTHON3) return 'python3 was not found when the build was configured';
  return null;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Starts the server, the device (with `deviceEnv`, which its helper inherits) and connects them. */
export async function startRealAdb(dir, deviceEnv) {
  for (const sub of ['home', 'adb-keys', 'adb-tmp', 'outside-bin']) mkdirSync(path.join(dir, sub), { recursive: true });
  const port = await freePort();
  const env = {
    ANDROID_ADB_SERVER_PORT: String(port),
    ADB_VENDOR_KEYS: path.join(dir, 'adb-keys'),
    HOME: path.join(dir, 'home'),
    TMPDIR: path.join(dir, 'adb-tmp'),
    // Outside programs without an adb: velmora_ui finds Debian's where it looks.
    VELMORA_OUTSIDE_BIN: path.join(dir, 'outside-bin'),
  };
  const adbEnv = { ...process.env, ...env };
  const adb = (...args) => execFileSync(ADB, args, { env: adbEnv, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

  const device = spawn(
    process.env.VELMORA_PYTHON3,
    [process.env.VELMORA_ADB_DEVICE, '--root', path.join(dir, 'device'), '--serial', IDENTITY,
      '--model', 'Velmora_Test_Tab', '--helper', process.env.VELMORA_FAKE_HELPER, '--log', path.join(dir, 'device.log')],
    { env: { ...process.env, ...deviceEnv }, stdio: ['pipe', 'pipe', 'inherit'] },
  );
  const listening = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the test device did not listen in 20 s')), 20000);
    createInterface({ input: device.stdout }).once('line', (line) => {
      clearTimeout(timer);
      resolve(line);
    });
    device.once('exit', (code) => reject(new Error(`the test device exited (${code})`)));
  });
  if (!listening.startsWith('LISTENING ')) throw new Error(`the test device said: ${listening}`);
  const serial = `127.0.0.1:${listening.slice('LISTENING '.length)}`;

  const guard = spawn('/bin/sh', ['-c', 'read _; exec "$0" kill-server', ADB], { env: adbEnv, stdio: ['pipe', 'ignore', 'ignore'] });
  const stopDevice = async () => {
    if (device.exitCode !== null || device.signalCode !== null) return;
    device.kill('SIGTERM');
    await once(device, 'exit');
  };
  const stop = async () => {
    await stopDevice();
    if (guard.exitCode === null && guard.signalCode === null) {
      guard.stdin.end();
      await once(guard, 'exit');
    }
  };
  try {
    adb('start-server');
    const connected = adb('connect', serial);
    if (!connected.includes(`connected to ${serial}`)) throw new Error(`adb connect said: ${connected}`);
    await waitFor(() => adb('devices').includes(`${serial}\tdevice`), 'adb to list the test device', 10000);
  } catch (e) {
    await stop();
    throw e;
  }
  return { serial, env, stop, stopDevice };
}
