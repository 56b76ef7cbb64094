// A WebSocket server on 127.0.0.1 for the client tests. Each connection's behaviour is chosen by
// its path:
//
//   /echo                      sends every message back with the same type
//   /send?size=N&type=T[&count=K]  sends K (default 1) messages of N bytes ("text" of 'a'..'z'
//                              repeating, or "binary" of bytes i mod 251), then stays open
//   /fragments?sizes=A,B,..&type=T[&ping=P]  sends one message in fragments of those sizes
//                              (same pattern as /send); with ping, a ping carrying P goes out
//                              after the first fragment; then a text "done"
//   /ping?payload=P            sends a ping carrying P; when the pong arrives, sends the text
//                              "pong:" followed by the pong's payload
//   /close                     sends a close frame (1000)
//   /drop                      ends the TCP connection without a close frame
//   /request                   sends one text: JSON {"url": request path, "host": Host header}
//   /watch                     is told "closed:<code>" whenever an /echo connection ends
//   /reject                    refuses the upgrade with "HTTP/1.1 403 Forbidden"
//
// Start: node ws_server.mjs [--port N] [--ready-file F]. Once listening it prints
// "listening <port>" on standard output and, with --ready-file, writes the port to F. It exits on
// SIGTERM or when its standard input ends (its parent is gone).
import { createServer } from "node:http";
import { writeFileSync } from "node:fs";
import { WebSocketServer } from "ws";

const args = process.argv.slice(2);
function option(name, fallback) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}

function pattern(size, type) {
  if (type === "binary") {
    const b = Buffer.alloc(size);
    for (let i = 0; i < size; i++) b[i] = i % 251;
    return b;
  }
  const b = Buffer.alloc(size);
  for (let i = 0; i < size; i++) b[i] = 97 + (i % 26);
  return b.toString("latin1");
}

const watchers = new Set();
const http = createServer((req, res) => {
  res.writeHead(404);
  res.end();
});
const wss = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 * 1024 });

http.on("upgrade", (req, socket, head) => {
  const url = new URL(req.url, "http://localhost");
  if (url.pathname === "/reject") {
    socket.end("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  wss.handleUpgrade(req, socket, head, (ws) => serve(ws, req, url));
});

function serve(ws, req, url) {
  const q = url.searchParams;
  switch (url.pathname) {
    case "/echo":
      ws.on("message", (data, isBinary) => ws.send(data, { binary: isBinary }));
      ws.on("close", (code) => {
        for (const w of watchers) w.send(`closed:${code}`);
      });
      break;
    case "/send": {
      const type = q.get("type") ?? "text";
      const count = Number(q.get("count") ?? "1");
      const data = pattern(Number(q.get("size") ?? "0"), type);
      for (let i = 0; i < count; i++) ws.send(data, { binary: type === "binary" });
      break;
    }
    case "/fragments": {
      const type = q.get("type") ?? "text";
      const sizes = (q.get("sizes") ?? "").split(",").map(Number);
      const whole = pattern(sizes.reduce((a, b) => a + b, 0), type);
      let offset = 0;
      sizes.forEach((size, i) => {
        const fragment = whole.slice(offset, offset + size);
        offset += size;
        ws.send(fragment, { binary: type === "binary", fin: i === sizes.length - 1 });
        if (i === 0 && q.has("ping")) ws.ping(q.get("ping"));
      });
      ws.send("done");
      break;
    }
    case "/ping":
      ws.on("pong", (data) => ws.send(`pong:${data.toString("latin1")}`));
      ws.ping(q.get("payload") ?? "");
      break;
    case "/close":
      ws.close(1000);
      break;
    case "/drop":
      ws.terminate();
      break;
    case "/request":
      ws.send(JSON.stringify({ url: req.url, host: req.headers.host }));
      break;
    case "/watch":
      watchers.add(ws);
      ws.on("close", () => watchers.delete(ws));
      break;
    default:
      ws.close(1008);
  }
}

http.listen(Number(option("--port", "0")), "127.0.0.1", () => {
  const port = http.address().port;
  const readyFile = option("--ready-file", null);
  if (readyFile) writeFileSync(readyFile, `${port}\n`);
  process.stdout.write(`listening ${port}\n`);
});

process.on("SIGTERM", () => process.exit(0));
process.stdin.on("end", () => process.exit(0));
process.stdin.on("error", () => process.exit(0));
process.stdin.resume();
