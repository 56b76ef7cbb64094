// The stand-in's /mcp when nothing is scripted for it: an MCP server of the official TypeScript
// SDK over Streamable HTTP, stateless (a server and a transport per request, no session), with a
// few tools the agent tests call; also the agents of the Mirelta registry (handleAgent). It answers with an event stream, or with plain JSON when the
// request's query holds `json` ("/mcp?json=1"). Loaded on the first /mcp request, so that a
// stand-in that never serves one does not pay for the SDK.
const modules = new URL("../localnet/node_modules/", import.meta.url);
const load = (path) => import(new URL(path, modules).href);
const { McpServer } = await load("@modelcontextprotocol/sdk/dist/esm/server/mcp.js");
const { StreamableHTTPServerTransport } = await load(
  "@modelcontextprotocol/sdk/dist/esm/server/streamableHttp.js",
);
const z = await load("zod/index.js");

const text = (t) => ({ type: "text", text: t });

function makeServer() {
  const server = new McpServer({ name: "velmor-stand-in", version: "1.0.0" });
  server.registerTool(
    "pool_quote",
    {
      description: "Quote a swap on a pool.\nThe output amount and the fee.",
      inputSchema: { pool: z.string().describe("pool address"), amount: z.number().int() },
    },
    async ({ pool, amount }) => ({ content: [text(`quote ${pool} ${amount}`)] }),
  );
  server.registerTool(
    "two_parts",
    { description: "Answers with two texts around an image." },
    async () => ({
      content: [
        text("first part"),
        { type: "image", data: "aGk=", mimeType: "image/png" },
        text("second part"),
      ],
    }),
  );
  server.registerTool("fails", { description: "Always fails." }, async () => ({
    content: [text("pool not found: x")],
    isError: true,
  }));
  server.registerTool("empty", { description: "" }, async () => ({ content: [] }));
  server.registerTool(
    "echo_args",
    { description: "Echoes its arguments.", inputSchema: { note: z.string().optional() } },
    async (args) => ({ content: [text(JSON.stringify(args))] }),
  );
  return server;
}

// An agent of the Mirelta registry (POST /mcp/<programId>): an SDK server listing the tools
// `names`, each answering with its name and the agent's programId. With no names it still declares
// tools, but lists none (its one tool disabled), as a server with nothing to offer does.
function makeAgentServer(programId, names) {
  const server = new McpServer({ name: `aea-${programId}`, version: "1.0.0" });
  for (const name of names) {
    server.registerTool(name, { description: `${name} of ${programId}` }, async () => ({
      content: [text(`${name} of ${programId}`)],
    }));
  }
  if (names.length === 0) server.registerTool("unavailable", { description: "" }, async () => ({})).disable();
  return server;
}

// Answers one POST whose body has already been read as `body`.
export async function handle(req, res, body) {
  return serve(req, res, body, makeServer);
}

// Answers one POST to the agent `programId` with the tools `names`.
export async function handleAgent(req, res, body, programId, names) {
  return serve(req, res, body, () => makeAgentServer(programId, names));
}

async function serve(req, res, body, make) {
  let message;
  try {
    message = JSON.parse(body);
  } catch {
    res.writeHead(400, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ jsonrpc: "2.0", error: { code: -32700, message: "Parse error" }, id: null }));
    return;
  }
  const json = new URL(req.url, "http://stand-in").searchParams.has("json");
  const server = make();
  const transport = new StreamableHTTPServerTransport({
    sessionIdGenerator: undefined,
    enableJsonResponse: json,
  });
  res.on("close", () => {
    transport.close();
    server.close();
  });
  await server.connect(transport);
  await transport.handleRequest(req, res, message);
}
