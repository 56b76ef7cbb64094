// Transaction decoding for the local node: the legacy wire form taken apart with @solana/kit,
// signature checks, key flags, and the rewrite that leaves the protocol's instructions out.
import crypto from "node:crypto";
import {
  getBase58Decoder,
  getBase58Encoder,
  getCompiledTransactionMessageDecoder,
  getCompiledTransactionMessageEncoder,
  getTransactionDecoder,
} from "@solana/kit";

const base58Decoder = getBase58Decoder();
const base58Encoder = getBase58Encoder();
const txDecoder = getTransactionDecoder();
const messageDecoder = getCompiledTransactionMessageDecoder();
const messageEncoder = getCompiledTransactionMessageEncoder();

// DER prefix of an Ed25519 public key in SubjectPublicKeyInfo form; the raw key follows it.
const ED25519_SPKI_PREFIX = Buffer.from("302a300506032b6570032100", "hex");

export const toBase58 = (bytes) => base58Decoder.decode(bytes);
export const fromBase58 = (text) => Uint8Array.from(base58Encoder.encode(text));
export const toHex = (bytes) => Buffer.from(bytes).toString("hex");

function verifyEd25519(pubkeyText, message, signature) {
  if (!signature || signature.every((b) => b === 0)) return false;
  try {
    const key = crypto.createPublicKey({
      key: Buffer.concat([ED25519_SPKI_PREFIX, Buffer.from(fromBase58(pubkeyText))]),
      format: "der",
      type: "spki",
    });
    return crypto.verify(null, message, key, signature);
  } catch {
    return false;
  }
}

// Decodes base64 wire bytes. Throws on bytes that are not a legacy transaction.
export function decodeTransaction(base64) {
  const wire = Buffer.from(base64, "base64");
  const tx = txDecoder.decode(wire);
  const message = messageDecoder.decode(tx.messageBytes);
  if (message.version !== "legacy") throw new Error("only legacy transactions are served");
  const { numSignerAccounts, numReadonlySignerAccounts, numReadonlyNonSignerAccounts } =
    message.header;
  const n = message.staticAccounts.length;
  const keys = message.staticAccounts.map((pubkey, i) => ({
    pubkey,
    signer: i < numSignerAccounts,
    writable:
      i < numSignerAccounts
        ? i < numSignerAccounts - numReadonlySignerAccounts
        : i < n - numReadonlyNonSignerAccounts,
  }));
  const signatures = message.staticAccounts.slice(0, numSignerAccounts).map((pubkey) => {
    const sig = tx.signatures[pubkey] ?? null;
    return {
      pubkey,
      signature: sig ? toBase58(sig) : null,
      verified: verifyEd25519(pubkey, tx.messageBytes, sig),
    };
  });
  const instructions = message.instructions.map((ix) => ({
    programId: message.staticAccounts[ix.programAddressIndex],
    accounts: [...(ix.accountIndices ?? [])],
    data: toHex(ix.data ?? new Uint8Array()),
  }));
  return { tx, message, keys, signatures, instructions, blockhash: message.lifetimeToken };
}

// The same transaction with only the instructions at `keep` (original indexes, in order) and the
// given blockhash, ready for litesvm (which is run without its own signature check).
export function rewriteTransaction(decoded, keep, blockhash) {
  const message = {
    ...decoded.message,
    lifetimeToken: blockhash,
    instructions: keep.map((i) => decoded.message.instructions[i]),
  };
  return { messageBytes: messageEncoder.encode(message), signatures: decoded.tx.signatures };
}
