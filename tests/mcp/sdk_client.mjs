// Drives `vmr mcp -n localhost` with the official MCP TypeScript client, as an AI client would:
// connect, list the tools, ping, call the general and pool tools, and send pool transactions
// against the local node that listens on 127.0.0.1:8899 (the server's fixed localhost endpoint).
//
//   node tests/mcp/sdk_client.mjs <path of vmr> <pools.json>
//
// pools.json holds the pool accounts to preload ("accounts", in the node's fixture schema) and
// the keys the replies name ("keys": stable, volatile, authority, lpMint, volatileMint0,
// volatileMint1; keypair, the path of a keypair file the transaction tools sign with, and signer,
// its public key).
//
// Prints one line per check and a closing "N passed, N failed" line; exits 1 on any failure.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";

const sdk = (path) =>
  new URL(`../localnet/node_modules/@modelcontextprotocol/sdk/dist/esm/${path}`, import.meta.url)
    .href;
const { Client } = await import(sdk("client/index.js"));
const { StdioClientTransport } = await import(sdk("client/stdio.js"));

const vmr = process.argv[2];
const poolsFile = process.argv[3];
if (!vmr || !poolsFile) {
  console.error("usage: sdk_client.mjs <path of vmr> <pools.json>");
  process.exit(2);
}
const pools = JSON.parse(fs.readFileSync(poolsFile, "utf8"));
const keys = pools.keys;
const USDC = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
const USDT = "Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB";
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
  ...pools.accounts,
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

await check("transaction tools check their arguments before signing", async () => {
  const r = await client.callTool({ name: "execute_swap", arguments: { pool: keys.stable } });
  assert.equal(r.isError, true);
  assert.equal(textOf(r), 'Missing required parameter: direction ("0to1" or "1to0")');
});

const call = async (name, args) => {
  const r = await client.callTool({ name, arguments: args });
  assert.ok(!r.isError, name);
  return textOf(r);
};
// A refusal or a failure: the reply text of a result marked as an error.
const refused = async (name, args) => {
  const r = await client.callTool({ name, arguments: args });
  assert.equal(r.isError, true, name);
  return textOf(r);
};

await check("list_pools lists the preloaded pools by TVL", async () => {
  const v0 = keys.volatileMint0.slice(0, 8);
  const v1 = keys.volatileMint1.slice(0, 8);
  assert.equal(
    await call("list_pools", { limit: 5 }),
    "Velmor Pools (2 total, showing top 2)\n\n" +
      "1. USDC/USDT (Stable) | Fee: 4 bps | Amp: 100\n" +
      "   Bal: 1000000.0000 USDC / 998000.0000 USDT\n" +
      `   Address: ${keys.stable}\n\n` +
      `2. ${v0}/${v1} (Volatile) | Fee: 30 bps | Amp: 1\n` +
      `   Bal: 4.0000 ${v0} / 1.0000 ${v1}\n` +
      `   Address: ${keys.volatile}\n\n`,
  );
});

await check("get_pool reports the stable pool", async () => {
  assert.equal(
    await call("get_pool", { address: keys.stable }),
    `Pool: ${keys.stable}\nType: Stable\n\n` +
      `Token 0: USDC (mint: ${USDC})\nToken 1: USDT (mint: ${USDT})\n\n` +
      "Balances:\n" +
      "  USDC: 1000000.000000 (1000000000000 raw)\n" +
      "  USDT: 998000.000000 (998000000000 raw)\n" +
      "  LP Supply: 1998.000000 (1998000000000 raw)\n\n" +
      "Parameters:\n  Amplification: 100\n  Swap Fee: 4 bps (0.04%)\n  Admin Fee: 50%\n" +
      "  Paused: no\n\n" +
      "Trading Stats:\n  Total Trades: 7\n  Trade Sum: 77\n" +
      "  Price Range: 900000 - 1100000 (scaled 1e6)\n\n" +
      `Admin:\n  Authority: ${keys.authority}\n  LP Mint: ${keys.lpMint}\n  Bump: 254\n` +
      "\nLatest Hourly Candle:\n" +
      "  Open: 1000000  High: 1002000  Low: 998500  Close: 999500\n  Volume: 12\n",
  );
});

await check("get_pool_stats reports the volatile pool", async () => {
  const [m0, m1] = [keys.volatileMint0, keys.volatileMint1];
  assert.equal(
    await call("get_pool_stats", { address: keys.volatile }),
    `Pool Stats: ${keys.volatile}\nPair: ${m0}/${m1} (Volatile)\n\n` +
      "Trading Activity:\n  Trade Count: 7\n  Trade Sum:   77\n" +
      "  Trade Max:   1100000 (scaled 1e6)\n  Trade Min:   900000 (scaled 1e6)\n\n" +
      "Current State:\n  Amplification: 1\n  Fee: 30 bps (0.30%)\n" +
      `  Balance ${m0}: 4.000000 (4000000000 raw)\n` +
      `  Balance ${m1}: 1.000000 (1000000000 raw)\n\n` +
      "Volume Tracking:\n  Vol Token0: 5000\n  Vol Token1: 6000\n\n" +
      "Candle Indices:\n  Hourly idx: 5\n  Daily idx:  2\n  Hour slot:  480000\n" +
      "  Day slot:   20000",
  );
});

await check("swap_quote agrees with `vmr pool quote`", async () => {
  const amount = 250000000;
  const text = await call("swap_quote", { pool: keys.stable, direction: "0to1", amount });
  const lines = text.split("\n");
  assert.equal(lines[0], "Swap Quote: USDC -> USDT");
  assert.equal(lines[1], `Pool: ${keys.stable}`);
  assert.equal(lines[3], "Input:  250.000000 USDC (250000000 raw)");
  assert.equal(lines[6], "Spot Price:  0.998000 USDT/USDC");
  assert.equal(lines[10], "Pool Fee:    4 bps (0.04%)");
  assert.equal(lines[11], "Pool Amp:    100");
  const out = /^Output: (\d+\.\d{6}) USDT \((\d+) raw\)$/.exec(lines[4]);
  assert.ok(out, lines[4]);

  // The command line's quote of the same trade, on the same node and pool.
  const cli = spawnSync(
    vmr,
    ["--rpc-url", NODE, "pool", "quote", keys.stable, "0to1", String(amount)],
    { env, encoding: "utf8" },
  );
  assert.equal(cli.status, 0, cli.stderr);
  const field = (re) => {
    const m = re.exec(cli.stderr);
    assert.ok(m, `${re} in ${cli.stderr}`);
    return m;
  };
  // 9 places of a 6-decimal token: the raw units, then three zeros.
  const [, whole, fraction] = field(/\nOutput: +(\d+)\.(\d{9})\n/);
  assert.equal(fraction.slice(6), "000");
  const cliRaw = BigInt(whole) * 1000000n + BigInt(fraction.slice(0, 6));
  assert.ok(cliRaw > 0n);
  assert.equal(BigInt(out[2]), cliRaw);
  const [, slippage] = field(/\nSlippage: +\d+ bps \((\d+\.\d{2})%\)\n/);
  assert.equal(lines[8], `Slippage:    ${slippage}%`);
  const [, impact] = field(/\nPrice Impact: +(\d+\.\d{4})%\n/);
  assert.equal(lines[9], `Price Impact: ${impact}%`);
  assert.equal(lines[7], `Exec Price:  ${(Number(out[2]) / amount).toFixed(6)} USDT/USDC`);
});

// Transactions: the call's key pair signs; the node records what lands.
const nodeLog = async () => (await (await fetch(`${NODE}/admin/log`)).json()).transactions;
const landedSends = async () =>
  (await nodeLog()).filter((t) => t.kind === "send" && t.outcome && t.outcome.err === null);
const le64 = (n) => {
  const b = Buffer.alloc(8);
  b.writeBigUInt64LE(BigInt(n));
  return b.toString("hex");
};
const SWAP_0TO1 = "2a4ef1e0b7f22a64";
const ADD_LIQUIDITY = "a9e5d1b3f8c4e7a2";
await admin("airdrop", { address: keys.signer, lamports: 10_000_000_000 });

// A sent transaction's reply names its signature; the node confirms it.
async function expectConfirmed(text) {
  const m = /^Transaction CONFIRMED\n\nSignature: (\w+)\nExplorer: \S+\/tx\/(\w+)\?cluster=custom$/.exec(
    text,
  );
  assert.ok(m, text);
  assert.equal(m[1], m[2]);
  const statuses = await nodeCall("getSignatureStatuses", [[m[1]]]);
  assert.equal(statuses.value[0].err, null);
  assert.ok(["confirmed", "finalized"].includes(statuses.value[0].confirmationStatus));
  return m[1];
}

await check("execute_swap sends the swap with the quote's minimum less 50 bps", async () => {
  const amount = 1000000;
  const quote = await call("swap_quote", { pool: keys.stable, direction: "0to1", amount });
  const out = BigInt(/\nOutput: [\d.]+ USDT \((\d+) raw\)\n/.exec(quote)[1]);
  const before = (await landedSends()).length;
  const text = await call("execute_swap", {
    pool: keys.stable,
    direction: "0to1",
    amount,
    keypair: keys.keypair,
  });
  const signature = await expectConfirmed(text);
  const sends = await landedSends();
  assert.equal(sends.length, before + 1);
  const tx = sends[sends.length - 1];
  assert.equal(tx.signature, signature);
  const ix = tx.instructions.find((i) => i.protocol);
  assert.equal(ix.programId, PROGRAM_ID);
  assert.equal(ix.data, SWAP_0TO1 + le64(amount) + le64((out * 9950n) / 10000n));
  const accounts = ix.accounts.map((index) => tx.accountKeys[index]);
  assert.equal(accounts[0].pubkey, keys.stable);
  assert.deepEqual(
    accounts.filter((a) => a.signer).map((a) => a.pubkey),
    [keys.signer],
  );
  assert.ok(tx.signatures.every((s) => s.verified));
});

await check("add_liquidity sends and confirms", async () => {
  const before = (await landedSends()).length;
  const text = await call("add_liquidity", {
    pool: keys.stable,
    amount0: 5000,
    amount1: 4990,
    min_lp: 1,
    keypair: keys.keypair,
  });
  await expectConfirmed(text);
  const sends = await landedSends();
  assert.equal(sends.length, before + 1);
  const ix = sends[sends.length - 1].instructions.find((i) => i.protocol);
  assert.equal(ix.data, ADD_LIQUIDITY + le64(5000) + le64(4990) + le64(1));
  assert.equal(ix.accounts.length, 9);
});

await check("dry_run true only simulates", async () => {
  const before = (await landedSends()).length;
  for (const [name, args] of [
    ["execute_swap", { pool: keys.stable, direction: "1to0", amount: 1000, min_out: 1 }],
    ["add_liquidity", { pool: keys.stable, amount0: 10, amount1: 10 }],
  ]) {
    const text = await call(name, { ...args, keypair: keys.keypair, dry_run: true });
    assert.match(text, /^Simulation: WOULD SUCCEED\nCompute Units: \d+\n/, name);
    assert.ok(text.endsWith("\nTransaction would succeed. Set dry_run=false to execute."), text);
  }
  assert.equal((await landedSends()).length, before);
});

await check("a failing program comes back as the reply text", async () => {
  const before = (await landedSends()).length;
  await admin("program-error", { code: 6001, count: 5 });
  const sent = await refused("execute_swap", {
    pool: keys.stable,
    direction: "0to1",
    amount: 1000,
    keypair: keys.keypair,
  });
  assert.equal(
    sent,
    "Transaction FAILED: on-chain simulation failed — nothing was sent (see pre-flight logs above)",
  );
  const simulated = await refused("add_liquidity", {
    pool: keys.stable,
    amount0: 10,
    amount1: 10,
    keypair: keys.keypair,
    dry_run: true,
  });
  assert.match(simulated, /^Simulation: WOULD FAIL\n/);
  assert.match(simulated, /\nProgram Logs:\n(  .*\n)+/);
  assert.match(simulated, /custom program error: 0x1771/);
  assert.ok(simulated.endsWith("\nTransaction would FAIL. Check logs above."), simulated);
  await admin("program-error", { code: null });
  assert.equal((await landedSends()).length, before);
});

await check("a dry_run that is not a boolean is refused", async () => {
  const before = (await nodeLog()).length;
  for (const dry_run of ["true", "yes", 1]) {
    const text = await refused("execute_swap", {
      pool: keys.stable,
      direction: "0to1",
      amount: 1000,
      keypair: keys.keypair,
      dry_run,
    });
    assert.equal(text, "Invalid parameter: dry_run must be true or false (a JSON boolean).");
  }
  assert.equal((await nodeLog()).length, before);
});

await client.close();
await check("server logged the session", async () => {
  assert.match(serverLog, /\[MCP\] Network: localhost \(http:\/\/127\.0\.0\.1:8899\)\n/);
  assert.match(serverLog, /\[MCP\] -> initialize response\n/);
  assert.match(serverLog, /\[MCP\] Client initialized\n/);
  assert.match(serverLog, /\[MCP\] Tool call: get_slot\n/);
  assert.match(serverLog, /\[MCP\] Tool call: swap_quote\n/);
});

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
