// Answers every HTTP request on 127.0.0.1 with one recorded body, so that the pool-list benchmark
// measures the client and not the node: node bench/fixed_reply_server.mjs BODY.json READY_FILE
// (writes its port to READY_FILE; ends on SIGTERM).
import fs from "node:fs";
import http from "node:http";

const [bodyFile, readyFile] = process.argv.slice(2);
const body = fs.readFileSync(bodyFile);
const server = http.createServer((req, res) => {
  req.resume();
  req.on("end", () => {
    res.writeHead(200, { "Content-Type": "application/json", "Content-Length": body.length });
    res.end(body);
  });
});
server.listen(0, "127.0.0.1", () => fs.writeFileSync(readyFile, String(server.address().port)));
process.on("SIGTERM", () => server.close(() => process.exit(0)));
