// Writes a local-node fixture of N farms, migration pools or lotteries under the demo program id,
// for the listing benchmark: node bench/make_listing_fixture.mjs KIND N OUT.json
// KIND is farm, migrate or lottery; every account decodes and makes one row of its listing.
import fs from "node:fs";
import {
  DEMO_PROGRAM_ID,
  accountJson,
  counterKey,
  keyBytes,
  taggedKey,
} from "../tests/localnet/make_demo_accounts.mjs";

const [kind, countText, out] = process.argv.slice(2);
const count = Number(countText);
if (!["farm", "migrate", "lottery"].includes(kind) || !Number.isInteger(count) || count <= 0) {
  console.error("usage: node bench/make_listing_fixture.mjs farm|migrate|lottery N OUT.json");
  process.exit(1);
}

// The 32 bytes of the key whose bytes all equal `tag`.
const key = (tag) => keyBytes(taggedKey(tag));

// A distinct, valid address per account.
const addressOf = (i) => counterKey(9, i);

function farmBytes(i) {
  const b = Buffer.alloc(120);
  b.write("FARMSWAP", 0, "latin1");
  key(2 + (i % 50)).copy(b, 8);
  key(3).copy(b, 40);
  b.writeBigUInt64LE(BigInt(1000 + (i % 17)), 72);
  b.writeBigInt64LE(1_700_000_000n, 80);
  b.writeBigInt64LE(1_800_000_000n, 88);
  b.writeBigUInt64LE(BigInt(1_000_000_000 + i * 7919), 96);
  return b;
}

function migrationBytes(i) {
  const b = Buffer.alloc(512);
  b.write("MIGPOOL!", 0, "latin1");
  key(1).copy(b, 8);
  key(2 + (i % 50)).copy(b, 40);
  key(60 + (i % 40)).copy(b, 72);
  b.writeUInt8(i % 13, 168);
  b.writeUInt8(i % 5 === 0 ? 1 : 0, 170);
  b.writeBigUInt64LE(BigInt(i % 1000), 256);
  b.writeBigUInt64LE(BigInt(i * 3), 264);
  return b;
}

function lotteryBytes(i) {
  const b = Buffer.alloc(152);
  b.write("LOTTERY!", 0, "latin1");
  key(2 + (i % 50)).copy(b, 8);
  key(1).copy(b, 40);
  key(4).copy(b, 72);
  b.writeBigUInt64LE(1000n, 104);
  b.writeBigUInt64LE(BigInt(i % 500), 112);
  b.writeBigUInt64LE(BigInt(i) * 1_000_000_000n, 120);
  b.writeBigInt64LE(1_750_000_000n, 128);
  b.writeUInt8(i % 3 === 0 ? 1 : 0, 144);
  return b;
}

const bytesOf = { farm: farmBytes, migrate: migrationBytes, lottery: lotteryBytes }[kind];
const stream = fs.createWriteStream(out);
stream.write(`{"programId":"${DEMO_PROGRAM_ID}","accounts":[`);
for (let i = 0; i < count; i++) {
  const account = accountJson(addressOf(i), DEMO_PROGRAM_ID, bytesOf(i));
  if (!stream.write((i ? "," : "") + JSON.stringify(account))) {
    await new Promise((resolve) => stream.once("drain", resolve));
  }
}
stream.end("]}\n");
