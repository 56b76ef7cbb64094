// Answers the pool-list benchmark's requests from memory, so that the timed runs measure the
// clients and not the node: a request body seen for the first time is passed on to the node at
// UPSTREAM and its reply kept; the same body is answered with the kept reply from then on. Once
// every request of a run has been seen, the node can be stopped; a body never seen before then
// gets 502. With BODY_DIR, every body seen for the first time is also written there (1.json,
// 2.json, ...), so that a bare curl can send exactly the body a command sent.
//   node bench/replay_server.mjs UPSTREAM_URL READY_FILE [BODY_DIR]   (writes its port; ends on
//   SIGTERM)
import fs from "node:fs";
import http from "node:http";

const [upstream, readyFile, bodyDir] = process.argv.slice(2);
const replies = new Map(); // request body -> {status, body}

function forward(body) {
  return new Promise((resolve) => {
    const req = http.request(
      upstream,
      { method: "POST", headers: { "Content-Type": "application/json" } },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
      },
    );
    req.on("error", () => resolve(null));
    req.end(body);
  });
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on("data", (c) => chunks.push(c));
  req.on("end", async () => {
    const key = Buffer.concat(chunks).toString("utf8");
    let reply = replies.get(key);
    if (!reply) {
      reply = await forward(key);
      if (reply) {
        replies.set(key, reply);
        if (bodyDir) fs.writeFileSync(`${bodyDir}/${replies.size}.json`, key);
      }
    }
    if (!reply) {
      res.writeHead(502, { "Content-Type": "text/plain" });
      res.end("no recorded reply\n");
      return;
    }
    res.writeHead(reply.status, {
      "Content-Type": "application/json",
      "Content-Length": reply.body.length,
    });
    res.end(reply.body);
  });
});
server.listen(0, "127.0.0.1", () => fs.writeFileSync(readyFile, String(server.address().port)));
process.on("SIGTERM", () => server.close(() => process.exit(0)));
