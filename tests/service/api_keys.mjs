// API-key signup on the product-service stand-in: the request is checked as the service checks
// it (the message names the wallet, and the wallet's Ed25519 signature over the message verifies)
// and a key is issued. Refusals other than these are scripted. See README.md.
import crypto from "node:crypto";

// The prefix of every key the stand-in issues: the program's default key prefix.
export const KEY_PREFIX = "velmor_sk_";
// DER prefix of an Ed25519 public key (SubjectPublicKeyInfo) before its 32 raw bytes.
const ED25519_SPKI_PREFIX = Buffer.from("302a300506032b6570032100", "hex");
const ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// The bytes of a base58 text; null when a character is not of the alphabet.
function base58Decode(text) {
  let n = 0n;
  for (const c of text) {
    const digit = ALPHABET.indexOf(c);
    if (digit < 0) return null;
    n = n * 58n + BigInt(digit);
  }
  const bytes = [];
  while (n > 0n) {
    bytes.unshift(Number(n % 256n));
    n /= 256n;
  }
  for (const c of text) {
    if (c !== "1") break;
    bytes.unshift(0);
  }
  return Buffer.from(bytes);
}

const refuse = (status, error) => ({ status, body: JSON.stringify({ error }) });

// POST /v1/api-keys: {"wallet","signature","message","label"} -> {"key"} or {"error"}.
export function apiKeySignup(request) {
  let b;
  try {
    b = JSON.parse(request.body);
  } catch {
    return refuse(400, "body is not JSON");
  }
  if (typeof b?.wallet !== "string" || typeof b.signature !== "string" || typeof b.message !== "string") {
    return refuse(400, "wallet, signature and message are required");
  }
  const wallet = base58Decode(b.wallet);
  if (!wallet || wallet.length !== 32) return refuse(400, "wallet is not a public key");
  if (!/^[0-9a-f]{128}$/.test(b.signature)) return refuse(400, "signature is not 128 hex digits");
  if (!/^Sign to generate API key for [^\n]+\nTimestamp: \d+\nWallet: /.test(b.message) ||
      !b.message.endsWith(`\nWallet: ${b.wallet}`)) {
    return refuse(400, "message does not name the wallet");
  }
  let verified = false;
  try {
    const key = crypto.createPublicKey({
      key: Buffer.concat([ED25519_SPKI_PREFIX, wallet]),
      format: "der",
      type: "spki",
    });
    verified = crypto.verify(null, Buffer.from(b.message, "utf8"), key, Buffer.from(b.signature, "hex"));
  } catch {}
  if (!verified) return refuse(401, "invalid signature");
  const id = crypto.createHash("sha256").update(b.wallet).digest("hex").slice(0, 32);
  return { status: 200, body: JSON.stringify({ key: KEY_PREFIX + id }) };
}
