// A local EVM chain for the `vmr rh` tests: starts anvil (npm @foundry-rs/anvil, its binary from
// the platform package) with the launchpad's chain id on a free loopback port, deploys the
// stand-in contracts of evm/ from anvil's first development account, and then writes
// "<quote token> <launchpad> <port>" to the ready file. Exits, stopping anvil, on SIGTERM or when
// its standard input, if a pipe, is closed.
//
//   node tests/localnet/anvil.mjs --ready-file F
import { spawn } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const dir = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);

let readyFile = null;
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i++) {
  if (argv[i] === "--ready-file") readyFile = argv[++i];
  else throw new Error(`unknown argument ${argv[i]}`);
}

const binary = require.resolve(`@foundry-rs/anvil-${process.platform}-${process.arch === "x64" ? "amd64" : process.arch}/bin/anvil`);
const anvil = spawn(binary, ["--host", "127.0.0.1", "--port", "0", "--chain-id", "4663"], {
  stdio: ["ignore", "pipe", "inherit"],
});
const stop = (code) => {
  anvil.kill("SIGTERM");
  process.exit(code);
};
anvil.on("exit", (code) => process.exit(code ?? 1));
process.on("SIGTERM", () => stop(0));
if (fs.fstatSync(0).isFIFO()) {
  process.stdin.on("end", () => stop(0));
  process.stdin.on("error", () => stop(0));
  process.stdin.resume();
}

const port = await new Promise((resolve, reject) => {
  let seen = "";
  anvil.stdout.on("data", (chunk) => {
    seen += chunk.toString();
    const m = seen.match(/Listening on 127\.0\.0\.1:(\d+)/);
    if (m) resolve(Number(m[1]));
  });
  anvil.on("exit", () => reject(new Error(`anvil ended before listening:\n${seen}`)));
});
anvil.stdout.resume();

const url = `http://127.0.0.1:${port}`;
async function rpc(method, params) {
  const res = await fetch(url, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ jsonrpc: "2.0", id: 1, method, params }),
  });
  const reply = await res.json();
  if (reply.error) throw new Error(`${method}: ${JSON.stringify(reply.error)}`);
  return reply.result;
}

// Anvil mines each transaction at once, but its receipt can show up a moment later.
async function receiptOf(hash) {
  for (let i = 0; i < 200; i++) {
    const receipt = await rpc("eth_getTransactionReceipt", [hash]);
    if (receipt) return receipt;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`no receipt for ${hash}`);
}

async function deploy(from, name) {
  const code = "0x" + fs.readFileSync(path.join(dir, "evm", `${name}.bin`), "utf8").trim();
  const hash = await rpc("eth_sendTransaction", [{ from, data: code, gas: "0x2dc6c0" }]);
  const receipt = await receiptOf(hash);
  if (receipt.status !== "0x1") throw new Error(`deploying ${name} failed`);
  return receipt.contractAddress.toLowerCase();
}

let quote, launchpad;
try {
  const [deployer] = await rpc("eth_accounts", []);
  quote = await deploy(deployer, "QuoteToken");
  launchpad = await deploy(deployer, "Launchpad");
} catch (e) {
  process.stderr.write(`anvil.mjs: ${e.stack ?? e}\n`);
  stop(1);
}

const line = `${quote} ${launchpad} ${port}\n`;
if (readyFile) {
  fs.writeFileSync(`${readyFile}.tmp`, line);
  fs.renameSync(`${readyFile}.tmp`, readyFile);
} else {
  process.stdout.write(line);
}
