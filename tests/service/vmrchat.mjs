// The chat rooms of the service stand-in ("/vmrchat/"): wallet login by a signed challenge
// (the Ed25519 signature is checked with Node's crypto), bearer tokens, and rooms with their
// members, invitations and messages. A wallet that is neither a member nor invited gets
// M_FORBIDDEN; clear text is refused, as every room of the service refuses it.
//
// server.mjs puts the routes on its index entries, adds `chatAdmin` to its admin calls and calls
// `resetChat` with its own reset.
import crypto from "node:crypto";

const B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Base58 (Bitcoin alphabet) to bytes; null for a character outside the alphabet.
function base58Decode(text) {
  let n = 0n;
  for (const ch of text) {
    const d = B58.indexOf(ch);
    if (d < 0) return null;
    n = n * 58n + BigInt(d);
  }
  const bytes = [];
  while (n > 0n) {
    bytes.unshift(Number(n & 0xffn));
    n >>= 8n;
  }
  for (const ch of text) {
    if (ch !== "1") break;
    bytes.unshift(0);
  }
  return Buffer.from(bytes);
}

// The public key of a base58 wallet address, or null.
function walletKey(address) {
  const raw = typeof address === "string" ? base58Decode(address) : null;
  if (!raw || raw.length !== 32) return null;
  return crypto.createPublicKey({
    key: { kty: "OKP", crv: "Ed25519", x: raw.toString("base64url") },
    format: "jwk",
  });
}

const SERVER_NAME = "vmrchat.stand-in";
// The challenge's message; "{nonce}" stands for the nonce. null: challenges carry only a nonce.
const DEFAULT_MESSAGE = "Sign in to vmrchat: {nonce}";

let state;

export function resetChat() {
  state = {
    message: DEFAULT_MESSAGE,
    challenges: new Map(), // nonce -> {wallet, signed}
    tokens: new Map(), // access token -> wallet
    rooms: new Map(), // room id -> room
    nextRoom: 1,
    nextEvent: 1,
  };
}
resetChat();

const reply = (status, value) => ({ status, body: JSON.stringify(value) });
const forbidden = () => reply(403, { errcode: "M_FORBIDDEN", error: "M_FORBIDDEN" });

function parseBody(text) {
  try {
    const value = JSON.parse(text);
    return typeof value === "object" && value !== null && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

// The wallet of the request's bearer token, or null.
function caller(request) {
  const header = request.headers?.authorization ?? "";
  const m = /^Bearer (.+)$/.exec(header);
  return m ? (state.tokens.get(m[1]) ?? null) : null;
}

// The refusal of a request without a known token.
function unauthorised(request) {
  const code = request.headers?.authorization ? "M_UNKNOWN_TOKEN" : "M_MISSING_TOKEN";
  return reply(401, { errcode: code, error: code });
}

const roomView = (room) => ({ room_id: room.id, name: room.name, topic: room.topic });

export function chatChallenge(request) {
  const body = parseBody(request.body);
  if (!body || !walletKey(body.wallet)) return reply(400, { error: "invalid wallet" });
  const nonce = crypto.randomBytes(16).toString("hex");
  const message = state.message === null ? null : state.message.replaceAll("{nonce}", nonce);
  state.challenges.set(nonce, { wallet: body.wallet, signed: message ?? nonce });
  return reply(200, message === null ? { nonce } : { nonce, message });
}

export function chatVerify(request) {
  const body = parseBody(request.body);
  const issued = body && state.challenges.get(body.nonce);
  if (!issued || issued.wallet !== body.wallet) return reply(401, { error: "unknown challenge" });
  state.challenges.delete(body.nonce); // one use
  const signature = typeof body.signature === "string" ? base58Decode(body.signature) : null;
  const ok =
    signature?.length === 64 &&
    crypto.verify(null, Buffer.from(issued.signed, "utf8"), walletKey(body.wallet), signature);
  if (!ok) return reply(401, { error: "bad signature" });
  const token = crypto.randomBytes(24).toString("hex");
  state.tokens.set(token, body.wallet);
  return reply(200, { access_token: token, wallet: body.wallet });
}

function listRooms(request, which) {
  const wallet = caller(request);
  if (!wallet) return unauthorised(request);
  const rooms = [...state.rooms.values()].filter((r) =>
    which === "public" ? r.visibility === "public" : r.members.has(wallet),
  );
  return reply(200, { rooms: rooms.map(roomView) });
}

function createRoom(request) {
  const wallet = caller(request);
  if (!wallet) return unauthorised(request);
  const body = parseBody(request.body);
  if (!body || typeof body.name !== "string" || body.name === "") {
    return reply(400, { error: "name required" });
  }
  const id = `!room${state.nextRoom++}:${SERVER_NAME}`;
  state.rooms.set(id, {
    id,
    name: body.name,
    topic: typeof body.topic === "string" ? body.topic : "",
    visibility: body.visibility === "private" ? "private" : "public",
    members: new Set([wallet]),
    invited: new Set(),
    events: [],
  });
  return reply(200, { room_id: id });
}

// /vmrchat/rooms/<room id, percent-escaped>/<action>
function roomAction(request) {
  const m = /^\/vmrchat\/rooms\/([^/]+)\/(invite|join|send|messages)$/.exec(request.pathname);
  if (!m) return reply(404, { errcode: "M_UNRECOGNIZED", error: "M_UNRECOGNIZED" });
  const wallet = caller(request);
  if (!wallet) return unauthorised(request);
  const room = state.rooms.get(decodeURIComponent(m[1]));
  if (!room) return reply(404, { errcode: "M_NOT_FOUND", error: "M_NOT_FOUND" });
  const action = m[2];
  const member = room.members.has(wallet);
  if (action === "join") {
    if (!member && room.visibility !== "public" && !room.invited.has(wallet)) return forbidden();
    room.members.add(wallet);
    room.invited.delete(wallet);
    return reply(200, { room_id: room.id });
  }
  if (!member) return forbidden();
  if (action === "invite") {
    const body = parseBody(request.body);
    if (!body || !walletKey(body.wallet)) return reply(400, { error: "invalid wallet" });
    room.invited.add(body.wallet);
    return reply(200, {});
  }
  if (action === "send") {
    const body = parseBody(request.body);
    let content = null;
    try {
      content = typeof body?.content === "string" ? JSON.parse(body.content) : null;
    } catch {
      content = null;
    }
    if (content?.msgtype !== "m.encrypted" || typeof content.ciphertext !== "string") {
      return reply(403, { errcode: "M_FORBIDDEN", error: "M_FORBIDDEN: cleartext is refused" });
    }
    const event = { event_id: `$${state.nextEvent++}`, sender: wallet, content };
    room.events.push(event);
    return reply(200, { event_id: event.event_id });
  }
  const limit = Number(new URL(request.target, "http://stand-in").searchParams.get("limit") ?? 50);
  return reply(200, { chunk: room.events.slice(-limit) });
}

export function chatGet(request) {
  if (request.pathname === "/vmrchat/rooms/public") return listRooms(request, "public");
  if (request.pathname === "/vmrchat/rooms/joined") return listRooms(request, "joined");
  return roomAction(request);
}

export function chatPost(request) {
  return request.pathname === "/vmrchat/rooms/create" ? createRoom(request) : roomAction(request);
}

// POST /admin/vmrchat {"message": text with "{nonce}" | null}: the form of later challenges.
export const chatAdmin = {
  "POST /admin/vmrchat": (text) => {
    const body = text ? JSON.parse(text) : {};
    if ("message" in body) {
      if (body.message !== null && typeof body.message !== "string") {
        return { status: 400, body: { error: "message must be a string or null" } };
      }
      state.message = body.message;
    }
    return { status: 200, body: { message: state.message } };
  },
};
