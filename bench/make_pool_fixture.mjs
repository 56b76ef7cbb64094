// Writes a local-node fixture of N two-token pools under the demo program id, for the pool-list
// benchmark: node bench/make_pool_fixture.mjs N OUT.json [LISTING.txt] [--app]
// LISTING.txt, when given, receives what `pool list` must show of them, worked out here apart
// from the program: the pool count, then the addresses of the first 50 rows (largest balance0 +
// balance1 first, ties in fixture order).
// --app shapes the pools as the application benchmark wants them, closer to a live network: each
// pool its own token against one of three quote tokens, a day of hourly candles and a week of
// daily ones, trades counted, every tenth pool empty. LISTING.txt.label then receives the start of
// the first row's pair label as the Pools panel shows it ("AbCd..yz/").
import fs from "node:fs";
import {
  DEMO_PROGRAM_ID,
  accountJson,
  counterKey,
  poolAccountBytes,
  taggedKey,
} from "../tests/localnet/make_demo_accounts.mjs";

const args = process.argv.slice(2).filter((a) => a !== "--app");
const app = process.argv.includes("--app");
const count = Number(args[0]);
const out = args[1];
const listingOut = args[2];
if (!Number.isInteger(count) || count <= 0 || !out) {
  console.error("usage: node bench/make_pool_fixture.mjs N OUT.json [LISTING.txt]");
  process.exit(1);
}
const LISTED_ROWS = 50;

// A distinct, valid address per pool; the first byte stays 7: no leading zeros.
const addressOf = (i) => counterKey(7, i);
// The application shape's own token of pool i; its quote tokens are taggedKey(60 .. 62).
const appMintOf = (i) => counterKey(3, i);

// Candle rings and trade counter of the application shape, at the pool account's offsets.
function addActivity(bytes, i) {
  const candle = (at, k) => {
    bytes.writeUInt32LE(1_000_000 + ((i * 37 + k * 11) % 500_000), at);
    bytes.writeUInt16LE(200 + (k % 7), at + 4); // high above open
    bytes.writeUInt16LE(100 + (k % 5), at + 6); // low below open
    bytes.writeInt16LE(((i + k) % 201) - 100, at + 8); // close
    bytes.writeUInt16LE(1 + (k % 9), at + 10); // volume
  };
  for (let k = 0; k < 24; k++) candle(544 + 12 * k, k);
  for (let k = 0; k < 7; k++) candle(832 + 12 * k, k);
  bytes.writeBigUInt64LE(BigInt(i % 200), 376); // trade count
  bytes.writeUInt8(i % 24, 408); // newest hourly candle
  bytes.writeUInt8(i % 7, 409); // newest daily candle
}

// "AbCd..yz": how the application labels a token it does not know.
const shortLabel = (text) => text.slice(0, 4) + ".." + text.slice(-2);

const stream = fs.createWriteStream(out);
stream.write(`{"programId":"${DEMO_PROGRAM_ID}","accounts":[`);
const tvls = [];
for (let i = 0; i < count; i++) {
  const fields = {
    authority: taggedKey(1),
    mint0: app ? appMintOf(i) : taggedKey(2 + (i % 50)),
    mint1: app ? taggedKey(60 + (i % 3)) : taggedKey(60 + (i % 40)),
    vault0: taggedKey(4),
    vault1: taggedKey(5),
    lpMint: taggedKey(6),
    amp: BigInt(i % 3 === 0 ? 1 : 100),
    feeBps: 4n,
    balance0: BigInt(1_000_000 + ((i * 7919) % 1_000_003)),
    balance1: BigInt(2_000_000 + ((i * 104729) % 999_983)),
    lpSupply: 3_000_000n,
  };
  if (app && i % 10 === 9) fields.balance0 = fields.balance1 = 0n;
  const bytes = poolAccountBytes(fields);
  if (app) addActivity(bytes, i);
  const account = accountJson(addressOf(i), DEMO_PROGRAM_ID, bytes);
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
  if (app) fs.writeFileSync(listingOut + ".label", shortLabel(appMintOf(order[0])) + "/");
}
