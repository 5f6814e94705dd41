// SPDX-License-Identifier: GPL-3.0-or-later
// An agent's view of the running editor over HTTP, through the official MCP SDK client.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startEditor, resultObject } from './editor.mjs';

test('an agent lists the catalogue and works with tabs and settings', async (t) => {
  const editor = await startEditor({ allowsWriting: true });
  t.after(() => editor.stop());
  const client = await editor.connect();

  const { tools } = await client.listTools();
  assert.equal(tools.length, 27);
  for (const tool of tools) assert.equal(tool.inputSchema.type, 'object');

  const before = resultObject(await client.callTool({ name: 'list_tabs', arguments: {} }));
  const created = resultObject(await client.callTool({ name: 'new_document', arguments: {} }));
  const after = resultObject(await client.callTool({ name: 'list_tabs', arguments: {} }));
  assert.ok(JSON.stringify(after).length > JSON.stringify(before).length, 'the new tab is listed');
  assert.ok(created, 'new_document answers the new tab');

  resultObject(await client.callTool({ name: 'set_sidebar', arguments: { visible: false } }));
  const settings = resultObject(await client.callTool({ name: 'get_editor_settings', arguments: {} }));
  assert.equal(typeof settings, 'object');
  const changed = resultObject(await client.callTool({ name: 'set_editor_settings', arguments: { font_size: 15 } }));
  assert.equal(typeof changed, 'object');
  const refused = await client.callTool({ name: 'set_editor_settings', arguments: { font_size: 40 } });
  assert.equal(refused.isError, true);
  await client.close();
});

test('a read-only editor refuses writing tools', async (t) => {
  const editor = await startEditor({ allowsWriting: false });
  t.after(() => editor.stop());
  const client = await editor.connect();
  const refused = await client.callTool({ name: 'new_document', arguments: {} });
  assert.equal(refused.isError, true);
  assert.match(refused.content[0].text, /^MCP is read only\./);
  resultObject(await client.callTool({ name: 'list_tabs', arguments: {} }));
  await client.close();
});
