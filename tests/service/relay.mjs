// The board relay of the product-service stand-in: one event store behind the relay protocol on
// WebSocket at /vmrchan and behind the service's /vmrchan/publish and /vmrchan/messages routes.
// Events are checked as a relay checks them (the id is the SHA-256 of the NIP-01 serialization,
// the Ed25519 signature verifies over the id bytes, only kinds 40 and 42 are kept); tests plant
// forged events past the checks and script the relay's failures. See README.md.
import crypto from "node:crypto";
import { createRequire } from "node:module";

// The `ws` package comes with the local node's tools (tests/localnet, one lock file).
const require = createRequire(new URL("../localnet/package.json", import.meta.url));
const { WebSocketServer } = require("ws");

const KEPT_KINDS = new Set([40, 42]);
const KNOWN_BOARDS = ["defi", "quant", "crypto", "meme", "nft", "alpha", "scam"];
// DER prefix of an Ed25519 public key (SubjectPublicKeyInfo) before its 32 raw bytes.
const ED25519_SPKI_PREFIX = Buffer.from("302a300506032b6570032100", "hex");

// ---- state -------------------------------------------------------------------------------------

let events = []; // stored events, in the order they arrived
let behaviour = {}; // how the relay misbehaves, until the reset
const connections = new Set();
// Upgrades answered by hand (the accept breaches), closed at the reset.
const rawSockets = new Set();
// What the relay received, for the tests: each upgrade ({n, path, host}) and each frame
// ({n, type: "text" | "ping" | "pong" | "close", data, at}), n numbering the connections from 1,
// `at` the time it came (Unix milliseconds).
let upgrades = [];
let frames = [];

export function resetRelay() {
  events = [];
  behaviour = {};
  upgrades = [];
  frames = [];
  for (const ws of connections) ws.terminate();
  connections.clear();
  for (const socket of rawSockets) socket.destroy();
  rawSockets.clear();
}

// ---- checks ------------------------------------------------------------------------------------

// Planted events may lack any field; the relay's own code reads them through these.
const tagsOf = (e) => (Array.isArray(e?.tags) ? e.tags.filter(Array.isArray) : []);
const timeOf = (e) => (Number.isInteger(e?.created_at) ? e.created_at : 0);

const isHex = (s, n) => typeof s === "string" && s.length === n && /^[0-9a-f]*$/.test(s);

// The NIP-01 serialization whose SHA-256 is the id; JSON.stringify writes its escapes.
const serialize = (e) => JSON.stringify([0, e.pubkey, e.created_at, e.kind, e.tags, e.content]);

function signatureVerifies(e) {
  try {
    const key = crypto.createPublicKey({
      key: Buffer.concat([ED25519_SPKI_PREFIX, Buffer.from(e.pubkey, "hex")]),
      format: "der",
      type: "spki",
    });
    return crypto.verify(null, Buffer.from(e.id, "hex"), key, Buffer.from(e.sig, "hex"));
  } catch {
    return false;
  }
}

// Why the relay refuses an event, or null when it takes it.
export function refusal(e) {
  if (typeof e !== "object" || e === null || Array.isArray(e)) return "invalid: not an event";
  if (!isHex(e.id, 64) || !isHex(e.pubkey, 64) || !isHex(e.sig, 128)) {
    return "invalid: id, pubkey and sig must be lower-case hex";
  }
  if (!Number.isInteger(e.created_at) || !Number.isInteger(e.kind)) {
    return "invalid: created_at and kind must be integers";
  }
  if (typeof e.content !== "string") return "invalid: content must be a string";
  const tagsOk =
    Array.isArray(e.tags) &&
    e.tags.every((t) => Array.isArray(t) && t.every((v) => typeof v === "string"));
  if (!tagsOk) return "invalid: tags must be arrays of strings";
  const id = crypto.createHash("sha256").update(serialize(e), "utf8").digest("hex");
  if (id !== e.id) return "invalid: event id does not match";
  if (!signatureVerifies(e)) return "invalid: bad signature";
  if (!KEPT_KINDS.has(e.kind)) return `blocked: kind ${e.kind} is not kept here (40 and 42 are)`;
  return null;
}

// Checks and stores an event: [accepted, message] as the relay's OK frame carries them.
function accept(e) {
  const why = refusal(e);
  if (why) return [false, why];
  if (events.some((s) => s.id === e.id)) return [true, "duplicate: already have this event"];
  events.push(e);
  for (const ws of connections) deliverLive(ws, e);
  return [true, ""];
}

// ---- subscriptions -----------------------------------------------------------------------------

// NIP-01 filters, exact matches only: ids, authors, kinds, "#<letter>" tag values, since, until.
function matches(filter, e) {
  if (typeof filter !== "object" || filter === null) return false;
  if (Array.isArray(filter.ids) && !filter.ids.includes(e.id)) return false;
  if (Array.isArray(filter.authors) && !filter.authors.includes(e.pubkey)) return false;
  if (Array.isArray(filter.kinds) && !filter.kinds.includes(e.kind)) return false;
  if (Number.isInteger(filter.since) && timeOf(e) < filter.since) return false;
  if (Number.isInteger(filter.until) && timeOf(e) > filter.until) return false;
  for (const [key, wanted] of Object.entries(filter)) {
    if (!key.startsWith("#") || !Array.isArray(wanted)) continue;
    const name = key.slice(1);
    if (!tagsOf(e).some((t) => t[0] === name && wanted.includes(t[1]))) return false;
  }
  return true;
}

const newestFirst = (a, b) => timeOf(b) - timeOf(a) || (String(a.id) < String(b.id) ? -1 : 1);

// The stored events that a subscription's filters ask for, newest first, each filter's limit kept.
function query(filters) {
  const found = new Map();
  for (const f of filters) {
    let hits = events.filter((e) => matches(f, e)).sort(newestFirst);
    if (Number.isInteger(f.limit)) hits = hits.slice(0, f.limit);
    for (const e of hits) found.set(e.id, e);
  }
  return [...found.values()].sort(newestFirst);
}

function deliverLive(ws, e) {
  for (const [subId, filters] of ws.subscriptions) {
    if (filters.some((f) => matches(f, e))) ws.send(JSON.stringify(["EVENT", subId, e]));
  }
}

// ---- a relay that never lets go ----------------------------------------------------------------

// The frames of a flood, each with an empty payload: pings, pongs, binary messages, or continuation
// frames of a text message that was begun and is never ended.
const FLOOD_FRAMES = {
  ping: [0x89, 0x00],
  pong: [0x8a, 0x00],
  binary: [0x82, 0x00],
  empty: [0x00, 0x00],
};

// Sends the behaviour's flood frames without pause for `floodMs` (default 10 s), written straight to
// the socket; the socket's own buffer is kept short so that only what the client reads is sent.
function flood(ws) {
  const socket = ws._socket;
  const batch = Buffer.from(Array(512).fill(FLOOD_FRAMES[behaviour.flood]).flat());
  if (behaviour.flood === "empty") socket.write(Buffer.from([0x01, 0x00]));
  const until = Date.now() + (behaviour.floodMs ?? 10000);
  const step = () => {
    if (socket.destroyed || Date.now() >= until) return;
    if (socket.writableLength >= 65536) return setTimeout(step, 1);
    socket.write(batch);
    setImmediate(step);
  };
  step();
}

// An unmasked text frame as a server writes it; with `fin` false, the first fragment of a text
// message; with `opcode` 0, a continuation frame.
function textFrame(text, fin = true, opcode = 0x1) {
  const payload = Buffer.from(text, "utf8");
  const n = payload.length;
  const first = (fin ? 0x80 : 0x00) | opcode;
  let head;
  if (n < 126) {
    head = Buffer.from([first, n]);
  } else if (n < 65536) {
    head = Buffer.from([first, 126, n >> 8, n & 0xff]);
  } else {
    head = Buffer.alloc(10);
    head[0] = first;
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(n), 2);
  }
  return Buffer.concat([head, payload]);
}

// A close frame (1000) as a server writes it.
const CLOSE_FRAME = Buffer.from([0x88, 0x02, 0x03, 0xe8]);

// What follows the first fragment of the {fragment: ...} breach ("open": nothing, the connection
// stays open).
const FRAGMENT_ENDINGS = new Set(["text", "close", "end", "open"]);

// A close frame as a server writes it, with the payload given in hex ("03f3": code 1011).
const closeFrame = (hex) => {
  const payload = Buffer.from(hex, "hex");
  return Buffer.concat([Buffer.from([0x88, payload.length]), payload]);
};

// A frame header that announces `n` payload bytes, 64-bit length form.
function oversizeHead(n) {
  const head = Buffer.alloc(10);
  head[0] = 0x81;
  head[1] = 127;
  head.writeBigUInt64BE(BigInt(n), 2);
  return head;
}

// The protocol breaches that end an answer: {oversize: n} sends a frame header announcing n bytes
// (and nothing after it), {cut: n} sends the first n bytes of the closing message's frame and ends
// the stream, {fragment: "text" | "close" | "end" | "open"} sends the closing message's first half
// as the first fragment of a text message and then, instead of its last fragment, the whole
// message as a new text frame, a close frame, the end of the stream, or nothing; {closed: text}
// sends ["CLOSED",<subscription>,text] and {close: hex} a close frame with that payload instead of
// the closing message. Whether one of them was sent in place of `last`.
function breach(ws, last, subId) {
  if (typeof behaviour.closed === "string") {
    ws.send(JSON.stringify(["CLOSED", subId ?? "", behaviour.closed]));
    return true;
  }
  if (typeof behaviour.close === "string") {
    ws._socket.write(closeFrame(behaviour.close));
    return true;
  }
  if (Number.isInteger(behaviour.oversize)) {
    ws._socket.write(oversizeHead(behaviour.oversize));
    return true;
  }
  if (Number.isInteger(behaviour.cut)) {
    ws._socket.end(textFrame(last).subarray(0, behaviour.cut));
    return true;
  }
  if (FRAGMENT_ENDINGS.has(behaviour.fragment)) {
    ws._socket.write(textFrame(last.slice(0, last.length >> 1), false));
    if (behaviour.fragment === "end") {
      ws._socket.end();
    } else if (behaviour.fragment !== "open") {
      ws._socket.write(behaviour.fragment === "close" ? CLOSE_FRAME : textFrame(last));
    }
    return true;
  }
  return false;
}

// Queues a message that goes out one byte every `trickle` milliseconds.
function trickle(ws, text) {
  ws.slow = Buffer.concat([ws.slow ?? Buffer.alloc(0), textFrame(text)]);
  if (ws.slowTimer) return;
  ws.slowTimer = setInterval(() => {
    if (ws._socket.destroyed || ws.slow.length === 0) {
      clearInterval(ws.slowTimer);
      ws.slowTimer = null;
      return;
    }
    ws._socket.write(ws.slow.subarray(0, 1));
    ws.slow = ws.slow.subarray(1);
  }, behaviour.trickle);
}

// What goes first on every subscription and before every answer to an event: the behaviour's
// texts as given, then its {notices: n} notices.
function sendBefore(send) {
  for (const line of behaviour.before ?? []) send(line);
  for (let i = 1; i <= (behaviour.notices ?? 0); i++) send(JSON.stringify(["NOTICE", `notice ${i}`]));
}

function serve(ws) {
  connections.add(ws);
  ws.subscriptions = new Map();
  ws.n = upgrades.length;
  const record = (type, data) =>
    frames.push({ n: ws.n, type, data: data.toString("utf8"), at: Date.now() });
  // The answers to a flood's empty pings are not kept: there are too many of them.
  const flooded = (data) => behaviour.flood && data.length === 0;
  ws.on("ping", (data) => flooded(data) || record("ping", data));
  ws.on("pong", (data) => flooded(data) || record("pong", data));
  ws.on("close", (code) => {
    record("close", String(code));
    connections.delete(ws);
  });
  ws.on("message", (data) => {
    record("text", data);
    if (behaviour.drop) return ws.terminate();
    if (behaviour.silent) return;
    if (behaviour.flood) return flood(ws);
    const send = Number.isInteger(behaviour.trickle) ? (text) => trickle(ws, text) : (text) => ws.send(text);
    let msg;
    try {
      msg = JSON.parse(data.toString("utf8"));
    } catch {
      return send(JSON.stringify(["NOTICE", "error: could not parse the message"]));
    }
    if (!Array.isArray(msg)) return send(JSON.stringify(["NOTICE", "error: not an array"]));
    const [verb, ...rest] = msg;
    if (verb === "EVENT") {
      const e = rest[0];
      sendBefore(send);
      if (behaviour.postSilent) return;
      // An event that the relay answers with a refusal or a CLOSED is not stored.
      const refused = behaviour.refuse ?? behaviour.closed;
      const [ok, message] = typeof refused === "string" ? [false, refused] : accept(e);
      const answer = JSON.stringify(["OK", typeof e?.id === "string" ? e.id : "", ok, message]);
      if (breach(ws, answer)) return;
      return send(answer);
    }
    if (verb === "REQ" && typeof rest[0] === "string") {
      const [subId, ...filters] = rest;
      sendBefore(send);
      const found = query(filters)
        .flatMap((e) => Array(behaviour.repeat ?? 1).fill(e))
        .map((e) => JSON.stringify(["EVENT", subId, e]));
      // {stray: true}: the first stored event goes out as a continuation frame, in no message.
      if (behaviour.stray && found.length) ws._socket.write(textFrame(found.shift(), true, 0x0));
      for (const line of found) send(line);
      if (breach(ws, JSON.stringify(["EOSE", subId]), subId)) return;
      if (!behaviour.noEose) send(JSON.stringify(["EOSE", subId]));
      ws.subscriptions.set(subId, filters);
      return;
    }
    if (verb === "CLOSE" && typeof rest[0] === "string") {
      ws.subscriptions.delete(rest[0]);
      return;
    }
    send(JSON.stringify(["NOTICE", `error: unknown message ${String(verb)}`]));
  });
}

const wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });

// The upgrade handler of an HTTP or HTTPS server: /vmrchan is the relay; other paths are refused.
export function relayUpgrade(req, socket, head) {
  const pathname = new URL(req.url, "http://stand-in").pathname;
  upgrades.push({ n: upgrades.length + 1, path: req.url, host: req.headers.host ?? "" });
  if (pathname !== "/vmrchan") {
    socket.end("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  if (behaviour.reject) {
    const reason = behaviour.reject === 200 ? "OK" : "Refused";
    socket.end(`HTTP/1.1 ${behaviour.reject} ${reason}\r\nContent-Length: 0\r\n\r\n`);
    return;
  }
  if (behaviour.accept === "missing" || behaviour.accept === "wrong") {
    // The RFC's sample answer, which belongs to another key.
    const accept =
      behaviour.accept === "wrong" ? "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n" : "";
    socket.write(
      `HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n${accept}\r\n`,
    );
    rawSockets.add(socket);
    socket.on("error", () => {});
    socket.on("close", () => rawSockets.delete(socket));
    return;
  }
  wss.handleUpgrade(req, socket, head, serve);
}

// ---- the service's routes ----------------------------------------------------------------------

const json = (status, value) => ({ status, body: JSON.stringify(value) });

export function publishRoute(request) {
  let e;
  try {
    e = JSON.parse(request.body);
  } catch {
    return json(400, { ok: false, error: "invalid: the body is not JSON" });
  }
  const [ok, message] = accept(e);
  return ok ? json(200, { ok: true, id: e.id }) : json(400, { ok: false, error: message });
}

const trimSlashes = (s) => s.replace(/^\/+|\/+$/g, "");

// The board of a post: its last "t" tag other than the site's own.
function boardOf(e) {
  const boards = tagsOf(e).filter((t) => t[0] === "t" && t[1] !== "velmor").map((t) => t[1]);
  return boards.length ? boards[boards.length - 1] : "";
}

// The post a post answers: its e-tag marked "root", else its first e-tag.
function replyTo(e) {
  const etags = tagsOf(e).filter((t) => t[0] === "e" && t.length >= 2);
  const root = etags.filter((t) => t[3] === "root").pop();
  return (root ?? etags[0])?.[1] ?? "";
}

export function messagesRoute(request) {
  const q = new URL(request.target, "http://stand-in").searchParams;
  const board = trimSlashes(q.get("board") ?? "");
  const limit = Number.parseInt(q.get("limit") ?? "50", 10);
  const posts = events.filter((e) => e.kind === 42).sort(newestFirst);
  const known = KNOWN_BOARDS.includes(board) || posts.some((e) => trimSlashes(boardOf(e)) === board);
  if (board && !known) return json(404, { error: "board_not_found" });
  const messages = posts
    .filter((e) => !board || trimSlashes(boardOf(e)) === board)
    .slice(0, Number.isInteger(limit) && limit >= 0 ? limit : 50)
    .map((e) => ({
      event_id: e.id,
      board: boardOf(e),
      body: e.content,
      anon_id: e.pubkey,
      created_ts: e.created_at,
      reply_to_event_id: replyTo(e),
    }));
  return json(200, { messages });
}

// The boards' channels: each kind-40 event stored (a board's creation), oldest first, as
// {"boards":[{name, event_id}]}, the name being its board ("t" tag) with "/" trimmed from both ends.
export function boardsRoute() {
  const boards = events
    .filter((e) => e?.kind === 40)
    .map((e) => ({ name: trimSlashes(boardOf(e)), event_id: e.id }));
  return json(200, { boards });
}

// ---- a signer of its own ----------------------------------------------------------------------

// DER prefix of an Ed25519 private key (PKCS #8) before its 32-byte seed.
const ED25519_PKCS8_PREFIX = Buffer.from("302e020100300506032b657004220420", "hex");

// An event signed here, independently of the program: {seed (64 hex digits), created_at, kind,
// tags, content} -> the event with its pubkey, id and sig.
function signEvent(given) {
  const key = crypto.createPrivateKey({
    key: Buffer.concat([ED25519_PKCS8_PREFIX, Buffer.from(given.seed, "hex")]),
    format: "der",
    type: "pkcs8",
  });
  const spki = crypto.createPublicKey(key).export({ format: "der", type: "spki" });
  const e = {
    pubkey: spki.subarray(spki.length - 32).toString("hex"),
    created_at: given.created_at,
    kind: given.kind,
    tags: given.tags ?? [],
    content: given.content ?? "",
  };
  e.id = crypto.createHash("sha256").update(serialize(e), "utf8").digest("hex");
  e.sig = crypto.sign(null, Buffer.from(e.id, "hex"), key).toString("hex");
  return { id: e.id, pubkey: e.pubkey, created_at: e.created_at, kind: e.kind, tags: e.tags,
           content: e.content, sig: e.sig };
}

// Sends raw bytes on every open connection: text frames as given, one text message in the given
// fragments (a ping after the first), a ping, a frame header that announces `oversize` bytes (and
// nothing after it), or a close frame.
function push(given) {
  for (const ws of connections) {
    for (const text of given.texts ?? []) ws.send(text);
    const fragments = given.fragments ?? [];
    fragments.forEach((text, i) => {
      ws.send(text, { fin: i === fragments.length - 1 });
      if (i === 0) ws.ping("between");
    });
    if (typeof given.ping === "string") ws.ping(given.ping);
    if (Number.isInteger(given.oversize)) ws._socket.write(oversizeHead(given.oversize));
    if (given.close) ws.close(1000);
  }
  return connections.size;
}

// ---- admin calls -------------------------------------------------------------------------------

export const relayAdmin = {
  // How the relay misbehaves until the reset: {reject: status} refuses the upgrade, {drop} ends a
  // connection when its first message arrives, {silent} answers nothing, {before: [texts]} sends
  // the texts first on every subscription and before every answer to an event, {noEose} never ends
  // the stored events, {refuse: message} answers every event with a refusal carrying that message,
  // {flood: "ping" | "pong" | "binary" | "empty", floodMs} answers a connection's first message
  // with empty frames sent without pause, {trickle: ms} sends every answer one byte every ms
  // milliseconds, {accept: "missing" | "wrong"} answers the upgrade with 101 and no or a wrong
  // Sec-WebSocket-Accept, {stray: true} sends a subscription's first stored event as a
  // continuation frame, {oversize: n} ends each answer with a frame header announcing n bytes,
  // {cut: n} with the first n bytes of its last frame and the end of the stream, {fragment: "text"
  // | "close" | "end" | "open"} with the first half of its last message as an unfinished fragment
  // followed by the whole message as a new text frame, a close frame, the end of the stream or
  // nothing, {closed: text} with ["CLOSED",<subscription>,text], {close: hex} with a close frame of
  // that payload; {notices: n} sends n notices after the texts of `before`, {repeat: n} sends each
  // stored event n times; an empty object makes it behave.
  "POST /admin/relay": (text) => {
    const given = text ? JSON.parse(text) : {};
    if (typeof given !== "object" || given === null || Array.isArray(given)) {
      return { status: 400, body: { error: "the behaviour must be an object" } };
    }
    if (given.flood !== undefined && !(given.flood in FLOOD_FRAMES)) {
      return { status: 400, body: { error: "flood must be ping, pong, binary or empty" } };
    }
    if (given.trickle !== undefined && !(Number.isInteger(given.trickle) && given.trickle > 0)) {
      return { status: 400, body: { error: "trickle must be a positive number of milliseconds" } };
    }
    if (given.fragment !== undefined && !FRAGMENT_ENDINGS.has(given.fragment)) {
      return { status: 400, body: { error: "fragment must be text, close, end or open" } };
    }
    if (given.close !== undefined && !/^([0-9a-f]{2}){0,125}$/.test(given.close)) {
      return { status: 400, body: { error: "close must be hex digits of at most 125 bytes" } };
    }
    if (given.accept !== undefined && given.accept !== "missing" && given.accept !== "wrong") {
      return { status: 400, body: { error: "accept must be missing or wrong" } };
    }
    for (const count of ["notices", "repeat"]) {
      if (given[count] !== undefined && !(Number.isInteger(given[count]) && given[count] > 0)) {
        return { status: 400, body: { error: `${count} must be a positive whole number` } };
      }
    }
    if (given.before !== undefined) {
      const ok = Array.isArray(given.before) && given.before.every((l) => typeof l === "string");
      if (!ok) return { status: 400, body: { error: "before must be a list of texts" } };
    }
    behaviour = given;
    return { status: 200, body: {} };
  },
  // Stores events as given, unchecked (forgeries included), after those already stored.
  "POST /admin/relay/events": (text) => {
    const given = text ? JSON.parse(text) : [];
    const list = Array.isArray(given) ? given : [given];
    events.push(...list);
    return { status: 200, body: { stored: list.length } };
  },
  "GET /admin/relay/events": () => ({ status: 200, body: { events } }),
  // Signs an event with the given seed (see signEvent); {"store": true} also stores it and hands
  // it to the open subscriptions that want it.
  "POST /admin/relay/sign": (text) => {
    const given = JSON.parse(text);
    const e = signEvent(given);
    if (given.store) accept(e);
    return { status: 200, body: e };
  },
  // {texts, fragments, ping, oversize, close} to every open connection (see push):
  // {"connections": n}.
  "POST /admin/relay/push": (text) => ({ status: 200, body: { connections: push(JSON.parse(text)) } }),
  // What the relay received: {"upgrades": [{n, path, host}], "frames": [{n, type, data}]}.
  "GET /admin/relay/frames": () => ({ status: 200, body: { upgrades, frames } }),
};
