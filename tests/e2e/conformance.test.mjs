// SPDX-License-Identifier: GPL-3.0-or-later
// The MCP conformance suite's scenarios for a tools-only stateless server, run against the
// editor through a loopback proxy that adds the bearer header the suite cannot send.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startEditor, endpoint } from './editor.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const conformance = path.join(here, 'node_modules', '.bin', 'conformance');

function startProxy(token) {
  const server = http.createServer((request, response) => {
    const headers = { ...request.headers, host: endpoint.host, authorization: `Bearer ${token}` };
    const forward = http.request({ hostname: endpoint.hostname, port: endpoint.port, path: endpoint.pathname,
      method: request.method, headers }, (answer) => {
      response.writeHead(answer.statusCode, answer.headers);
      answer.pipe(response);
    });
    forward.on('error', () => response.destroy());
    request.pipe(forward);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function runScenario(url, scenario) {
  return new Promise((resolve) => {
    execFile(conformance, ['server', '--url', url, '--scenario', scenario], { timeout: 120000 },
      (error, stdout, stderr) => resolve({ code: error ? (error.code ?? 1) : 0, output: `${stdout}${stderr}` }));
  });
}

test('the conformance scenarios of a tools-only server pass', async (t) => {
  const editor = await startEditor();
  t.after(() => editor.stop());
  const proxy = await startProxy(editor.token);
  t.after(() => proxy.close());
  const url = `http://127.0.0.1:${proxy.address().port}/mcp`;
  for (const scenario of ['server-initialize', 'ping', 'tools-list']) {
    const { code, output } = await runScenario(url, scenario);
    assert.equal(code, 0, `${scenario} failed:\n${output.replaceAll(editor.token, '<token>')}`);
  }
});
