// SPDX-License-Identifier: GPL-3.0-or-later
// Load generator for the agent endpoint benchmark: tools/list and tools/call
// get_editor_settings, one request per fresh TCP connection (HTTP/1.1, Connection: close),
// a few concurrent clients, against the editor and against the SDK peer in the same run.
//   QUORVEL_MCP_TOKEN=T node bench/mcp-load.mjs
// Environment: MCP_URL (http://127.0.0.1:17327/mcp), REQUESTS per workload and server per
// round (3000), CLIENTS (4), ROUNDS (3), WARMUP requests (200), DEADLINE_S per run (60),
// SERIAL requests (1000) of a last pass with one client, whose latency has no queueing in it.
import http from 'node:http';
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const editorURL = new URL(process.env.MCP_URL ?? 'http://127.0.0.1:17327/mcp');
const token = process.env.QUORVEL_MCP_TOKEN ?? '';
const requests = Number(process.env.REQUESTS ?? 3000);
const clients = Number(process.env.CLIENTS ?? 4);
const rounds = Number(process.env.ROUNDS ?? 3);
const warmup = Number(process.env.WARMUP ?? 200);
const serial = Number(process.env.SERIAL ?? 1000);
const deadlineMs = Number(process.env.DEADLINE_S ?? 60) * 1000;
const requestTimeoutMs = 5000;
const goalRatio = 2;
const goalP99 = 5;

if (!token) throw new Error('QUORVEL_MCP_TOKEN is empty');
if (editorURL.hostname !== '127.0.0.1') throw new Error('loopback only');

const baseHeaders = {
  Accept: 'application/json, text/event-stream',
  'Content-Type': 'application/json',
  'mcp-protocol-version': '2025-11-25',
  Connection: 'close',
};

// One POST on a fresh connection; resolves { ok, ms, result, why }.
function post(url, extraHeaders, body) {
  return new Promise((resolve) => {
    const start = process.hrtime.bigint();
    const finish = (ok, result, why) =>
      resolve({ ok, result, why, ms: Number(process.hrtime.bigint() - start) / 1e6 });
    const req = http.request({
      host: url.hostname, port: url.port, path: url.pathname, method: 'POST', agent: false,
      headers: { ...baseHeaders, ...extraHeaders, 'Content-Length': body.length },
      timeout: requestTimeoutMs,
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        if (res.statusCode !== 200) return finish(false, null, `HTTP ${res.statusCode}`);
        try {
          const message = JSON.parse(Buffer.concat(chunks).toString('utf8'));
          if (message.error || !message.result) return finish(false, null, `JSON-RPC ${JSON.stringify(message.error)}`);
          finish(true, message.result, '');
        } catch (error) {
          finish(false, null, `unparsable answer: ${error.message}`);
        }
      });
      res.on('error', (error) => finish(false, null, error.message));
    });
    req.on('timeout', () => req.destroy(new Error('timed out')));
    req.on('error', (error) => finish(false, null, error.message));
    req.end(body);
  });
}

const bodies = {
  'tools/list': Buffer.from(JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list', params: {} })),
  'tools/call': Buffer.from(JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call',
    params: { name: 'get_editor_settings', arguments: {} } })),
};

// What a right answer looks like, per workload.
const checks = {
  'tools/list': (result, expected) => Array.isArray(result.tools) && result.tools.length === expected.tools.length,
  'tools/call': (result) => result.isError !== true && Array.isArray(result.content) && result.content.length > 0,
};

// `count` requests spread over `clients` loops, each one request at a time; bounded by the deadline.
async function run(target, workload, count, expected, loops = clients) {
  const body = bodies[workload];
  const latencies = [];
  let errors = 0;
  let issued = 0;
  const reasons = new Map();
  const stopAt = Date.now() + deadlineMs;
  const start = process.hrtime.bigint();
  const loop = async () => {
    while (issued < count && Date.now() < stopAt) {
      issued += 1;
      const answer = await post(target.url, target.headers, body);
      const right = answer.ok && checks[workload](answer.result, expected);
      if (right) {
        latencies.push(answer.ms);
      } else {
        errors += 1;
        const why = answer.why || 'wrong result';
        reasons.set(why, (reasons.get(why) ?? 0) + 1);
      }
    }
  };
  await Promise.all(Array.from({ length: loops }, loop));
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  return { latencies, errors, issued, seconds, reasons };
}

function percentile(sorted, p) {
  if (sorted.length === 0) return NaN;
  const rank = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[rank];
}

async function startPeer(answersFile) {
  const child = spawn(process.execPath, [path.join(here, 'mcp-peer.mjs'), answersFile], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the peer did not start within 20 s')), 20000);
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /listening (\d+)/.exec(text);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the peer exited with ${code}`));
    });
  });
  return { child, url: new URL(`http://127.0.0.1:${port}/mcp`), headers: {} };
}

const editor = { url: editorURL, headers: { Authorization: `Bearer ${token}` } };

// The catalogue and the settings answer come from the editor, so both servers send the same bytes' worth.
const list = await post(editorURL, editor.headers, bodies['tools/list']);
if (!list.ok) throw new Error(`the editor's tools/list failed: ${list.why}`);
const call = await post(editorURL, editor.headers, bodies['tools/call']);
if (!call.ok || call.result.isError) throw new Error(`the editor's get_editor_settings failed: ${call.why}`);
const expected = { tools: list.result.tools };

const scratch = mkdtempSync(path.join(tmpdir(), 'quorvel-mcp-bench-'));
const answersFile = path.join(scratch, 'answers.json');
writeFileSync(answersFile, JSON.stringify({ tools: list.result.tools, settings: call.result }));
const peer = await startPeer(answersFile);
const stopPeer = () => { peer.child.kill('SIGTERM'); rmSync(scratch, { recursive: true, force: true }); };

try {
  // The peer answers both workloads correctly before anything is timed.
  for (const workload of Object.keys(bodies)) {
    const answer = await post(peer.url, peer.headers, bodies[workload]);
    if (!answer.ok || !checks[workload](answer.result, expected)) throw new Error(`the peer's ${workload} failed: ${answer.why}`);
  }
  console.log(`catalogue: ${expected.tools.length} tools, ${JSON.stringify(list.result).length} B of result; ` +
    `${requests} requests x ${rounds} rounds per workload and server, ${clients} clients, one connection per request`);

  const add = (totals, key, r, wanted) => {
    const t = (totals[key] ??= { latencies: [], errors: 0, issued: 0, wanted: 0, seconds: 0, reasons: new Map() });
    for (const ms of r.latencies) t.latencies.push(ms);
    t.errors += r.errors;
    t.issued += r.issued;
    t.wanted += wanted;
    t.seconds += r.seconds;
    for (const [why, n] of r.reasons) t.reasons.set(why, (t.reasons.get(why) ?? 0) + n);
  };
  const servers = { quorvel: editor, 'sdk-peer': peer };
  const totals = {};
  for (const workload of Object.keys(bodies)) {
    for (const name of Object.keys(servers)) await run(servers[name], workload, warmup, expected);
    for (let round = 0; round < rounds; round += 1) {
      // Alternate which server goes first so drift in the machine's load hits both alike.
      const order = round % 2 === 0 ? ['quorvel', 'sdk-peer'] : ['sdk-peer', 'quorvel'];
      for (const name of order) {
        add(totals, `${workload}|${name}`, await run(servers[name], workload, requests, expected), requests);
      }
    }
  }

  const printTable = (totals, title) => {
    const rows = {};
    console.log(`${title}`);
    console.log(`${'workload'.padEnd(33)} ${'server'.padEnd(9)} ${'rps'.padStart(8)} ${'p50 ms'.padStart(8)} ${'p99 ms'.padStart(8)} ${'errors'.padStart(7)}`);
    for (const [key, t] of Object.entries(totals)) {
      const [workload, name] = key.split('|');
      const sorted = t.latencies.sort((a, b) => a - b);
      const row = { rps: t.latencies.length / t.seconds, p50: percentile(sorted, 50), p99: percentile(sorted, 99), errors: t.errors };
      rows[key] = row;
      const label = workload === 'tools/call' ? 'tools/call get_editor_settings' : workload;
      console.log(`W8 ${label.padEnd(30)} ${name.padEnd(9)} ${row.rps.toFixed(0).padStart(8)} ${row.p50.toFixed(2).padStart(8)} ` +
        `${row.p99.toFixed(2).padStart(8)} ${String(row.errors).padStart(7)}`);
      if (t.issued < t.wanted) console.log(`   (stopped at the deadline after ${t.issued} of ${t.wanted} requests)`);
      for (const [why, n] of t.reasons) console.log(`   error x${n}: ${why}`);
    }
    return rows;
  };
  const rows = printTable(totals, `${clients} concurrent clients:`);
  const serialTotals = {};
  if (serial > 0) {
    for (const workload of Object.keys(bodies)) {
      for (const name of Object.keys(servers)) add(serialTotals, `${workload}|${name}`, await run(servers[name], workload, serial, expected, 1), serial);
    }
    printTable(serialTotals, 'one client (latency without queueing behind other requests):');
  }
  for (const workload of Object.keys(bodies)) {
    const ours = rows[`${workload}|quorvel`];
    const theirs = rows[`${workload}|sdk-peer`];
    const alone = serialTotals[`${workload}|quorvel`] ? `, ${percentile(serialTotals[`${workload}|quorvel`].latencies, 99).toFixed(2)} ms with one client` : '';
    console.log(`W8 ${workload.padEnd(10)} quorvel/peer throughput ${(ours.rps / theirs.rps).toFixed(2)}x (goal >= ${goalRatio}x); ` +
      `quorvel p99 ${ours.p99.toFixed(2)} ms with ${clients} clients${alone} (goal <= ${goalP99} ms)`);
  }
} finally {
  stopPeer();
}
