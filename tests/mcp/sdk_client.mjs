// Drives `vmr mcp -n localhost` with the official MCP TypeScript client, as an AI client would:
// connect, list the tools, ping, and call the general tools against the local node that listens
// on 127.0.0.1:8899 (the server's fixed localhost endpoint).
//
//   node tests/mcp/sdk_client.mjs <path of vmr>
//
// Prints one line per check and a closing "N passed, N failed" line; exits 1 on any failure.
import assert from "node:assert/strict";

const sdk = (path) =>
  new URL(`../localnet/node_modules/@modelcontextprotocol/sdk/dist/esm/${path}`, import.meta.url)
    .href;
const { Client } = await import(sdk("client/index.js"));
const { StdioClientTransport } = await import(sdk("client/stdio.js"));

const vmr = process.argv[2];
if (!vmr) {
  console.error("usage: sdk_client.mjs <path of vmr>");
  process.exit(2);
}
const NODE = "http://127.0.0.1:8899";
// The built-in default program id, under which the server runs without --program-id.
const PROGRAM_ID = "AMMVe1morProgramP1aceho1der11111111111111111";
const LOADER = "NativeLoader1111111111111111111111111111111";

// A run that hangs fails instead of waiting for the test's own time-out.
setTimeout(() => {
  console.error("timed out");
  process.exit(1);
}, 120_000).unref();

async function nodeCall(method, params = []) {
  const reply = await fetch(NODE, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ jsonrpc: "2.0", id: 1, method, params }),
  });
  return (await reply.json()).result;
}

async function admin(path, body) {
  const reply = await fetch(`${NODE}/admin/${path}`, { method: "POST", body: JSON.stringify(body) });
  assert.equal(reply.status, 200, `admin ${path}`);
}

let passed = 0;
let failed = 0;
async function check(name, fn) {
  try {
    await fn();
    passed++;
    console.log(`ok   ${name}`);
  } catch (e) {
    failed++;
    console.log(`FAIL ${name}: ${e?.stack ?? e}`);
  }
}

const textOf = (result) => {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
};

await admin("reset", {});
await admin("accounts", [
  { address: PROGRAM_ID, owner: LOADER, lamports: 1141440, data: "AQIDBA==", executable: true },
]);

const env = { PATH: process.env.PATH, HOME: process.env.HOME ?? "/nonexistent" };
if (process.env.ASAN_OPTIONS) env.ASAN_OPTIONS = process.env.ASAN_OPTIONS;
const transport = new StdioClientTransport({
  command: vmr,
  args: ["mcp", "-n", "localhost"],
  env,
  stderr: "pipe",
});
let serverLog = "";
transport.stderr?.on("data", (chunk) => (serverLog += chunk));

const client = new Client({ name: "vmr-tests", version: "1.0.0" });
await check("connects and initializes", async () => {
  await client.connect(transport);
  assert.deepEqual(client.getServerVersion(), { name: "vmr", version: "0.2.0" });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
});

await check("lists 112 tools with object schemas", async () => {
  const { tools } = await client.listTools();
  assert.equal(tools.length, 112);
  assert.equal(new Set(tools.map((t) => t.name)).size, 112);
  for (const t of tools) {
    assert.equal(t.inputSchema.type, "object", t.name);
    assert.equal(typeof t.inputSchema.properties, "object", t.name);
    assert.ok(t.description.length > 0, t.name);
  }
  const explain = tools.find((t) => t.name === "explain");
  assert.deepEqual(explain.inputSchema.required, ["topic"]);
});

await check("answers ping", async () => {
  assert.deepEqual(await client.ping(), {});
});

await check("explain", async () => {
  const r = await client.callTool({ name: "explain", arguments: { topic: "What is amp?" } });
  assert.ok(!r.isError);
  assert.match(textOf(r), /^Amplification \(A\): Controls curve shape\./);
});

await check("get_slot reads the local node", async () => {
  const slot = await nodeCall("getSlot", [{ commitment: "confirmed" }]);
  const r = await client.callTool({ name: "get_slot", arguments: {} });
  assert.ok(!r.isError);
  assert.equal(textOf(r), `Current Slot: ${slot}`);
});

await check("get_config names the fixed localhost endpoint", async () => {
  const text = textOf(await client.callTool({ name: "get_config", arguments: {} }));
  assert.ok(
    text.startsWith(
      `Velmor Configuration\n\nRPC Endpoint: http://127.0.0.1:8899\nProgram ID: ${PROGRAM_ID}\n\n`,
    ),
    text,
  );
  assert.ok(text.endsWith("\n  - Token-2022 support"), text);
});

await check("get_program_info reads the program account", async () => {
  const text = textOf(await client.callTool({ name: "get_program_info", arguments: {} }));
  assert.ok(
    text.startsWith(
      `Program Info: ${PROGRAM_ID}\n\nStatus: EXISTS\nExecutable: yes\nData Size: 4 bytes\n` +
        `Lamports: 1141440\nOwner: ${LOADER}\nRent Epoch: `,
    ),
    text,
  );
});

await check("list_known_tokens", async () => {
  const text = textOf(await client.callTool({ name: "list_known_tokens", arguments: {} }));
  const lines = text.split("\n");
  assert.equal(lines[0], "Known Tokens (73 total)");
  assert.equal(lines.length, 78); // 77 lines, each ending with a newline
  assert.ok(lines.some((l) => /^USDC +6 +EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v$/.test(l)));
});

await check("unknown tools are refused", async () => {
  const r = await client.callTool({ name: "no_such_tool", arguments: {} });
  assert.equal(r.isError, true);
  assert.equal(textOf(r), "Unknown tool");
});

await check("tools not built yet say so", async () => {
  const r = await client.callTool({ name: "get_pool", arguments: { address: PROGRAM_ID } });
  assert.ok(!r.isError);
  assert.match(textOf(r), /not available in this build/);
});

await client.close();
await check("server logged the session", async () => {
  assert.match(serverLog, /\[MCP\] Network: localhost \(http:\/\/127\.0\.0\.1:8899\)\n/);
  assert.match(serverLog, /\[MCP\] -> initialize response\n/);
  assert.match(serverLog, /\[MCP\] Client initialized\n/);
  assert.match(serverLog, /\[MCP\] Tool call: get_slot\n/);
});

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
