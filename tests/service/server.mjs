// A stand-in for the product's web service in the tests: every path of the service's index
// answers with the replies a test scripted for it (status, body, delay, stall, dropped
// connection, repeat count), and every request is recorded for the test to read back. See
// README.md.
//
//   node server.mjs --port 0 --ready-file F
import fs from "node:fs";
import http from "node:http";

import * as vmrchat from "./vmrchat.mjs";

// ---- command line ----------------------------------------------------------------------------

function parseArgs(argv) {
  const opts = { port: 0, readyFile: null };
  for (let i = 0; i < argv.length; i++) {
    const next = () => argv[++i];
    if (argv[i] === "--port") opts.port = Number(next());
    else if (argv[i] === "--ready-file") opts.readyFile = next();
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  return opts;
}

const opts = parseArgs(process.argv.slice(2));

// ---- the service's index -----------------------------------------------------------------------

// The paths the program calls on the service, as `METHOD path`; a path ending in "/" also covers
// every path below it ("/chat/" + chain + "/" + coin, the rooms and their messages). A later route
// with its own behaviour puts an `answer(request)` returning {status, body} on its entry; until
// then a path answers only what a test scripted for it.
const index = [
  { method: "POST", path: "/v1/strategy/simulate" },
  { method: "POST", path: "/v1/strategy/nl" },
  { method: "GET", path: "/pumpfun" },
  { method: "GET", path: "/pumpfun/tuple" },
  { method: "POST", path: "/v1/chat/completions" },
  { method: "POST", path: "/rh" },
  { method: "GET", path: "/rh/velmor/launches" },
  { method: "POST", path: "/hl/info" },
  { method: "POST", path: "/vmrchan/publish" },
  { method: "GET", path: "/vmrchan/messages" },
  { method: "GET", path: "/vmrchan/boards" },
  { method: "GET", path: "/chat/" },
  { method: "POST", path: "/vmrchat/auth/challenge" },
  { method: "POST", path: "/vmrchat/auth/verify" },
  { method: "GET", path: "/vmrchat/rooms/" },
  { method: "POST", path: "/vmrchat/rooms/" },
  { method: "POST", path: "/mcp" },
  { method: "POST", path: "/v1/api-keys" },
  { method: "GET", path: "/agents" },
];

// Routes with behaviour of their own, each kept in a module: `routes` ({method, path, answer})
// are put on the index's entries, `admin` joins the admin calls, `reset` runs with the reset.
const services = [vmrchat];
for (const service of services) {
  for (const route of service.routes) {
    const entry = index.find((e) => e.method === route.method && e.path === route.path);
    if (!entry) throw new Error(`${route.method} ${route.path} is not in the index`);
    entry.answer = route.answer;
  }
}

function indexEntry(method, pathname) {
  return index.find(
    (e) =>
      e.method === method &&
      (e.path === pathname || (e.path.endsWith("/") && pathname.startsWith(e.path))),
  );
}

// ---- state -------------------------------------------------------------------------------------

let scripts = []; // scripted replies, in the order they were given
let log = []; // {method, path, headers, body} of every request but the admin calls
const held = new Set(); // sockets of stalled requests, closed at reset

function reset() {
  scripts = [];
  log = [];
  for (const socket of held) socket.destroy();
  held.clear();
  for (const service of services) service.reset();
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
};
for (const service of services) Object.assign(admin, service.admin);

// ---- serving -----------------------------------------------------------------------------------

const json = (status, value) => ({ status, body: JSON.stringify(value), contentType: "application/json" });

async function answer(req, res, text) {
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

  log.push({ method: req.method, path: target, headers: req.headers, body: text });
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
  if (entry?.answer) {
    const request = { method: req.method, target, pathname, headers: req.headers, body: text };
    return send(res, entry.answer(request));
  }
  const error = entry
    ? `no reply scripted for ${req.method} ${pathname}`
    : `${req.method} ${pathname} is not a path of the service`;
  return send(res, json(404, { error }));
}

function send(res, out) {
  const body = Buffer.from(out.body ?? "", "utf8");
  res.writeHead(out.status, {
    "Content-Type": out.contentType ?? "application/json",
    "Content-Length": body.length,
  });
  res.end(body);
}

const server = http.createServer((req, res) => {
  const parts = [];
  req.on("data", (c) => parts.push(c));
  req.on("end", () => {
    answer(req, res, Buffer.concat(parts).toString("utf8")).catch((e) => {
      if (!res.headersSent) send(res, json(500, { error: String(e?.stack ?? e) }));
    });
  });
});
// A stalled request must wait for as long as its client does.
server.requestTimeout = 0;
server.headersTimeout = 0;

server.listen(opts.port, "127.0.0.1", () => {
  const port = server.address().port;
  if (opts.readyFile) {
    fs.writeFileSync(`${opts.readyFile}.tmp`, `${port}\n`);
    fs.renameSync(`${opts.readyFile}.tmp`, opts.readyFile);
  } else {
    process.stdout.write(`listening ${port}\n`);
  }
});

process.on("SIGTERM", () => process.exit(0));
// A parent that holds our standard input as a pipe ends us by closing it (even when it dies).
if (fs.fstatSync(0).isFIFO()) {
  process.stdin.on("end", () => process.exit(0));
  process.stdin.on("error", () => process.exit(0));
  process.stdin.resume();
}
