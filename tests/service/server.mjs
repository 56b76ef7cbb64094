// A stand-in for the product's web service in the tests: every path of the service's index
// answers with the replies a test scripted for it (status, body, delay, stall, dropped
// connection, repeat count), and every request is recorded for the test to read back. The board
// relay (relay.mjs) answers on WebSocket at /vmrchan and behind the board routes. With a
// certificate and its key, the same service also listens with TLS on a second port. See README.md.
//
//   node server.mjs --port 0 --ready-file F [--tls-cert CERT.pem --tls-key KEY.pem]
import fs from "node:fs";
import http from "node:http";
import https from "node:https";

import { apiKeySignup } from "./api_keys.mjs";
import { chatStreamAdmin, chatStreamHandle, resetChatStream } from "./chat_stream.mjs";
import { coinChatAdmin, coinChatGet, coinChatPost, resetCoinChat } from "./coin_chat.mjs";
import { boardsRoute, messagesRoute, publishRoute, relayAdmin, relayUpgrade, resetRelay } from "./relay.mjs";
import { resetTelegram, telegramAdmin, telegramRoute } from "./telegram.mjs";
import { chatAdmin, chatChallenge, chatGet, chatPost, chatVerify, resetChat } from "./vmrchat.mjs";

// ---- command line ----------------------------------------------------------------------------

function parseArgs(argv) {
  const opts = { port: 0, readyFile: null, tlsCert: null, tlsKey: null };
  for (let i = 0; i < argv.length; i++) {
    const next = () => argv[++i];
    if (argv[i] === "--port") opts.port = Number(next());
    else if (argv[i] === "--ready-file") opts.readyFile = next();
    else if (argv[i] === "--tls-cert") opts.tlsCert = next();
    else if (argv[i] === "--tls-key") opts.tlsKey = next();
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  return opts;
}

const opts = parseArgs(process.argv.slice(2));

// ---- the service's index -----------------------------------------------------------------------

// The paths the program calls on the service, as `METHOD path`; a path ending in "/" also covers
// every path below it ("/chat/" + chain + "/" + coin, the rooms and their messages). A route with
// its own behaviour has an `answer(request)` on its entry (request: method, target, pathname,
// headers, body), returning (or resolving to) {status,
// body}, {drop: true}, or null when it has nothing to say, or a `handle(req, res, body)` that
// answers the HTTP request itself; a path answers what a test scripted for it first.
const index = [
  { method: "POST", path: "/v1/strategy/simulate" },
  { method: "POST", path: "/v1/strategy/nl" },
  { method: "GET", path: "/pumpfun" },
  { method: "GET", path: "/pumpfun/tuple" },
  { method: "POST", path: "/v1/chat/completions", handle: chatStreamHandle },
  { method: "POST", path: "/rh", answer: (request) => rhForward(request) },
  { method: "GET", path: "/rh/velmor/launches", answer: () => rhLaunches() },
  { method: "POST", path: "/hl/info" },
  { method: "POST", path: "/vmrchan/publish", answer: publishRoute },
  { method: "GET", path: "/vmrchan/messages", answer: messagesRoute },
  { method: "GET", path: "/vmrchan/boards", answer: boardsRoute },
  { method: "GET", path: "/chat/", answer: coinChatGet },
  { method: "POST", path: "/chat/", answer: coinChatPost },
  { method: "POST", path: "/vmrchat/auth/challenge", answer: chatChallenge },
  { method: "POST", path: "/vmrchat/auth/verify", answer: chatVerify },
  { method: "GET", path: "/vmrchat/rooms/", answer: chatGet },
  { method: "POST", path: "/vmrchat/rooms/", answer: chatPost },
  // Unscripted, the tools of an MCP server of the official SDK (mcp_sdk_server.mjs).
  {
    method: "POST",
    path: "/mcp",
    handle: async (req, res, body) => (await import("./mcp_sdk_server.mjs")).handle(req, res, body),
  },
  // The Mirelta cluster's site, served here too: its agent registry (scripted), and each registered
  // agent's MCP service at /mcp/<programId>, an SDK server with the tools set by POST /admin/aea
  // (a programId it was given no tools for gets 404, as an agent that is down).
  { method: "GET", path: "/api/aea/registry" },
  {
    method: "POST",
    path: "/mcp/",
    handle: async (req, res, body) => {
      const programId = decodeURIComponent(new URL(req.url, "http://stand-in").pathname.slice(5));
      const names = aea.get(programId);
      if (!names) return send(res, json(404, { error: `no agent ${programId}` }));
      return (await import("./mcp_sdk_server.mjs")).handleAgent(req, res, body, programId, names);
    },
  },
  // Unscripted, a signup checked as the service checks it (api_keys.mjs).
  { method: "POST", path: "/v1/api-keys", answer: apiKeySignup },
  { method: "GET", path: "/agents" },
  // Not the product's own: the Jupiter quote API, which tests point at the stand-in.
  { method: "GET", path: "/v6/quote" },
  // The Telegram Bot API (telegram.mjs): /bot<token>/<method>, a prefix without a "/".
  { method: "GET", path: "/bot", prefix: true, answer: telegramRoute },
  { method: "POST", path: "/bot", prefix: true, answer: telegramRoute },
];

function indexEntry(method, pathname) {
  return index.find(
    (e) =>
      e.method === method &&
      (e.path === pathname ||
        ((e.prefix || e.path.endsWith("/")) && pathname.startsWith(e.path))),
  );
}

// ---- state -------------------------------------------------------------------------------------

let scripts = []; // scripted replies, in the order they were given
let log = []; // {method, path, headers, body} of every request but the admin calls
const held = new Set(); // sockets of stalled requests, closed at reset
let aea = new Map(); // programId -> the tool names its MCP service lists

function reset() {
  scripts = [];
  log = [];
  for (const socket of held) socket.destroy();
  held.clear();
  aea = new Map();
  rhReset();
  resetRelay();
  resetChat();
  resetCoinChat();
  resetTelegram();
  resetChatStream();
}

// How closely a script's path matches a request target: 3 the whole target (path and query),
// 2 the path whatever the query, 1 a prefix ("...*"); 0 no match.
function matchRank(scriptPath, target, pathname) {
  if (scriptPath.endsWith("*")) return target.startsWith(scriptPath.slice(0, -1)) ? 1 : 0;
  if (scriptPath.includes("?")) return scriptPath === target ? 3 : 0;
  return scriptPath === pathname ? 2 : 0;
}

// Takes the scripted reply for a request: the closest match, the earliest scripted among equals.
// A reply with a count is used that many times, then dropped; one with `always` stays.
function takeScript(method, target, pathname) {
  let best = null;
  let bestRank = 0;
  for (const s of scripts) {
    if (s.method !== method && s.method !== "*") continue;
    const rank = matchRank(s.path, target, pathname);
    if (rank > bestRank) {
      best = s;
      bestRank = rank;
    }
  }
  if (best && !best.always && --best.count <= 0) scripts = scripts.filter((s) => s !== best);
  return best;
}

// A script entry checked and completed with its defaults; a text for a malformed one.
function scriptEntry(e) {
  if (typeof e !== "object" || e === null || Array.isArray(e)) return "an entry is not an object";
  if (typeof e.method !== "string" || e.method === "") return "method must be a non-empty string";
  if (typeof e.path !== "string" || !e.path.startsWith("/")) return "path must start with /";
  const status = e.status ?? 200;
  if (!Number.isInteger(status) || status < 100 || status > 999) return "status must be 100..999";
  const count = e.count ?? 1;
  if (!Number.isInteger(count) || count < 1) return "count must be a positive integer";
  const delayMs = e.delayMs ?? 0;
  if (!Number.isInteger(delayMs) || delayMs < 0) return "delayMs must be a whole number";
  let body = e.body ?? "";
  if (typeof body !== "string") body = JSON.stringify(body);
  if (typeof e.bodyBase64 === "string") body = Buffer.from(e.bodyBase64, "base64");
  const contentType = e.contentType ?? "application/json";
  return {
    method: e.method.toUpperCase(),
    path: e.path,
    status,
    body,
    contentType,
    delayMs,
    stall: e.stall === true,
    drop: e.drop === true,
    count,
    always: e.always === true,
  };
}

// ---- EVM launchpad: /rh forwarded to a chain, and the launch list -----------------------------
// Set with POST /admin/rh (see README.md); cleared by the reset. Scripted replies still come first.

let rh = { upstream: null, launches: null, faults: [] };

function rhReset() {
  rh = { upstream: null, launches: null, faults: [] };
}

// A fault checked and completed with its defaults; a text for a malformed one.
function rhFault(f) {
  if (typeof f !== "object" || f === null) return "a fault is not an object";
  if (typeof f.rpcMethod !== "string" || f.rpcMethod === "") return "rpcMethod must be a string";
  const count = f.count ?? 1;
  if (!Number.isInteger(count) || count < 1) return "count must be a positive integer";
  let body = f.body ?? "";
  if (typeof body !== "string") body = JSON.stringify(body);
  return {
    rpcMethod: f.rpcMethod,
    count,
    status: f.status ?? 200,
    body,
    drop: f.drop === true,
    forward: f.forward === true,
    pass: f.pass === true,
    whenNull: f.whenNull === true,
  };
}

function rhConfigure(text) {
  const given = text ? JSON.parse(text) : {};
  if (given.upstream !== undefined) rh.upstream = given.upstream;
  if (given.launches !== undefined) rh.launches = given.launches;
  if (given.faults !== undefined) {
    const faults = given.faults.map(rhFault);
    const bad = faults.find((f) => typeof f === "string");
    if (bad) return { status: 400, body: { error: bad } };
    rh.faults.push(...faults);
  }
  return { status: 200, body: { upstream: rh.upstream, faults: rh.faults.length } };
}

async function rhUpstream(body) {
  const res = await fetch(rh.upstream, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body,
  });
  return { status: res.status, body: await res.text() };
}

// A JSON-RPC request on /rh: the first fault scripted for its method answers it (after passing the
// request on when the fault says `forward`, so that a reply can be lost after the chain took the
// transaction; with `pass` the chain's own reply, to let a request through between faults);
// otherwise it goes to the chain as it came, once one is set.
async function rhForward(request) {
  let method = null;
  let param0 = null;
  try {
    const parsed = JSON.parse(request.body);
    method = parsed.method ?? null;
    if (typeof parsed.params?.[0] === "string") param0 = parsed.params[0];
  } catch {}
  const fault = rh.faults.find((f) => f.rpcMethod === method);
  if (fault) {
    // A fault for what the chain does not have: its own answer passes while it has something.
    if (fault.whenNull) {
      const chain = await rhUpstream(request.body);
      let result;
      try {
        result = JSON.parse(chain.body).result;
      } catch {}
      if (result !== null) return chain;
    }
    if (--fault.count <= 0) rh.faults = rh.faults.filter((f) => f !== fault);
    if (fault.pass) return rhUpstream(request.body);
    if (fault.forward) await rhUpstream(request.body);
    if (fault.drop) return { drop: true };
    const body = param0 === null ? fault.body : fault.body.replaceAll("$param0", param0);
    return { status: fault.status, body };
  }
  if (!rh.upstream) return null;
  return rhUpstream(request.body);
}

function rhLaunches() {
  if (rh.launches === null) return null;
  return json(200, { launches: rh.launches });
}

// ---- admin calls -------------------------------------------------------------------------------

const admin = {
  "POST /admin/script": (text) => {
    const given = text ? JSON.parse(text) : [];
    const entries = (Array.isArray(given) ? given : [given]).map(scriptEntry);
    const bad = entries.find((e) => typeof e === "string");
    if (bad) return { status: 400, body: { error: bad } };
    scripts.push(...entries);
    return { status: 200, body: { scripted: entries.length } };
  },
  "POST /admin/reset": () => {
    reset();
    return { status: 200, body: {} };
  },
  "GET /admin/log": () => ({ status: 200, body: { requests: log } }),
  "POST /admin/rh": (text) => rhConfigure(text),
  "POST /admin/aea": (text) => {
    const given = text ? JSON.parse(text) : {};
    if (typeof given !== "object" || given === null || Array.isArray(given)) {
      return { status: 400, body: { error: "expected {programId: [tool names]}" } };
    }
    for (const [programId, names] of Object.entries(given)) {
      if (!Array.isArray(names) || names.some((n) => typeof n !== "string")) {
        return { status: 400, body: { error: `tools of ${programId} must be a list of names` } };
      }
    }
    for (const [programId, names] of Object.entries(given)) aea.set(programId, names);
    return { status: 200, body: { agents: aea.size } };
  },
  ...relayAdmin,
  ...chatAdmin,
  ...coinChatAdmin,
  ...telegramAdmin,
  ...chatStreamAdmin,
};

// ---- serving -----------------------------------------------------------------------------------

const json = (status, value) => ({ status, body: JSON.stringify(value), contentType: "application/json" });

// Whether a request's bytes are well-formed UTF-8 (its recorded text has U+FFFD in place of each
// bad sequence otherwise), as a strict provider checks them.
const strictUtf8 = new TextDecoder("utf-8", { fatal: true });
function wellFormedUtf8(bytes) {
  try {
    strictUtf8.decode(bytes);
    return true;
  } catch {
    return false;
  }
}

async function answer(req, res, text, utf8) {
  const target = req.url;
  const pathname = new URL(target, "http://stand-in").pathname;
  const adminCall = admin[`${req.method} ${pathname}`];
  if (adminCall) {
    let out;
    try {
      out = adminCall(text);
    } catch (e) {
      out = { status: 400, body: { error: String(e?.message ?? e) } };
    }
    return send(res, json(out.status, out.body));
  }

  log.push({ method: req.method, path: target, headers: req.headers, body: text, utf8 });
  const script = takeScript(req.method, target, pathname);
  if (script) {
    if (script.delayMs) await new Promise((r) => setTimeout(r, script.delayMs));
    if (script.drop) return req.socket.destroy();
    if (script.stall) {
      held.add(req.socket);
      req.socket.on("close", () => held.delete(req.socket));
      return;
    }
    return send(res, script);
  }
  const entry = indexEntry(req.method, pathname);
  if (entry?.handle && (await entry.handle(req, res, text)) !== false) return;
  const request = { method: req.method, target, pathname, headers: req.headers, body: text };
  const out = entry?.answer ? await entry.answer(request) : null;
  if (out?.drop) return req.socket.destroy();
  if (out) return send(res, out);
  const error = entry
    ? `no reply scripted for ${req.method} ${pathname}`
    : `${req.method} ${pathname} is not a path of the service`;
  return send(res, json(404, { error }));
}

function send(res, out) {
  const body = Buffer.isBuffer(out.body) ? out.body : Buffer.from(out.body ?? "", "utf8");
  res.writeHead(out.status, {
    "Content-Type": out.contentType ?? "application/json",
    "Content-Length": body.length,
  });
  res.end(body);
}

function handle(req, res) {
  const parts = [];
  req.on("data", (c) => parts.push(c));
  req.on("end", () => {
    const bytes = Buffer.concat(parts);
    answer(req, res, bytes.toString("utf8"), wellFormedUtf8(bytes)).catch((e) => {
      if (!res.headersSent) send(res, json(500, { error: String(e?.stack ?? e) }));
    });
  });
}

function makeServer(tls) {
  const server = tls ? https.createServer(tls, handle) : http.createServer(handle);
  // A stalled request must wait for as long as its client does.
  server.requestTimeout = 0;
  server.headersTimeout = 0;
  server.on("upgrade", relayUpgrade);
  return server;
}

const listen = (server, port, host = "127.0.0.1") =>
  new Promise((resolve) => server.listen(port, host, () => resolve(server.address().port)));

// The same service on [::1] and the same port, for clients that are given an IPv6 address; a
// machine without IPv6 loopback has none (the tests that need it skip themselves).
const listenOnIpv6Loopback = (server, port) =>
  new Promise((resolve) => {
    server.once("error", () => resolve(false));
    server.listen(port, "::1", () => resolve(true));
  });

const port = await listen(makeServer(null), opts.port);
await listenOnIpv6Loopback(makeServer(null), port);
let ready = `${port}`;
if (opts.tlsCert && opts.tlsKey) {
  const tls = { cert: fs.readFileSync(opts.tlsCert), key: fs.readFileSync(opts.tlsKey) };
  const tlsServers = [makeServer(tls), makeServer(tls)];
  // A client that gives up on the certificate leaves an error here; the stand-in carries on.
  for (const server of tlsServers) server.on("tlsClientError", () => {});
  const tlsPort = await listen(tlsServers[0], 0);
  await listenOnIpv6Loopback(tlsServers[1], tlsPort);
  // The plain port stays the last word of the ready line.
  ready = `tls ${tlsPort} port ${port}`;
}
if (opts.readyFile) {
  fs.writeFileSync(`${opts.readyFile}.tmp`, `${ready}\n`);
  fs.renameSync(`${opts.readyFile}.tmp`, opts.readyFile);
} else {
  process.stdout.write(`listening ${ready}\n`);
}

process.on("SIGTERM", () => process.exit(0));
// A parent that holds our standard input as a pipe ends us by closing it (even when it dies).
if (fs.fstatSync(0).isFIFO()) {
  process.stdin.on("end", () => process.exit(0));
  process.stdin.on("error", () => process.exit(0));
  process.stdin.resume();
}
