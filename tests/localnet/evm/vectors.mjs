// Prints the expected values of the EVM unit tests (src/trading/evm/*_test.cpp,
// src/core/keccak_test.cpp, src/core/secp256k1_ecdsa_test.cpp), computed with ethers and the
// noble libraries rather than with the program's own code. Run by hand when a table changes;
// the tests hold the printed values and never run this.
//
//   node tests/localnet/evm/vectors.mjs
import { secp256k1 } from "@noble/curves/secp256k1.js";
import { hmac } from "@noble/hashes/hmac.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { keccak_256 } from "@noble/hashes/sha3.js";
import { AbiCoder, Transaction, computeAddress, keccak256, solidityPacked } from "ethers";

const hex = (bytes) => Buffer.from(bytes).toString("hex");
const bytesOf = (h) => Uint8Array.from(Buffer.from(h.replace(/^0x/, ""), "hex"));
const big = (bytes) => BigInt("0x" + (hex(bytes) || "0"));
const be32 = (n) => bytesOf(n.toString(16).padStart(64, "0"));
const N = secp256k1.Point.CURVE().n;
const mod = (a, m) => ((a % m) + m) % m;

// The byte pattern the tests build call data and hash inputs from.
const pattern = (len, mul = 7, add = 1) => Uint8Array.from({ length: len }, (_, i) => (i * mul + add) & 0xff);

// ---- Keccak-256 --------------------------------------------------------------------------------
console.log("== keccak256 ==");
console.log('"" ', hex(keccak_256(new Uint8Array())));
console.log('"abc" ', hex(keccak_256(new TextEncoder().encode("abc"))));
for (const len of [135, 136, 137, 200]) console.log(`pattern(${len})`, hex(keccak_256(pattern(len))));

// ---- signing in the program's nonce order ------------------------------------------------------
// HMAC-SHA256 generator of RFC 6979 3.2 with 32 zero bytes of additional input before the key.
function nonceSequence(key, digest) {
  let v = new Uint8Array(32).fill(1);
  let k = new Uint8Array(32);
  for (const sep of [0, 1]) {
    k = hmac(sha256, k, Uint8Array.from([...v, sep, ...new Uint8Array(32), ...key, ...digest]));
    v = hmac(sha256, k, v);
  }
  for (;;) {
    v = hmac(sha256, k, v);
    const cand = big(v);
    if (cand < N) return cand;
    k = hmac(sha256, k, Uint8Array.from([...v, 0]));
    v = hmac(sha256, k, v);
  }
}

function sign(key, digest) {
  const d = big(key);
  const k = nonceSequence(key, digest);
  const R = secp256k1.Point.BASE.multiply(k).toAffine();
  const r = mod(R.x, N);
  let s = mod(secp256k1.Point.Fn.inv(k) * (mod(big(digest), N) + r * d), N);
  let parity = Number(R.y & 1n);
  if (s > N / 2n) {
    s = N - s;
    parity ^= 1;
  }
  return { r, s, parity };
}

function signedTx(keyHex, fields) {
  const tx = Transaction.from({ type: 2, chainId: 4663, accessList: [], ...fields });
  const digest = bytesOf(tx.unsignedHash);
  const key = bytesOf(keyHex);
  const { r, s, parity } = sign(key, digest);
  tx.signature = { r: "0x" + r.toString(16).padStart(64, "0"), s: "0x" + s.toString(16).padStart(64, "0"), yParity: parity };
  // ethers checks the signature against the digest when it recovers the sender.
  if (tx.from.toLowerCase() !== computeAddress("0x" + keyHex).toLowerCase()) throw new Error("recovery mismatch");
  return { unsigned: tx.unsignedSerialized, digest: tx.unsignedHash, raw: tx.serialized, from: tx.from.toLowerCase() };
}

console.log("\n== addresses ==");
const keys = {
  one: "0000000000000000000000000000000000000000000000000000000000000001",
  anvil1: "59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d",
  nMinus1: (N - 1n).toString(16).padStart(64, "0"),
  mixed: "c0ffee254729296a45a3885639ac7e10f9d54979a8d0e5fbd2a1e3d5b7c9e1f3",
};
for (const [name, k] of Object.entries(keys)) console.log(name, computeAddress("0x" + k).toLowerCase());

console.log("\n== signed transactions ==");
const to1 = "0x1111111111111111111111111111111111111111";
const to2 = "0x00000000000000000000000000000000000000ff";
const cases = [
  { key: "one", nonce: 0, tip: 0n, fee: 2000000000n, gas: 30000n, to: to1, value: 0n, data: 0 },
  { key: "anvil1", nonce: 5, tip: 0n, fee: 2000000000n, gas: 21000n, to: to2, value: 1n, data: 100 },
  { key: "nMinus1", nonce: 200, tip: 1n, fee: 18446744073709551615n, gas: 600000n, to: to1, value: 10n ** 18n, data: 516 },
  { key: "mixed", nonce: 4294967296, tip: 7n, fee: 123456789012n, gas: 600000n, to: to2, value: 0n, data: 882 },
  { key: "anvil1", nonce: 127, tip: 0n, fee: 0n, gas: 120000n, to: to1, value: (1n << 256n) - 1n, data: 55 },
  { key: "one", nonce: 128, tip: 0n, fee: 255n, gas: 65536n, to: to2, value: 128n, data: 56 },
];
for (const c of cases) {
  const out = signedTx(keys[c.key], {
    nonce: c.nonce,
    maxPriorityFeePerGas: c.tip,
    maxFeePerGas: c.fee,
    gasLimit: c.gas,
    to: c.to,
    value: c.value,
    data: "0x" + hex(pattern(c.data, 31, 7)),
  });
  console.log(JSON.stringify({ ...c, tip: String(c.tip), fee: String(c.fee), gas: String(c.gas), value: String(c.value), ...out }));
}

console.log("\n== low-level signatures (digest = keccak256(pattern(32, i))) ==");
for (const [name, k] of Object.entries(keys)) {
  const digest = keccak_256(pattern(32, 13, name.length));
  const { r, s, parity } = sign(bytesOf(k), digest);
  console.log(name, hex(digest), r.toString(16).padStart(64, "0"), s.toString(16).padStart(64, "0"), parity);
}

// ---- ABI call data -----------------------------------------------------------------------------
console.log("\n== call data ==");
const abi = AbiCoder.defaultAbiCoder();
const launchpad = "0xe7f1725e7734ce288f8367e1bb143e90bb3f0512";
const quote = "0x5fbdb2315678afecb367f032d93f642f64180aa3";
const vpId = "0x" + hex(pattern(32, 3, 9));
console.log("approve", "0x095ea7b3" + abi.encode(["address", "uint256"], [launchpad, 5000000n]).slice(2));
console.log("buy", "0xfc18d034" + abi.encode(["bytes32", "uint256", "uint256"], [vpId, 2500000n, 1000n]).slice(2));
console.log("sell", "0x7f8f0641" + abi.encode(["bytes32", "uint256", "uint256"], [vpId, 10n ** 18n, 1n]).slice(2));
const createTypes = ["bytes32", "string", "string", "address", "uint256", "uint256", "uint256", "uint256", "uint256", "uint256", "uint256", "uint8"];
console.log("create MyCoin", "0x372e6226" + abi.encode(createTypes, [vpId, "MyCoin", "MYC", quote, 8n, 42n, 1000000000n, 0n, 0n, 10000000000n, 10000000000n, 0]).slice(2));
const name32 = "N".repeat(32);
console.log("create 32/16", "0x372e6226" + abi.encode(createTypes, [vpId, name32, "S".repeat(16), quote, 1n, 2n, 1000000000n * 10n ** 18n, 0n, 3600n, 1234500000n, 1234500000n, 18]).slice(2));
console.log("vpoolInfo", "0x7437cf97" + vpId.slice(2));

console.log("\n== automatic vpId ==");
const creator = computeAddress("0x" + keys.anvil1).toLowerCase();
for (const [name, symbol, nonce] of [["MyCoin", "MYC", 0n], ["MyCoin", "MYC", 1n], [name32, "S".repeat(16), 18446744073709551615n]]) {
  const nameBytes = new Uint8Array(32);
  nameBytes.set(new TextEncoder().encode(name));
  const symBytes = new Uint8Array(16);
  symBytes.set(new TextEncoder().encode(symbol));
  const packed = solidityPacked(["bytes32", "bytes16", "address", "uint64"], [nameBytes, symBytes, creator, nonce]);
  console.log(name, symbol, String(nonce), keccak256(packed));
}
