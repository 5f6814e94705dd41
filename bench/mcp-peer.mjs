// SPDX-License-Identifier: GPL-3.0-or-later
// The peer for the agent endpoint benchmark: the official TypeScript SDK's stateless
// JSON-response server on plain node:http, a new Server and transport per request the way
// the SDK's stateless example does it. It answers tools/list with the catalogue and
// tools/call get_editor_settings with the result it is given.
//   node bench/mcp-peer.mjs ANSWERS.json      ANSWERS = { "tools": [...], "settings": {...} }
// Listens on 127.0.0.1 on a free port and prints "listening PORT" on standard output.
import http from 'node:http';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

// The SDK comes from the end-to-end tests' pinned packages.
const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'tests', 'e2e', 'package.json'));
const load = (name) => import(pathToFileURL(require.resolve(name)).href);
const { Server } = await load('@modelcontextprotocol/sdk/server/index.js');
const { StreamableHTTPServerTransport } = await load('@modelcontextprotocol/sdk/server/streamableHttp.js');
const { ListToolsRequestSchema, CallToolRequestSchema } = await load('@modelcontextprotocol/sdk/types.js');

const answers = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const tools = answers.tools;
const settings = answers.settings;

function newServer() {
  const server = new Server({ name: 'mcp-bench-peer', version: '1.0.0' }, { capabilities: { tools: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools }));
  server.setRequestHandler(CallToolRequestSchema, async (request) => {
    if (request.params.name === 'get_editor_settings') return settings;
    return { isError: true, content: [{ type: 'text', text: `unknown tool ${request.params.name}` }] };
  });
  return server;
}

const httpServer = http.createServer(async (req, res) => {
  if (req.url !== '/mcp' || req.method !== 'POST') {
    res.writeHead(405).end();
    return;
  }
  const server = newServer();
  try {
    const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: true });
    await server.connect(transport);
    res.on('close', () => {
      transport.close();
      server.close();
    });
    await transport.handleRequest(req, res);
  } catch (error) {
    if (!res.headersSent) {
      res.writeHead(500, { 'Content-Type': 'application/json' }).end(JSON.stringify({
        jsonrpc: '2.0', error: { code: -32603, message: String(error) }, id: null }));
    }
  }
});
httpServer.listen(0, '127.0.0.1', () => {
  process.stdout.write(`listening ${httpServer.address().port}\n`);
});
process.on('SIGTERM', () => httpServer.close(() => process.exit(0)));
