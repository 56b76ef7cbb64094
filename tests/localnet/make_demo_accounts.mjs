// Writes demo-accounts.json, the sample that `make demo` loads into the local node: a few
// two-token pools of well-known tokens (so their symbols show) under the built-in placeholder
// program id, each at its real pool address (seeds "pool" and token0's mint), and the mints they
// trade. Pool bytes are laid out field by field at the pool account's offsets.
//
//   node tests/localnet/make_demo_accounts.mjs [OUT.json]   (default: beside this script)
//
// The layout helpers are exported for other generators (the pool-list benchmark).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { address, getAddressEncoder, getProgramDerivedAddress } from "@solana/kit";

export const DEMO_PROGRAM_ID = "AMMVe1morProgramP1aceho1der11111111111111111";
export const TOKEN_PROGRAM_ID = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
export const POOL_ACCOUNT_SIZE = 1024;
const MINT_ACCOUNT_SIZE = 82;

const MINTS = {
  SOL: { mint: "So11111111111111111111111111111111111111112", decimals: 9 },
  USDC: { mint: "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", decimals: 6 },
  USDT: { mint: "Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB", decimals: 6 },
  BONK: { mint: "DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263", decimals: 5 },
  mSOL: { mint: "mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So", decimals: 9 },
};

const encoder = getAddressEncoder();
export const keyBytes = (text) => Buffer.from(encoder.encode(address(text)));

// The base58 text of 32 bytes.
function base58Of(bytes) {
  const alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  let n = BigInt("0x" + bytes.toString("hex"));
  let text = "";
  while (n > 0n) {
    text = alphabet[Number(n % 58n)] + text;
    n /= 58n;
  }
  for (const b of bytes) {
    if (b !== 0) break;
    text = "1" + text;
  }
  return text;
}

// A key whose 32 bytes all equal `tag`, as a base58 text.
export function taggedKey(tag) {
  return base58Of(Buffer.alloc(32, tag));
}

// The i-th of a run of distinct keys (`fill` in every byte but the last four, which hold i + 1,
// big-endian), as a base58 text: the addresses of a benchmark's many accounts.
export function counterKey(fill, i) {
  const bytes = Buffer.alloc(32, fill);
  bytes.writeUInt32BE(i + 1, 28);
  return base58Of(bytes);
}

// The 1,024 bytes of a two-token pool ("POOLSWAP"). Keys are base58 texts, amounts BigInt.
export function poolAccountBytes(f) {
  const b = Buffer.alloc(POOL_ACCOUNT_SIZE);
  b.write("POOLSWAP", 0, "latin1");
  keyBytes(f.authority).copy(b, 8);
  keyBytes(f.mint0).copy(b, 40);
  keyBytes(f.mint1).copy(b, 72);
  keyBytes(f.vault0).copy(b, 104);
  keyBytes(f.vault1).copy(b, 136);
  keyBytes(f.lpMint).copy(b, 168);
  b.writeBigUInt64LE(f.amp, 200);
  b.writeBigUInt64LE(f.amp, 216); // target_amp: no ramp running
  b.writeBigUInt64LE(f.feeBps, 240);
  b.writeBigUInt64LE(f.adminFee ?? 50n, 248);
  b.writeBigUInt64LE(f.balance0, 256);
  b.writeBigUInt64LE(f.balance1, 264);
  b.writeBigUInt64LE(f.lpSupply, 272);
  b.writeBigUInt64LE(f.volume0 ?? 0n, 296);
  b.writeBigUInt64LE(f.volume1 ?? 0n, 304);
  b.writeUInt8(f.paused ? 1 : 0, 312);
  b.writeUInt8(f.bump ?? 255, 313);
  return b;
}

// An initialised SPL Token mint of 82 bytes with no mint or freeze authority.
export function mintAccountBytes(decimals, supply) {
  const b = Buffer.alloc(MINT_ACCOUNT_SIZE);
  b.writeBigUInt64LE(supply, 36);
  b.writeUInt8(decimals, 44);
  b.writeUInt8(1, 45);
  return b;
}

export async function poolAddress(programId, mint0) {
  const [pda] = await getProgramDerivedAddress({
    programAddress: address(programId),
    seeds: ["pool", encoder.encode(address(mint0))],
  });
  return pda;
}

export function accountJson(addressText, owner, data, lamports = 10_000_000) {
  return { address: addressText, owner, lamports, data: data.toString("base64"), executable: false };
}

// The sample pools: [token0, token1, amp, fee in bps, balance0, balance1] in whole tokens.
const SAMPLE_POOLS = [
  ["SOL", "USDC", 1n, 30n, 1_250n, 187_500n],
  ["USDC", "USDT", 100n, 4n, 2_500_000n, 2_480_000n],
  ["mSOL", "SOL", 200n, 5n, 40_000n, 43_000n],
  ["USDT", "SOL", 1n, 25n, 90_000n, 600n],
  ["BONK", "SOL", 1n, 100n, 0n, 0n], // empty: listed as hidden
];

export async function demoAccounts() {
  const accounts = [];
  const raw = (symbol, whole) => whole * 10n ** BigInt(MINTS[symbol].decimals);
  let tag = 0xd0;
  for (const [t0, t1, amp, feeBps, whole0, whole1] of SAMPLE_POOLS) {
    const mint0 = MINTS[t0].mint;
    const fields = {
      authority: taggedKey(0xa0),
      mint0,
      mint1: MINTS[t1].mint,
      vault0: taggedKey(tag++),
      vault1: taggedKey(tag++),
      lpMint: taggedKey(tag++),
      amp,
      feeBps,
      balance0: raw(t0, whole0),
      balance1: raw(t1, whole1),
      lpSupply: raw("SOL", whole0 + whole1),
    };
    accounts.push(
      accountJson(await poolAddress(DEMO_PROGRAM_ID, mint0), DEMO_PROGRAM_ID, poolAccountBytes(fields)),
    );
  }
  for (const { mint, decimals } of Object.values(MINTS)) {
    accounts.push(accountJson(mint, TOKEN_PROGRAM_ID, mintAccountBytes(decimals, 10n ** 18n)));
  }
  return { programId: DEMO_PROGRAM_ID, accounts };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const out =
    process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), "demo-accounts.json");
  const fixture = await demoAccounts();
  fs.writeFileSync(out, JSON.stringify(fixture, null, 1) + "\n");
  console.error(`wrote ${fixture.accounts.length} accounts to ${out}`);
  for (const a of fixture.accounts.slice(0, SAMPLE_POOLS.length)) console.error(`  pool ${a.address}`);
}
