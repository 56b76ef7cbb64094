// Loads the landing WebAssembly module in Node's WebAssembly runtime and drives it as a web page
// would. Usage: node landing_module.mjs <module.wasm> < scenarios.json
//
// Input: {"scenarios": [{"pools": [{"address": text, "data": hex, "length": n}]}]}; "length"
// is the data length handed to add_pool (the bytes copied are the decoded "data").
// Output (standard output, one JSON object): the module's imports and exports, its memory size,
// the buffer addresses, and per scenario the pool count and the two rendered texts with their
// returned lengths and whether a zero byte follows each.
import { readFileSync } from 'node:fs';

const bytes = readFileSync(process.argv[2]);
const module = new WebAssembly.Module(bytes);
const instance = new WebAssembly.Instance(module, {});
const x = instance.exports;
const input = JSON.parse(readFileSync(0, 'utf8'));

const decoder = new TextDecoder();
function read(len) {
  const mem = new Uint8Array(x.memory.buffer);
  const at = x.get_output();
  return { text: decoder.decode(mem.subarray(at, at + len)), len, terminated: mem[at + len] === 0 };
}

const results = [];
for (const scenario of input.scenarios) {
  x.reset();
  for (const pool of scenario.pools) {
    const mem = new Uint8Array(x.memory.buffer);
    const data = Buffer.from(pool.data, 'hex');
    mem.set(data.subarray(0, 2048), x.get_input());
    const address = Buffer.from(pool.address, 'latin1');
    mem.set(address.subarray(0, 48), x.get_pk_buf());
    x.add_pool(address.length, pool.length);
  }
  const count = x.get_pool_count();
  const stats = read(x.render_stats());
  const table = read(x.render_table());
  results.push({ count, stats, table });
}

process.stdout.write(JSON.stringify({
  imports: WebAssembly.Module.imports(module),
  exports: WebAssembly.Module.exports(module),
  memoryBytes: x.memory.buffer.byteLength,
  buffers: { input: x.get_input(), pk: x.get_pk_buf(), output: x.get_output() },
  results,
}));
