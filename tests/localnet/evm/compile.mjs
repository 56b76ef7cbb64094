// Compiles the local chain's contracts with solc and writes each one's creation bytecode beside
// its source (<Name>.bin, hexadecimal). Run by hand after changing a contract; the tests deploy
// the committed bytecode and never run the compiler.
//
//   node tests/localnet/evm/compile.mjs
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import solc from "solc";

const dir = path.dirname(fileURLToPath(import.meta.url));
const names = ["QuoteToken", "Launchpad"];
const input = {
  language: "Solidity",
  sources: Object.fromEntries(
    names.map((n) => [`${n}.sol`, { content: fs.readFileSync(path.join(dir, `${n}.sol`), "utf8") }]),
  ),
  settings: {
    evmVersion: "cancun",
    viaIR: true,
    optimizer: { enabled: true, runs: 200 },
    outputSelection: { "*": { "*": ["evm.bytecode.object"] } },
  },
};
const output = JSON.parse(solc.compile(JSON.stringify(input)));
const errors = (output.errors ?? []).filter((e) => e.severity === "error");
for (const e of output.errors ?? []) process.stderr.write(e.formattedMessage + "\n");
if (errors.length) process.exit(1);
for (const n of names) {
  const bytecode = output.contracts[`${n}.sol`][n].evm.bytecode.object;
  fs.writeFileSync(path.join(dir, `${n}.bin`), bytecode + "\n");
  process.stdout.write(`${n}: ${bytecode.length / 2} bytes (solc ${solc.version()})\n`);
}
