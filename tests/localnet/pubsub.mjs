// Solana PubSub for the local node: slotSubscribe and programSubscribe over WebSocket, plain and,
// with a certificate, over TLS on a port of its own. The node tells it of every slot advance and
// every account write; admin calls (on the node's HTTP port) drop connections, refuse new ones and
// push raw texts. See README.md.
import http from "node:http";
import https from "node:https";
import { WebSocketServer } from "ws";

// Plain PubSub listens on `port` (0: any free one; with `anyPortWhenBusy`, a free one when that port
// is taken), TLS always on a free one.
// `accountJson(address, account)` and `matchesFilters(account, filters)` are the node's own reply
// shape and listing filter; `stringify` writes its BigInt values exactly; `slot()` is the node's
// current slot.
export async function startPubsub({ port: wantedPort, anyPortWhenBusy, tls, accountJson, matchesFilters, stringify, slot }) {
  const clients = new Set(); // {ws, subs: Map(subscription id -> {kind, program, filters})}
  let nextSubscription = 1;
  let refusing = false;
  let received = []; // every text a client sent, oldest first

  const wss = new WebSocketServer({ noServer: true });
  const upgrade = (req, socket, head) => {
    if (refusing) {
      socket.end("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    wss.handleUpgrade(req, socket, head, serve);
  };

  function serve(ws) {
    const client = { ws, subs: new Map() };
    clients.add(client);
    ws.on("close", () => clients.delete(client));
    ws.on("error", () => clients.delete(client));
    ws.on("message", (data, isBinary) => {
      if (isBinary) return;
      const text = data.toString("utf8");
      received.push(text);
      let call;
      try {
        call = JSON.parse(text);
      } catch {
        ws.send(JSON.stringify({ jsonrpc: "2.0", error: { code: -32700, message: "Parse error" }, id: null }));
        return;
      }
      ws.send(JSON.stringify(answer(client, call)));
    });
  }

  function answer(client, call) {
    const params = call.params ?? [];
    const subscribe = (sub) => {
      const id = nextSubscription++;
      client.subs.set(id, sub);
      return { jsonrpc: "2.0", result: id, id: call.id };
    };
    switch (call.method) {
      case "slotSubscribe":
        return subscribe({ kind: "slot" });
      case "programSubscribe":
        return subscribe({ kind: "program", program: params[0], filters: params[1]?.filters });
      case "slotUnsubscribe":
      case "programUnsubscribe":
        return { jsonrpc: "2.0", result: client.subs.delete(params[0]), id: call.id };
      default:
        return { jsonrpc: "2.0", error: { code: -32601, message: "Method not found" }, id: call.id ?? null };
    }
  }

  function each(kind, fn) {
    for (const client of clients) {
      for (const [id, sub] of client.subs) {
        if (sub.kind === kind) fn(client.ws, id, sub);
      }
    }
  }

  async function listen(server, at) {
    server.on("upgrade", upgrade);
    await new Promise((resolve, reject) => {
      server.once("error", (e) => {
        if (e.code === "EADDRINUSE" && anyPortWhenBusy && at !== 0) {
          server.listen(0, "127.0.0.1", resolve);
        } else {
          reject(e);
        }
      });
      server.listen(at, "127.0.0.1", resolve);
    });
    return server.address().port;
  }

  const port = await listen(http.createServer((_req, res) => res.writeHead(404).end()), wantedPort);
  let tlsPort = null;
  if (tls) {
    const server = https.createServer(tls, (_req, res) => res.writeHead(404).end());
    // A client that gives up on the certificate leaves an error here; the server carries on.
    server.on("tlsClientError", () => {});
    tlsPort = await listen(server, 0);
  }

  return {
    port,
    tlsPort,
    // One notification per slot advance.
    notifySlot(current) {
      const s = Number(current);
      each("slot", (ws, id) =>
        ws.send(stringify({
          jsonrpc: "2.0",
          method: "slotNotification",
          params: { result: { parent: s - 1, root: Math.max(s - 32, 0), slot: s }, subscription: id },
        })),
      );
    },
    // Whether any client follows a program's accounts: without one a write needs no reading back.
    watchesAccounts() {
      let any = false;
      each("program", () => (any = true));
      return any;
    },
    // One notification per write of an account that a program subscription covers.
    notifyAccount(address, account) {
      each("program", (ws, id, sub) => {
        if (account.programAddress !== sub.program || !matchesFilters(account, sub.filters)) return;
        ws.send(stringify({
          jsonrpc: "2.0",
          method: "programNotification",
          params: {
            result: {
              context: { slot: slot() },
              value: { pubkey: address, account: accountJson(address, account) },
            },
            subscription: id,
          },
        }));
      });
    },
    admin: {
      "GET /admin/pubsub": () => ({
        connections: clients.size,
        subscriptions: [...clients].reduce((n, c) => n + c.subs.size, 0),
        received,
      }),
      "POST /admin/pubsub-drop": () => {
        for (const client of clients) client.ws.terminate();
        clients.clear();
        return {};
      },
      "POST /admin/pubsub-refuse": (body) => ((refusing = body.refuse !== false), {}),
      "POST /admin/pubsub-push": (body) => {
        for (const client of clients) client.ws.send(String(body.text));
        return { sent: clients.size };
      },
    },
    reset() {
      refusing = false;
      received = [];
    },
  };
}
