// A local Solana JSON-RPC node for the tests and the demo: the real runtime (litesvm) behind the
// reply shapes of a real node, a stand-in for the protocol program (which is not deployed here),
// and admin calls that script faults. See README.md.
//
//   node node.mjs --port 0 --ready-file F [--accounts FIXTURE.json] [--program-id ID]...
//                 [--pubsub-port P] [--tls-cert CERT.pem --tls-key KEY.pem]
import fs from "node:fs";
import http from "node:http";
import { LiteSVM } from "litesvm";
import { errorText, transactionError } from "./errors.mjs";
import { startPubsub } from "./pubsub.mjs";
import { decodeTransaction, fromBase58, rewriteTransaction, toBase58 } from "./wire.mjs";

const U64_MAX = 18446744073709551615n;
const BLOCKHASH_LIFETIME = 150n; // blocks a blockhash stays valid, as on a real cluster
const STANDIN_UNITS = 1000n; // compute units the protocol stand-in reports per instruction
const TOKEN_PROGRAMS = [
  "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA",
  "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb",
];

// ---- command line ----------------------------------------------------------------------------

function parseArgs(argv) {
  const opts = {
    port: 8899, pubsubPort: null, readyFile: null, accounts: null, programIds: [], tlsCert: null, tlsKey: null,
  };
  for (let i = 0; i < argv.length; i++) {
    const next = () => argv[++i];
    if (argv[i] === "--port") opts.port = Number(next());
    else if (argv[i] === "--ready-file") opts.readyFile = next();
    else if (argv[i] === "--accounts") opts.accounts = next();
    else if (argv[i] === "--program-id") opts.programIds.push(next());
    else if (argv[i] === "--pubsub-port") opts.pubsubPort = Number(next());
    else if (argv[i] === "--tls-cert") opts.tlsCert = next();
    else if (argv[i] === "--tls-key") opts.tlsKey = next();
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  // PubSub listens on the port after the RPC port, as a validator does (any free one with port 0,
  // or when that one is taken).
  opts.pubsubPortDerived = opts.pubsubPort === null;
  opts.pubsubPort ??= opts.port === 0 ? 0 : opts.port + 1;
  return opts;
}

const opts = parseArgs(process.argv.slice(2));
// A fixture is either a list of accounts or {"programId": ..., "accounts": [...]}.
const fixture = opts.accounts ? JSON.parse(fs.readFileSync(opts.accounts, "utf8")) : [];
const fixtureAccounts = Array.isArray(fixture) ? fixture : (fixture.accounts ?? []);
// The protocol program: the first --program-id, else the fixture's. Its stand-in writes the
// accounts below; every further id (and those of /admin/program-ids) is stood in for too.
const programId = opts.programIds[0] ?? fixture.programId ?? null;
const fixedStandIns = [programId, ...opts.programIds.slice(1)].filter((id) => id !== null);

// A PumpFun trade: the direct buy and sell, or the protocol's rtexec whose code holds an EXT_SWAP
// of dex 1. Data hex of the tags.
const PUMP_BUY_TAG = "66063d1201daebea";
const PUMP_SELL_TAG = "33e685a4017f83ad";
const RTEXEC_TAG = "0000636578657472";
const FEE_NOT_ALLOWED = 6000;

// ---- state -----------------------------------------------------------------------------------

let state;
let pubsub = null; // started once the runtime holds its first state

// Tells PubSub subscribers that the account at `address` was written.
function accountWritten(address) {
  // Reading the account back costs more than writing it; a preload of 50,000 accounts would
  // spend seconds on it with nobody listening.
  if (!pubsub?.watchesAccounts()) return;
  const account = state.svm.getAccount(address);
  if (account.exists) pubsub.notifyAccount(address, account);
}

function freshState() {
  const s = {
    svm: new LiteSVM().withSigverify(false),
    slot: 1n,
    blockHeight: 1n,
    blockhashes: new Map(), // blockhash -> last valid block height
    current: null, // the blockhash handed out now
    statuses: new Map(), // signature -> {slot, err, keys}
    transactions: new Map(), // signature -> {slot, err, keys, logs, preBalances, postBalances}
    held: [], // {signature, decoded}: accepted sends kept back until /admin/land-held
    history: [], // signatures in landing order, for getSignaturesForAddress
    rentEpochs: new Map(), // address -> rentEpoch given at preload
    faults: [], // {method, count, ...}
    programError: null, // {code, count, scope, programId}
    standIns: new Set(fixedStandIns), // program ids whose instructions are stood in for
    pump: null, // {program, allowed: Set or null}: PumpFun's stand-in id and its fee allow-list
    programWrites: [], // accounts written when the next protocol transaction lands
    log: [],
    requests: [],
  };
  state = s;
  newBlockhash();
  preload(fixtureAccounts);
}

function newBlockhash() {
  state.svm.expireBlockhash();
  state.current = state.svm.latestBlockhash();
  state.blockhashes.set(state.current, state.blockHeight + BLOCKHASH_LIFETIME);
}

// One block passes: slot and height move on; an outlived blockhash is replaced.
function advance(blocks = 1n) {
  state.slot += blocks;
  state.blockHeight += blocks;
  state.svm.warpToSlot(state.slot);
  if (state.blockhashes.get(state.current) < state.blockHeight) newBlockhash();
  pubsub?.notifySlot(state.slot);
}

function preload(accounts) {
  for (const a of accounts) {
    const data = Buffer.from(a.data ?? "", "base64");
    state.svm.setAccount({
      address: a.address,
      programAddress: a.owner ?? "11111111111111111111111111111111",
      lamports: BigInt(a.lamports ?? 0),
      data: new Uint8Array(data),
      executable: Boolean(a.executable),
      space: BigInt(data.length),
    });
    if (a.rentEpoch !== undefined) state.rentEpochs.set(a.address, BigInt(a.rentEpoch));
    accountWritten(a.address);
  }
}

// ---- reply shapes ----------------------------------------------------------------------------

const context = () => ({ apiVersion: "2.2.0", slot: state.slot });

// Real nodes report rentEpoch u64::MAX for rent-exempt accounts (every account nowadays).
function rentEpochOf(address, account) {
  if (state.rentEpochs.has(address)) return state.rentEpochs.get(address);
  const exempt = account.lamports >= state.svm.minimumBalanceForRentExemption(account.space);
  return exempt ? U64_MAX : 0n;
}

// `slice` ({offset, length}, a listing's dataSlice) keeps only those bytes of the data, as a real
// node does; "space" stays the whole size.
function accountJson(address, account, slice) {
  const data = slice
    ? account.data.subarray(slice.offset, slice.offset + slice.length)
    : account.data;
  return {
    data: [Buffer.from(data).toString("base64"), "base64"],
    executable: account.executable,
    lamports: account.lamports,
    owner: account.programAddress,
    rentEpoch: rentEpochOf(address, account),
    space: account.space,
  };
}

function getAccount(address) {
  const account = state.svm.getAccount(address);
  return account.exists ? accountJson(address, account) : null;
}

function matchesFilters(account, filters) {
  for (const f of filters ?? []) {
    if (f.dataSize !== undefined && account.data.length !== f.dataSize) return false;
    if (f.memcmp) {
      const want =
        f.memcmp.encoding === "base64"
          ? Buffer.from(f.memcmp.bytes, "base64")
          : Buffer.from(fromBase58(f.memcmp.bytes));
      const off = f.memcmp.offset;
      if (off + want.length > account.data.length) return false;
      if (!Buffer.from(account.data.subarray(off, off + want.length)).equals(want)) return false;
    }
  }
  return true;
}

function readPubkey(data, offset) {
  return toBase58(data.subarray(offset, offset + 32));
}

function tokenAccountJson(account) {
  const d = account.data;
  const mint = readPubkey(d, 0);
  const amount = Buffer.from(d).readBigUInt64LE(64);
  const mintAccount = state.svm.getAccount(mint);
  const decimals = mintAccount.exists && mintAccount.data.length >= 45 ? mintAccount.data[44] : 0;
  const ui = Number(amount) / 10 ** decimals;
  return {
    data: {
      parsed: {
        info: {
          isNative: Buffer.from(d).readUInt32LE(109) === 1,
          mint,
          owner: readPubkey(d, 32),
          state: d[108] === 2 ? "frozen" : "initialized",
          tokenAmount: {
            amount: amount.toString(),
            decimals,
            uiAmount: ui,
            uiAmountString: ui.toString(),
          },
        },
        type: "account",
      },
      program: account.programAddress === TOKEN_PROGRAMS[0] ? "spl-token" : "spl-token-2022",
      space: account.space,
    },
    executable: false,
    lamports: account.lamports,
    owner: account.programAddress,
    rentEpoch: rentEpochOf(account.address, account),
    space: account.space,
  };
}

function statusJson(signature) {
  const s = state.statuses.get(signature);
  if (!s) return null;
  return {
    confirmationStatus: s.confirmationStatus ?? "confirmed",
    confirmations: 0,
    err: s.err,
    slot: s.slot,
    status: s.err === null ? { Ok: null } : { Err: s.err },
  };
}

// ---- transactions ----------------------------------------------------------------------------

const isProtocol = (decoded, i) => state.standIns.has(decoded.instructions[i].programId);

// Splits litesvm's logs into one chunk per top-level instruction.
function logChunks(logs) {
  const chunks = [];
  for (const line of logs) {
    if (/^Program \S+ invoke \[1\]$/.test(line) || chunks.length === 0) chunks.push([]);
    chunks[chunks.length - 1].push(line);
  }
  return chunks;
}

// The instruction the pending scripted program error fails, when it applies to this kind of run
// ("simulate" or "send") and the transaction holds an instruction of its program (any stand-in
// program when it names none): [index, code], else null.
function takeProgramError(decoded, standIns, kind) {
  const pe = state.programError;
  if (!pe || (pe.scope !== "all" && pe.scope !== kind)) return null;
  const target = standIns.find((i) => !pe.programId || decoded.instructions[i].programId === pe.programId);
  if (target === undefined) return null;
  if (--pe.count <= 0) state.programError = null;
  return [target, pe.code];
}

// The EXT_SWAP of dex 1 in an rtexec's code (SET, STORE and EXT_SWAP are walked; any other op
// ends the walk): its dir byte, or null.
function pumpSwapDir(data) {
  for (let at = 25; at < data.length; ) {
    const op = data[at];
    if (op === 0xd0) {
      if (at + 6 > data.length) return null;
      if (data[at + 1] === 1) return data[at + 2];
      at += 6;
    } else if (op === 0x20) at += 9;
    else if (op === 0x10) at += 2;
    else return null;
  }
  return null;
}

// A PumpFun trade as the stand-in sees it: {sell, amount, limit, tokenAccount, feeRecipient, user},
// or null. The amount is the direct data's, or the rtexec's total_in, at bytes 8..16; the limit
// (a buy's most SOL, a sell's least) the direct data's second word, or the rtexec's min_out, at
// bytes 16..24.
function pumpTrade(decoded, ix) {
  const data = Buffer.from(ix.data, "hex");
  if (data.length < 24 || ix.accounts.length < 7) return null;
  const tag = ix.data.slice(0, 16);
  let sell;
  if (state.pump && ix.programId === state.pump.program) {
    if (tag !== PUMP_BUY_TAG && tag !== PUMP_SELL_TAG) return null;
    sell = tag === PUMP_SELL_TAG;
  } else if (ix.programId === programId && tag === RTEXEC_TAG) {
    const dir = pumpSwapDir(data);
    if (dir === null) return null;
    sell = (dir & 1) === 1;
  } else {
    return null;
  }
  const key = (k) => decoded.keys[ix.accounts[k]].pubkey;
  return {
    sell,
    amount: data.readBigUInt64LE(8),
    limit: data.readBigUInt64LE(16),
    tokenAccount: key(5),
    feeRecipient: key(1),
    user: key(6),
  };
}

// The side of the first PumpFun trade a transaction holds ("buy" or "sell"), or null.
function pumpSideOf(decoded) {
  for (let i = 0; i < decoded.instructions.length; i++) {
    if (!isProtocol(decoded, i)) continue;
    const trade = pumpTrade(decoded, decoded.instructions[i]);
    if (trade) return trade.sell ? "sell" : "buy";
  }
  return null;
}

// The SOL a landed PumpFun trade moves for its user: a buy pays two thirds of its most SOL (the
// SOL the client spends, which it allows half as much again), a sell receives its least.
function pumpSolDelta(trade) {
  return trade.sell ? trade.limit : -((2n * trade.limit + 2n) / 3n);
}

// Adds `delta` (a BigInt) to an account's lamports, never below zero.
function adjustLamports(address, delta) {
  const account = state.svm.getAccount(address);
  if (!account.exists) return;
  const lamports = account.lamports + delta;
  state.svm.setAccount({
    address,
    programAddress: account.programAddress,
    lamports: lamports < 0n ? 0n : lamports,
    data: new Uint8Array(account.data),
    executable: account.executable,
    space: BigInt(account.data.length),
  });
}

// Adds `delta` (a BigInt, negative for a sell) to a token account's amount, never below zero.
function adjustTokens(address, delta) {
  const account = state.svm.getAccount(address);
  if (!account.exists || account.data.length < 72) return;
  const data = Buffer.from(account.data);
  const amount = data.readBigUInt64LE(64) + delta;
  data.writeBigUInt64LE(amount < 0n ? 0n : amount, 64);
  restoreAccount(address, account, data);
}

function restoreAccount(address, account, data = account.data) {
  state.svm.setAccount({
    address,
    programAddress: account.programAddress,
    lamports: account.lamports,
    data: new Uint8Array(data),
    executable: account.executable,
    space: BigInt(data.length),
  });
}

// Runs a decoded transaction: the protocol's instructions are stood in for, the rest runs in
// litesvm. `apply` commits the outcome (sendTransaction); otherwise it is a simulation.
// Returns {err, logs, unitsConsumed}.
function execute(decoded, apply) {
  const n = decoded.instructions.length;
  const protocol = [...Array(n).keys()].filter((i) => isProtocol(decoded, i));
  let [failAt, code] = (protocol.length > 0 && takeProgramError(decoded, protocol, apply ? "send" : "simulate")) || [n, null];
  // A PumpFun trade whose fee recipient is not on the allow-list fails as PumpFun refuses it.
  const trades = new Map(protocol.map((i) => [i, pumpTrade(decoded, decoded.instructions[i])]));
  for (const i of protocol) {
    const trade = trades.get(i);
    const allowed = state.pump?.allowed;
    if (i < failAt && trade && allowed && !allowed.has(trade.feeRecipient)) {
      [failAt, code] = [i, FEE_NOT_ALLOWED];
    }
  }
  const ran = protocol.filter((i) => i < failAt);
  // A sell takes its tokens before the later instructions run (a close of the emptied account).
  const saved = new Map();
  for (const i of ran) {
    const trade = trades.get(i);
    if (!trade?.sell) continue;
    if (!saved.has(trade.tokenAccount)) saved.set(trade.tokenAccount, state.svm.getAccount(trade.tokenAccount));
    adjustTokens(trade.tokenAccount, -trade.amount);
  }
  const keep = [...Array(failAt).keys()].filter((i) => !isProtocol(decoded, i));
  const tx = rewriteTransaction(decoded, keep, state.svm.latestBlockhash());
  const commit = apply && code === null;
  const res = commit ? state.svm.sendTransaction(tx) : state.svm.simulateTransaction(tx);
  const failed = res.constructor.name === "FailedTransactionMetadata";
  if (!commit || failed) {
    for (const [address, account] of saved) {
      if (account.exists) restoreAccount(address, account);
    }
  }
  const meta = failed || !commit ? res.meta() : res;
  const chunks = logChunks(meta.logs());
  let err = failed ? transactionError(res.err(), (k) => keep[k]) : null;

  // Interleave the stand-in's log lines with the runtime's, in instruction order.
  const logs = [];
  let chunk = 0;
  const ranUpTo = err?.InstructionError ? err.InstructionError[0] : failed ? -1 : failAt;
  for (let i = 0; i < failAt && i <= ranUpTo; i++) {
    const id = decoded.instructions[i].programId;
    if (isProtocol(decoded, i)) logs.push(`Program ${id} invoke [1]`, `Program ${id} success`);
    else if (chunk < chunks.length) logs.push(...chunks[chunk++]);
  }
  if (failed && ranUpTo < 0) logs.push(...chunks.flat());
  let units = meta.computeUnitsConsumed() + STANDIN_UNITS * BigInt(ran.length);
  if (!failed && code !== null) {
    const id = decoded.instructions[failAt].programId;
    logs.push(
      `Program ${id} invoke [1]`,
      `Program ${id} consumed ${STANDIN_UNITS} of 200000 compute units`,
      `Program ${id} failed: custom program error: 0x${code.toString(16)}`,
    );
    err = { InstructionError: [failAt, { Custom: code }] };
    units += STANDIN_UNITS;
  }
  if (commit && !failed && protocol.length > 0) {
    for (const i of protocol) {
      const trade = trades.get(i);
      if (trade && !trade.sell) adjustTokens(trade.tokenAccount, trade.amount);
      if (trade) adjustLamports(trade.user, pumpSolDelta(trade));
      if (decoded.instructions[i].programId === programId) standInWrites(decoded, decoded.instructions[i]);
    }
    preload(state.programWrites);
    state.programWrites = [];
  }
  return { err, logs, unitsConsumed: units, applied: commit || (apply && failed) };
}

// ---- stand-in writes -------------------------------------------------------------------------
//
// The few accounts the protocol program itself creates, so that a creation flow can read back
// what its previous transaction made. Only the fields a client reads next are written: magic,
// authority, mints, amplification, bump, and later the vaults and LP mint. A create never
// overwrites an existing account; a set-up instruction changes only an account with the magic.

const POOL_SIZE = 1024;
const NPOOL_SIZE = 2048;
// Instruction tags as wire bytes (hex) -> [magic, offset of the key in accounts[1]].
const POOL_SETUP_TAGS = {
  "9f4a3e0f0d3b8c5e": ["POOLSWAP", 104], // init vault0
  "8a5e2d3b1c9f4e7a": ["POOLSWAP", 136], // init vault1
  f2e7b8c5a3e9d1f4: ["POOLSWAP", 168], // init LP mint
  "74696e696d6c706e": ["NPOOLSWA", 592], // register N-pool LP mint
};
const CREATE_POOL_TAG = "f9e3a7c8d1e4b9f2";
const CREATE_NPOOL_TAG = "1b7cc7e5bc33c927";
const REGISTER_NPOOL_VAULT_TAG = "0101766e74696e69";
const REGISTER_STRATEGY_TAG = "0000006765727473";
const STRATEGY_SIZE = 380;
const STRATEGY_CODE_AT = 48;
const STRATEGY_CODE_MAX = 256;

function writeProgramAccount(address, data, lamports) {
  state.svm.setAccount({
    address,
    programAddress: programId,
    lamports,
    data: new Uint8Array(data),
    executable: false,
    space: BigInt(data.length),
  });
  accountWritten(address);
}

function putKey(buf, offset, address) {
  Buffer.from(fromBase58(address)).copy(buf, offset);
}

// Sets the key at `offset` of the program account at `address`, when it carries `magic`.
function patchProgramAccount(address, magic, offset, key) {
  const account = state.svm.getAccount(address);
  if (!account.exists || account.programAddress !== programId) return;
  const data = Buffer.from(account.data);
  if (data.length < offset + 32 || data.subarray(0, 8).toString("latin1") !== magic) return;
  putKey(data, offset, key);
  writeProgramAccount(address, data, account.lamports);
}

function standInWrites(decoded, ix) {
  const data = Buffer.from(ix.data, "hex");
  const tag = ix.data.slice(0, 16);
  const key = (k) => decoded.keys[ix.accounts[k]]?.pubkey;
  const absent = (address) => !state.svm.getAccount(address).exists;
  if (tag === CREATE_POOL_TAG && data.length >= 25 && ix.accounts.length >= 4 && absent(key(0))) {
    // pool, mint0, mint1, payer: magic, authority 8, mint0 40, mint1 72, amp 200, bump 313.
    const pool = Buffer.alloc(POOL_SIZE);
    pool.write("POOLSWAP", 0, "latin1");
    putKey(pool, 8, key(3));
    putKey(pool, 40, key(1));
    putKey(pool, 72, key(2));
    data.copy(pool, 200, 8, 16);
    pool[313] = data[16];
    writeProgramAccount(key(0), pool, data.readBigUInt64LE(17));
  } else if (tag === CREATE_NPOOL_TAG && data.length >= 26) {
    // npool, n mints, payer: magic, authority 8, n_tokens 40, bump 42, amp 48, mints 80 + 32 i.
    const n = data[16];
    if (ix.accounts.length < n + 2 || !absent(key(0))) return;
    const npool = Buffer.alloc(NPOOL_SIZE);
    npool.write("NPOOLSWA", 0, "latin1");
    putKey(npool, 8, key(n + 1));
    npool[40] = n;
    npool[42] = data[17];
    data.copy(npool, 48, 8, 16);
    for (let i = 0; i < n && i < 8; i++) putKey(npool, 80 + 32 * i, key(1 + i));
    writeProgramAccount(key(0), npool, data.readBigUInt64LE(18));
  } else if (tag === REGISTER_STRATEGY_TAG && data.length >= 10 && ix.accounts.length >= 2) {
    // registry, creator: magic, creator 8, code length 40, code 48 (the reputation stays zero).
    if (!absent(key(0))) return;
    const strategy = Buffer.alloc(STRATEGY_SIZE);
    strategy.write("STRAGETY", 0, "latin1");
    putKey(strategy, 8, key(1));
    const len = data.readUInt16LE(8);
    strategy.writeUInt16LE(len, 40);
    data.copy(strategy, STRATEGY_CODE_AT, 10, 10 + Math.min(len, STRATEGY_CODE_MAX));
    const lamports = state.svm.minimumBalanceForRentExemption(BigInt(STRATEGY_SIZE));
    writeProgramAccount(key(0), strategy, lamports);
  } else if (tag === REGISTER_NPOOL_VAULT_TAG && data.length >= 9 && data[8] < 8) {
    patchProgramAccount(key(0), "NPOOLSWA", 336 + 32 * data[8], key(1));
  } else if (POOL_SETUP_TAGS[tag] && ix.accounts.length >= 2) {
    const [magic, offset] = POOL_SETUP_TAGS[tag];
    patchProgramAccount(key(0), magic, offset, key(1));
  }
}

function blockhashValid(hash) {
  const last = state.blockhashes.get(hash);
  return last !== undefined && last >= state.blockHeight;
}

function logTransaction(kind, decoded, outcome) {
  state.log.push({
    kind,
    signature: decoded.signatures[0]?.signature ?? null,
    blockhash: decoded.blockhash,
    blockhashValid: blockhashValid(decoded.blockhash),
    accountKeys: decoded.keys,
    signatures: decoded.signatures,
    instructions: decoded.instructions.map((ix, i) => ({ ...ix, protocol: isProtocol(decoded, i) })),
    outcome,
  });
}

class RpcError extends Error {
  constructor(code, message, data) {
    super(message);
    this.rpc = { code, message, ...(data !== undefined ? { data } : {}) };
  }
}

function decodeParam(params) {
  try {
    return decodeTransaction(params[0]);
  } catch (e) {
    throw new RpcError(-32602, `invalid transaction: ${e.message}`);
  }
}

function simulateTransaction(params) {
  const config = params[1] ?? {};
  const decoded = decodeParam(params);
  if (config.sigVerify && !decoded.signatures.every((s) => s.verified)) {
    logTransaction("simulate", decoded, { rejected: "signature verification failure" });
    throw new RpcError(-32003, "Transaction signature verification failure");
  }
  let value;
  if (!config.replaceRecentBlockhash && !blockhashValid(decoded.blockhash)) {
    value = { err: "BlockhashNotFound", logs: [], unitsConsumed: 0 };
  } else {
    const r = execute(decoded, false);
    value = { err: r.err, logs: r.logs, unitsConsumed: r.unitsConsumed };
  }
  value = { accounts: null, returnData: null, ...value };
  logTransaction("simulate", decoded, { err: value.err, logs: value.logs });
  return { context: context(), value };
}

function landed(signature, decoded, err) {
  state.statuses.set(signature, { slot: state.slot, err, keys: decoded.keys.map((k) => k.pubkey) });
  state.history.push(signature);
  advance();
  for (const k of decoded.keys) accountWritten(k.pubkey);
}

// Every account's lamports, in the transaction's key order.
function balancesOf(decoded) {
  return decoded.keys.map((k) => state.svm.getBalance(k.pubkey) ?? 0n);
}

// Runs an accepted transaction for good: logged with the balances before and after, and when it
// ran (or failed on chain) kept for getSignatureStatuses and getTransaction.
function commitTransaction(decoded, signature) {
  const preBalances = balancesOf(decoded);
  const r = execute(decoded, true);
  const postBalances = balancesOf(decoded);
  logTransaction("send", decoded, { err: r.err, logs: r.logs, preBalances, postBalances });
  if (r.applied || r.err !== null) {
    state.transactions.set(signature, {
      slot: state.slot, err: r.err, keys: decoded.keys, logs: r.logs, preBalances, postBalances,
    });
    landed(signature, decoded, r.err);
  }
}

function sendTransaction(params) {
  const config = params[1] ?? {};
  const decoded = decodeParam(params);
  const signature = decoded.signatures[0]?.signature;
  if (!decoded.signatures.every((s) => s.verified)) {
    logTransaction("send", decoded, { rejected: "signature verification failure" });
    throw new RpcError(-32003, "Transaction signature verification failure");
  }
  const preflightFailure = (err, logs) => {
    logTransaction("send", decoded, { rejected: "preflight", err, logs });
    return new RpcError(-32002, `Transaction simulation failed: ${errorText(err)}`, {
      accounts: null, err, logs, returnData: null, unitsConsumed: 0,
    });
  };
  const known = state.statuses.has(signature);
  const fresh = blockhashValid(decoded.blockhash);
  if (!config.skipPreflight) {
    if (!fresh) throw preflightFailure("BlockhashNotFound", []);
    if (known) throw preflightFailure("AlreadyProcessed", []);
    const sim = execute(decoded, false);
    if (sim.err !== null) throw preflightFailure(sim.err, sim.logs);
  }
  const side = pumpSideOf(decoded);
  const ofSide = (f) => !f.pump || f.pump === side;
  const held = state.held.some((h) => h.signature === signature);
  if (known || held || !fresh || takeFault("sendTransaction", (f) => f.drop && ofSide(f))) {
    // Accepted by the node but never lands: a duplicate, a stale blockhash or a dropped packet.
    logTransaction("send", decoded, { dropped: true });
    return signature;
  }
  if (takeFault("sendTransaction", (f) => f.hold && ofSide(f))) {
    // Accepted and kept back: it lands when the test says (/admin/land-held).
    state.held.push({ signature, decoded });
    logTransaction("send", decoded, { held: true });
    return signature;
  }
  commitTransaction(decoded, signature);
  return signature;
}

// getTransaction in the "json" encoding: the slot, the meta with the balances before and after
// in key order, and the message's keys. Null for a transaction the node has not run.
function getTransaction([signature]) {
  const t = state.transactions.get(signature);
  if (!t) return null;
  return {
    blockTime: Math.floor(Date.now() / 1000),
    meta: {
      err: t.err,
      logMessages: t.logs,
      postBalances: t.postBalances,
      preBalances: t.preBalances,
      status: t.err === null ? { Ok: null } : { Err: t.err },
    },
    slot: t.slot,
    transaction: {
      message: { accountKeys: t.keys.map((k) => k.pubkey) },
      signatures: [signature],
    },
    version: "legacy",
  };
}

// ---- methods ---------------------------------------------------------------------------------

const methods = {
  getAccountInfo: ([address]) => ({ context: context(), value: getAccount(address) }),
  getMultipleAccounts: ([addresses]) => ({ context: context(), value: addresses.map(getAccount) }),
  getBalance: ([address]) => ({ context: context(), value: state.svm.getBalance(address) ?? 0n }),
  getProgramAccounts: ([owner, config]) =>
    state.svm
      .getProgramAccounts(owner)
      .filter((a) => matchesFilters(a, config?.filters))
      .map((a) => ({ account: accountJson(a.address, a, config?.dataSlice), pubkey: a.address })),
  getTokenAccountsByOwner: ([owner, filter]) => {
    const programs = filter.programId ? [filter.programId] : TOKEN_PROGRAMS;
    const value = programs
      .flatMap((p) => state.svm.getProgramAccounts(p))
      .filter((a) => a.data.length >= 165 && readPubkey(a.data, 32) === owner)
      .filter((a) => !filter.mint || readPubkey(a.data, 0) === filter.mint)
      .map((a) => ({ account: tokenAccountJson(a), pubkey: a.address }));
    return { context: context(), value };
  },
  getMinimumBalanceForRentExemption: ([size]) =>
    state.svm.minimumBalanceForRentExemption(BigInt(size ?? 0)),
  getSlot: () => state.slot,
  getBlockHeight: () => state.blockHeight,
  getLatestBlockhash: () => {
    // A scripted lastValidBlockHeight (decimal text or number) stands in for the true one.
    const fault = takeFault("getLatestBlockhash", (f) => f.lastValidBlockHeight !== undefined);
    const lastValidBlockHeight = fault
      ? BigInt(fault.lastValidBlockHeight)
      : state.blockhashes.get(state.current);
    return { context: context(), value: { blockhash: state.current, lastValidBlockHeight } };
  },
  getSignatureStatuses: ([signatures]) => {
    const fault = takeFault("getSignatureStatuses", (f) => f.hide || f.confirmationStatus);
    const value = signatures.map((sig) => {
      if (fault?.hide) return null;
      const s = statusJson(sig);
      if (s && fault?.confirmationStatus) s.confirmationStatus = fault.confirmationStatus;
      return s;
    });
    return { context: context(), value };
  },
  getSignaturesForAddress: ([address, config]) =>
    state.history
      .filter((sig) => state.statuses.get(sig).keys.includes(address))
      .reverse()
      .slice(0, config?.limit ?? 1000)
      .map((sig) => {
        const s = state.statuses.get(sig);
        return {
          blockTime: Math.floor(Date.now() / 1000),
          confirmationStatus: "finalized",
          err: s.err,
          memo: null,
          signature: sig,
          slot: s.slot,
        };
      }),
  getTransaction,
  simulateTransaction,
  sendTransaction,
  requestAirdrop: ([address, lamports]) => airdrop(address, lamports),
  getHealth: () => "ok",
  getVersion: () => ({ "solana-core": "2.2.0", "feature-set": 0 }),
};

function airdrop(address, lamports) {
  const r = state.svm.airdrop(address, BigInt(lamports));
  if (!r || r.constructor.name === "FailedTransactionMetadata") {
    throw new RpcError(-32600, "airdrop failed");
  }
  const signature = toBase58(r.signature());
  state.statuses.set(signature, { slot: state.slot, err: null, keys: [address] });
  state.history.push(signature);
  advance();
  accountWritten(address);
  return signature;
}

// The dataSize filter of a getProgramAccounts call, if it has one.
function dataSizeOf(call) {
  const filters = call.params?.[1]?.filters;
  return Array.isArray(filters) ? filters.find((x) => x?.dataSize !== undefined)?.dataSize : undefined;
}

// Takes one use of the first scripted fault for `method` that `pred` accepts.
function takeFault(method, pred) {
  const f = state.faults.find((x) => x.method === method && x.count > 0 && pred(x));
  if (!f) return null;
  f.count--;
  return f;
}

// ---- HTTP ------------------------------------------------------------------------------------

// JSON text with BigInt values written as exact integers (rentEpoch u64::MAX, lamports).
function stringify(value) {
  return JSON.stringify(value, (_k, v) => (typeof v === "bigint" ? `#big#${v}` : v)).replace(
    /"#big#(\d+)"/g,
    "$1",
  );
}

const admin = {
  "POST /admin/accounts": (body) => (preload(Array.isArray(body) ? body : body.accounts), {}),
  "POST /admin/airdrop": (body) => ({ signature: airdrop(body.address, body.lamports) }),
  "POST /admin/faults": (body) => (state.faults.push({ count: 1, ...body }), {}),
  "POST /admin/clear-faults": (body) => {
    state.faults = state.faults.filter((f) => body.method !== undefined && f.method !== body.method);
    return {};
  },
  "POST /admin/program-error": (body) => {
    state.programError =
      body.code === null || body.code === undefined
        ? null
        : {
            code: body.code,
            count: body.count ?? 1,
            scope: body.scope ?? "all",
            programId: body.programId ?? null,
          };
    return {};
  },
  "POST /admin/program-ids": (body) => {
    for (const id of body.ids ?? []) state.standIns.add(id);
    return {};
  },
  "POST /admin/pump": (body) => {
    state.pump = { program: body.program, allowed: body.allowed ? new Set(body.allowed) : null };
    state.standIns.add(body.program);
    return {};
  },
  "POST /admin/program-writes": (body) => {
    state.programWrites.push(...(Array.isArray(body) ? body : body.accounts));
    return {};
  },
  "POST /admin/land-held": (body) => {
    const taken = state.held.splice(0, body.count ?? state.held.length);
    for (const h of taken) commitTransaction(h.decoded, h.signature);
    return { landed: taken.map((h) => h.signature) };
  },
  "POST /admin/expire-blockhash": () => {
    state.blockhashes.clear();
    newBlockhash();
    return { blockhash: state.current };
  },
  "POST /admin/advance": (body) => {
    advance(BigInt(body.blocks ?? 1));
    return { slot: state.slot, blockHeight: state.blockHeight };
  },
  "POST /admin/reset": () => (freshState(), pubsub.reset(), {}),
  "GET /admin/log": () => ({ transactions: state.log, requests: state.requests }),
  "GET /admin/headers": (_body, req) => req.headers,
};

// Whether a sendTransaction request carries a transaction the node already has a status for.
function knownSend(call) {
  if (call.method !== "sendTransaction") return false;
  try {
    return state.statuses.has(decodeTransaction(call.params[0]).signatures[0]?.signature);
  } catch {
    return false;
  }
}

// The PumpFun side of a sendTransaction request's transaction, or null.
function pumpSideOfCall(call) {
  if (call.method !== "sendTransaction") return null;
  try {
    return pumpSideOf(decodeTransaction(call.params[0]));
  } catch {
    return null;
  }
}

// A fault that answers in place of the method; with `delayMs` a fault that holds the answer back.
// The other faults change what a method does (drop, hide, lastValidBlockHeight).
const replaces = (f) => f.status || f.rpcError || f.hangUp || f.result !== undefined;
const holdsReply = (f) => replaces(f) || f.delayMs;

function runMethod(call) {
  const method = methods[call.method];
  if (!method) return reply(call.id, { error: { code: -32601, message: "Method not found" } });
  try {
    return reply(call.id, { result: method(call.params ?? []) });
  } catch (e) {
    if (e instanceof RpcError) return reply(call.id, { error: e.rpc });
    return reply(call.id, { error: { code: -32602, message: `Invalid params: ${e.message}` } });
  }
}

async function handle(req, text) {
  const key = `${req.method} ${req.url}`;
  const route = admin[key] ?? pubsub.admin[key];
  if (route) return { status: 200, body: stringify(route(text ? JSON.parse(text) : {}, req)) };
  if (req.method !== "POST") return { status: 404, body: "not found" };
  state.requests.push(text);
  let call;
  try {
    call = JSON.parse(text);
  } catch {
    return reply(null, { error: { code: -32700, message: "Parse error" } });
  }
  const fault = takeFault(
    call.method,
    (f) =>
      holdsReply(f) &&
      (!f.duplicates || knownSend(call)) &&
      (!f.address || call.params?.[0] === f.address) &&
      (!f.pump || pumpSideOfCall(call) === f.pump) &&
      (f.dataSize === undefined || dataSizeOf(call) === f.dataSize),
  );
  if (fault?.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
  // With `process`, the request takes effect (a send lands) before its answer is replaced.
  const real = !fault || fault.process || !replaces(fault) ? runMethod(call) : null;
  if (fault?.hangUp) return { hangUp: true };
  if (fault?.status) return { status: fault.status, body: fault.body ?? "" };
  if (fault?.rpcError) return reply(call.id, { error: fault.rpcError });
  if (fault?.result !== undefined) return reply(call.id, { result: fault.result });
  return real;
}

const reply = (id, member) => ({ status: 200, body: stringify({ jsonrpc: "2.0", ...member, id }) });

freshState();
pubsub = await startPubsub({
  port: opts.pubsubPort,
  anyPortWhenBusy: opts.pubsubPortDerived,
  tls: opts.tlsCert && opts.tlsKey
    ? { cert: fs.readFileSync(opts.tlsCert), key: fs.readFileSync(opts.tlsKey) }
    : null,
  accountJson: (address, account) => accountJson(address, account),
  matchesFilters,
  stringify,
  slot: () => state.slot,
});
const server = http.createServer((req, res) => {
  const parts = [];
  req.on("data", (c) => parts.push(c));
  req.on("end", async () => {
    let out;
    try {
      out = await handle(req, Buffer.concat(parts).toString("utf8"));
    } catch (e) {
      out = { status: 500, body: String(e?.stack ?? e) };
    }
    if (out.hangUp) {
      req.socket.destroy();
      return;
    }
    res.writeHead(out.status, { "Content-Type": "application/json" });
    res.end(out.body);
  });
});

server.listen(opts.port, "127.0.0.1", () => {
  const port = server.address().port;
  // PubSub's ports first, the RPC port last (readers that want one port take the last word).
  const tlsPart = pubsub.tlsPort ? ` pubsub-tls ${pubsub.tlsPort}` : "";
  const ports = `pubsub ${pubsub.port}${tlsPart} port ${port}`;
  if (opts.readyFile) {
    fs.writeFileSync(`${opts.readyFile}.tmp`, `${ports}\n`);
    fs.renameSync(`${opts.readyFile}.tmp`, opts.readyFile);
  } else {
    process.stderr.write(`local node listening on http://127.0.0.1:${port}, PubSub ws://127.0.0.1:${pubsub.port}\n`);
  }
});

process.on("SIGTERM", () => process.exit(0));
// A parent that holds our standard input as a pipe ends us by closing it (even when it dies).
if (fs.fstatSync(0).isFIFO()) {
  process.stdin.on("end", () => process.exit(0));
  process.stdin.on("error", () => process.exit(0));
  process.stdin.resume();
}
