// Writes a local-node fixture of N two-token pools under the demo program id, for the pool-list
// benchmark: node bench/make_pool_fixture.mjs N OUT.json [LISTING.txt]
// LISTING.txt, when given, receives what `pool list` must show of them, worked out here apart
// from the program: the pool count, then the addresses of the first 50 rows (largest balance0 +
// balance1 first, ties in fixture order).
import fs from "node:fs";
import {
  DEMO_PROGRAM_ID,
  accountJson,
  counterKey,
  poolAccountBytes,
  taggedKey,
} from "../tests/localnet/make_demo_accounts.mjs";

const count = Number(process.argv[2]);
const out = process.argv[3];
const listingOut = process.argv[4];
if (!Number.isInteger(count) || count <= 0 || !out) {
  console.error("usage: node bench/make_pool_fixture.mjs N OUT.json [LISTING.txt]");
  process.exit(1);
}
const LISTED_ROWS = 50;

// A distinct, valid address per pool; the first byte stays 7: no leading zeros.
const addressOf = (i) => counterKey(7, i);

const stream = fs.createWriteStream(out);
stream.write(`{"programId":"${DEMO_PROGRAM_ID}","accounts":[`);
const tvls = [];
for (let i = 0; i < count; i++) {
  const fields = {
    authority: taggedKey(1),
    mint0: taggedKey(2 + (i % 50)),
    mint1: taggedKey(60 + (i % 40)),
    vault0: taggedKey(4),
    vault1: taggedKey(5),
    lpMint: taggedKey(6),
    amp: BigInt(i % 3 === 0 ? 1 : 100),
    feeBps: 4n,
    balance0: BigInt(1_000_000 + ((i * 7919) % 1_000_003)),
    balance1: BigInt(2_000_000 + ((i * 104729) % 999_983)),
    lpSupply: 3_000_000n,
  };
  const account = accountJson(addressOf(i), DEMO_PROGRAM_ID, poolAccountBytes(fields));
  tvls.push(fields.balance0 + fields.balance1);
  // Write in steps the stream can take, so that 200,000 pools need no buffer of the whole file.
  if (!stream.write((i ? "," : "") + JSON.stringify(account))) {
    await new Promise((resolve) => stream.once("drain", resolve));
  }
}
stream.end("]}\n");

if (listingOut) {
  const order = [...tvls.keys()].sort((a, b) => (tvls[b] > tvls[a] ? 1 : tvls[b] < tvls[a] ? -1 : a - b));
  const lines = [String(count), ...order.slice(0, LISTED_ROWS).map(addressOf)];
  fs.writeFileSync(listingOut, lines.join("\n") + "\n");
}
