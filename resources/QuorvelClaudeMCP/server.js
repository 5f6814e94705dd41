// SPDX-License-Identifier: GPL-3.0-or-later
// The chat extension's MCP server: newline-delimited JSON-RPC on standard input and output,
// each message passed on to the running Quorvel editor's loopback endpoint. It depends on
// nothing but Node itself, so the chat client's own Node runs it as it is.
'use strict';

const http = require('http');
const readline = require('readline');

const endpoint = process.env.QUORVEL_MCP_URL || 'http://127.0.0.1:17327/mcp';
const rawToken = (process.env.QUORVEL_MCP_TOKEN || '').trim();
// A client that substituted nothing leaves the placeholder itself in place.
const token = rawToken.includes('${') ? '' : rawToken;
// A tool call may search a large folder; an editor that never answers must not hold the rest.
const answerTimeoutMs = 5 * 60 * 1000;

const unreachableMessage = 'Quorvel is not reachable. Open Quorvel, turn on MCP access in Settings \u2192 ' +
  'Integrations \u2192 MCP, and try again.';
const refusedMessage = 'Quorvel refused the access token. Copy the current access token from Quorvel\u2019s ' +
  'Settings \u2192 Integrations \u2192 MCP and paste it into this extension\u2019s settings.';

let protocolVersion = null;
const queue = [];
let busy = false;

function write(message) {
  process.stdout.write(JSON.stringify(message) + '\n');
}

function errorAnswer(id, code, message) {
  return { jsonrpc: '2.0', id: id === undefined ? null : id, error: { code, message } };
}

function isRequest(message) {
  return message !== null && typeof message === 'object' && !Array.isArray(message) &&
    typeof message.method === 'string' && 'id' in message;
}

// The messages of an event-stream body, for an endpoint that answers with one.
function eventMessages(body) {
  const messages = [];
  for (const event of body.split(/\r?\n\r?\n/)) {
    const data = event.split(/\r?\n/).filter((line) => line.startsWith('data:'))
      .map((line) => line.slice(5).replace(/^ /, '')).join('\n');
    if (data) messages.push(JSON.parse(data));
  }
  return messages;
}

function post(text) {
  return new Promise((resolve) => {
    let url;
    try {
      url = new URL(endpoint);
    } catch {
      resolve({ failure: unreachableMessage });
      return;
    }
    if (url.protocol !== 'http:') {
      resolve({ failure: unreachableMessage });
      return;
    }
    const headers = {
      'Content-Type': 'application/json',
      Accept: 'application/json, text/event-stream',
      'Content-Length': Buffer.byteLength(text),
    };
    if (token) headers.Authorization = `Bearer ${token}`;
    if (protocolVersion) headers['MCP-Protocol-Version'] = protocolVersion;
    const request = http.request(url, { method: 'POST', headers, agent: false }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({
        status: response.statusCode,
        type: String(response.headers['content-type'] || ''),
        body: Buffer.concat(chunks).toString('utf8'),
      }));
      response.on('error', () => resolve({ failure: unreachableMessage }));
    });
    request.setTimeout(answerTimeoutMs, () => request.destroy(new Error('timed out')));
    request.on('error', () => resolve({ failure: unreachableMessage }));
    request.end(text);
  });
}

async function forward(message) {
  const id = isRequest(message) ? message.id : undefined;
  const answer = await post(JSON.stringify(message));
  const fail = (code, text) => {
    if (id !== undefined) write(errorAnswer(id, code, text));
  };
  if (answer.failure) return fail(-32000, answer.failure);
  if (answer.status === 202) return undefined;
  if (answer.status === 401 || (answer.status === 403 && !token)) return fail(-32001, refusedMessage);

  let messages;
  try {
    messages = answer.type.includes('text/event-stream') ? eventMessages(answer.body)
      : answer.body ? [JSON.parse(answer.body)] : [];
  } catch {
    return fail(-32603, `Quorvel answered with HTTP status ${answer.status} and no readable message.`);
  }
  if (answer.status < 200 || answer.status > 299) {
    // Refusals of the whole request carry no id of their own: they answer this request.
    const refusal = messages.find((m) => m && typeof m === 'object' && m.error);
    if (!refusal) return fail(-32603, `Quorvel answered with HTTP status ${answer.status}.`);
    return fail(refusal.error.code ?? -32603, refusal.error.message ?? `HTTP status ${answer.status}`);
  }
  for (const reply of messages) {
    if (message.method === 'initialize' && reply?.id === id && typeof reply?.result?.protocolVersion === 'string')
      protocolVersion = reply.result.protocolVersion;
    write(reply);
  }
  return undefined;
}

async function drain() {
  if (busy) return;
  busy = true;
  while (queue.length > 0) {
    const line = queue.shift();
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      write(errorAnswer(null, -32700, 'Parse error'));
      continue;
    }
    await forward(message);
  }
  busy = false;
}

process.stdout.on('error', () => process.exit(0));
const input = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
input.on('line', (line) => {
  if (line.trim() === '') return;
  queue.push(line);
  drain();
});
// Once the input has ended and the last answer is written, nothing is left to keep Node running.
