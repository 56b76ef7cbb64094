// A launchpad coin's chat on the product-service stand-in: GET /chat/<chain>/<coin> lists the
// coin's messages that are not hidden, and POST /chat/<chain>/<coin>/hide with {"id"} hides one,
// authorised by the service's internal secret as a bearer token. Tests set the messages and the
// secret with POST /admin/coin-chat. See README.md.

let chats = new Map(); // "<chain>/<coin>" -> events, oldest first
let secret = null; // the bearer that hides a message; none: every hide is refused

export function resetCoinChat() {
  chats = new Map();
  secret = null;
}

const json = (status, value) => ({ status, body: JSON.stringify(value) });

// "/chat/<chain>/<coin>[/hide]" -> [chain/coin, hide?]; null for any other path.
function chatKey(pathname) {
  const parts = pathname.split("/").slice(2);
  if (parts.length === 2) return [parts.join("/"), false];
  if (parts.length === 3 && parts[2] === "hide") return [parts.slice(0, 2).join("/"), true];
  return null;
}

export function coinChatGet(request) {
  const key = chatKey(request.pathname);
  if (!key || key[1]) return null;
  if (!chats.has(key[0])) return json(404, { error: "coin_not_found" });
  return json(200, { events: chats.get(key[0]).filter((e) => !e.hidden).map(({ hidden, ...e }) => e) });
}

export function coinChatPost(request) {
  const key = chatKey(request.pathname);
  if (!key || !key[1]) return null;
  if (secret === null || request.headers.authorization !== `Bearer ${secret}`) {
    return json(401, { error: "unauthorized" });
  }
  let id;
  try {
    id = JSON.parse(request.body).id;
  } catch {
    return json(400, { error: "the body is not JSON" });
  }
  const message = (chats.get(key[0]) ?? []).find((e) => e.id === id);
  if (!message) return json(404, { error: "message_not_found" });
  message.hidden = true;
  return json(200, { ok: true });
}

export const coinChatAdmin = {
  // {"secret": text, "chats": {"<chain>/<coin>": [events]}}: the bearer that hides, and the chats
  // (each replacing that coin's), kept until the reset.
  "POST /admin/coin-chat": (text) => {
    const given = text ? JSON.parse(text) : {};
    if (typeof given.secret === "string") secret = given.secret;
    for (const [key, list] of Object.entries(given.chats ?? {})) {
      chats.set(key, list.map((e) => ({ ...e })));
    }
    return { status: 200, body: {} };
  },
};
