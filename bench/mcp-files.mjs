// SPDX-License-Identifier: GPL-3.0-or-later
// File-tool timings on the agent endpoint, against peer tools on the same files:
//  - "search_files" with contents over a 20,000-item vault vs `grep -r -l -F` over the same tree (the
//    same 500 text files are the only ones with contents; the 100 MB file is left to read_file);
//  - "read_file" of the first page of a 100 MB file vs `openssl dgst -sha256` of it.
//   QUORVEL_MCP_TOKEN=T VAULT=DIR BIG=FILE node bench/mcp-files.mjs
// Environment: MCP_URL, ROUNDS (5). Each figure is the median of the rounds, after one warm-up.
import http from 'node:http';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import path from 'node:path';

const url = new URL(process.env.MCP_URL ?? 'http://127.0.0.1:17327/mcp');
const token = process.env.QUORVEL_MCP_TOKEN ?? '';
const vault = process.env.VAULT;
const big = process.env.BIG;
const rounds = Number(process.env.ROUNDS ?? 5);
if (!token || !vault || !big) throw new Error('QUORVEL_MCP_TOKEN, VAULT and BIG are required');

function call(name, args) {
  const body = Buffer.from(JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name, arguments: args } }));
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: url.hostname, port: url.port, path: url.pathname, method: 'POST', agent: false,
      headers: { Accept: 'application/json, text/event-stream', 'Content-Type': 'application/json',
        'mcp-protocol-version': '2025-11-25', Connection: 'close', Authorization: `Bearer ${token}`,
        'Content-Length': body.length },
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const message = JSON.parse(Buffer.concat(chunks).toString('utf8'));
        const result = message.result;
        if (!result || result.isError) return reject(new Error(`${name}: ${JSON.stringify(message)}`));
        resolve(JSON.parse(result.content[0].text));
      });
    });
    req.on('error', reject);
    req.end(body);
  });
}

const seconds = (start) => Number(process.hrtime.bigint() - start) / 1e9;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function timed(action) {
  await action();
  const times = [];
  for (let i = 0; i < rounds; i += 1) {
    const start = process.hrtime.bigint();
    await action();
    times.push(seconds(start));
  }
  return median(times);
}

const vaultId = createHash('sha256').update(vault).digest('hex');
const query = 'needle-that-is-nowhere';
let examined = 0;
const search = await timed(async () => {
  const answer = await call('search_files', { vault_id: vaultId, query, search_contents: true, limit: 100 });
  examined = answer.content_files_examined;
});
const listing = await timed(() => call('list_files', { vault_id: vaultId, limit: 100 }));
const grep = await timed(async () => {
  try { execFileSync('grep', ['-r', '-l', '-F', `--exclude=${path.basename(big)}`, query, vault]); } catch (error) { if (error.status !== 1) throw error; }
});
let revision = '';
const read = await timed(async () => { revision = (await call('read_file', { vault_id: vaultId, path: 'big.txt' })).revision; });
let peerDigest = '';
const openssl = await timed(async () => { peerDigest = execFileSync('openssl', ['dgst', '-sha256', '-r', big]).toString().split(' ')[0]; });
if (revision !== peerDigest) throw new Error('read_file revision differs from openssl sha256');

// The tool's own phases on the same file, in process: reading, hashing (the same OpenSSL digest
// as the peer), and checking the whole text while keeping the page.
const phases = process.env.READ_PAGE_BENCH
  ? execFileSync(process.env.READ_PAGE_BENCH, [big, String(rounds)]).toString().trim().split(' ')
  : null;

const row = (what, ours, peer, goal) =>
  console.log(`${what.padEnd(46)} ${ours.toFixed(3)} s   peer ${peer.toFixed(3)} s   ratio ${(ours / peer).toFixed(2)}  (goal <= ${goal})`);
console.log(`search_files contents (${examined} files read) vs grep -r -l -F; read_file first page vs openssl dgst -sha256`);
row('search_files, 20,000-item vault', search, grep, 1.5);
console.log(`  of which listing the 20,000-item tree (list_files): ${listing.toFixed(3)} s`);
row('read_file first page, 100 MB', read, openssl, 'dominated by read + hash');
if (phases) {
  const [readSeconds, hashSeconds, checkSeconds, phaseDigest] = phases;
  if (phaseDigest !== peerDigest) throw new Error('ReadPageBench digest differs from openssl sha256');
  const [r, h, c] = [readSeconds, hashSeconds, checkSeconds].map(Number);
  console.log(`  phases in process: read ${r.toFixed(3)} s, hash ${h.toFixed(3)} s, check ${c.toFixed(3)} s; ` +
    `read + hash = ${(100 * (r + h) / read).toFixed(0)}% of the call (check runs beside the hash)`);
  row('  hashing alone vs openssl dgst (read + hash)', h, openssl, 1.3);
}
