// SPDX-License-Identifier: GPL-3.0-or-later
// One editor per user: later launches of the real binary hand their files to the running editor
// and end; launches at the same moment leave one editor; a socket left by a killed editor is
// replaced.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync, realpathSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startEditor, editorEnvironment, resultObject, waitFor, endpointAnswers } from './editor.mjs';

function launch(env, args, cwd) {
  const child = spawn(process.env.QUORVEL_BINARY, args, { env, cwd, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal, stderr })));
  return { child, exited };
}

async function tabNames(client) {
  const { tabs } = resultObject(await client.callTool({ name: 'list_tabs', arguments: {} }));
  return tabs.map((tab) => tab.name);
}

function scratchFolder(t) {
  const folder = realpathSync(mkdtempSync(path.join(tmpdir(), 'quorvel-launch-')));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

test('a second launch hands its file to the running editor and ends with status 0', async (t) => {
  const folder = scratchFolder(t);
  // A relative name from the second launch's own folder, with a line break in it.
  const name = 'two\nlines.txt';
  writeFileSync(path.join(folder, name), 'handed over\n');
  const editor = await startEditor();
  t.after(() => editor.stop());
  const client = await editor.connect();
  assert.ok(!(await tabNames(client)).includes(name));

  const second = launch(editor.env, [name], folder);
  const { code, stderr } = await second.exited;
  assert.equal(code, 0, stderr);
  await waitFor(async () => (await tabNames(client)).includes(name), 'the file to open in the first editor', 10000);

  // Without files the editor only comes forward; nothing new opens.
  const before = await tabNames(client);
  assert.equal((await launch(editor.env, [], folder).exited).code, 0);
  assert.deepEqual(await tabNames(client), before);
  await client.close();
});

test('two launches at the same moment leave one editor', async (t) => {
  const { home, env } = editorEnvironment();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const launches = [launch(env, []), launch(env, [])];
  await waitFor(endpointAnswers, 'an editor to listen');
  const first = await Promise.race(launches.map((one, index) => one.exited.then((result) => ({ index, result }))));
  assert.equal(first.result.code, 0, first.result.stderr);
  const survivor = launches[1 - first.index].child;
  t.after(async () => { survivor.kill('SIGTERM'); await launches[1 - first.index].exited; });
  assert.equal(survivor.exitCode, null, 'the other launch is the editor and keeps running');
  assert.equal(survivor.signalCode, null);
});

test('a socket left by a killed editor is replaced by the next one', async (t) => {
  const folder = scratchFolder(t);
  writeFileSync(path.join(folder, 'after.txt'), 'after\n');
  const killed = await startEditor();
  const socket = path.join(killed.env.XDG_RUNTIME_DIR, 'com.zelvani.Quorvel', 'instance.socket');
  assert.ok(existsSync(socket));
  await killed.stop('SIGKILL');
  assert.ok(existsSync(socket), 'a killed editor leaves its socket behind');

  const editor = await startEditor();
  t.after(() => editor.stop());
  const client = await editor.connect();
  const second = await launch(editor.env, [path.join(folder, 'after.txt')]).exited;
  assert.equal(second.code, 0, second.stderr);
  await waitFor(async () => (await tabNames(client)).includes('after.txt'), 'the file to open', 10000);
  await client.close();
});
