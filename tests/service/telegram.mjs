// The Telegram Bot API as far as `vmr telegram` uses it, under /bot<token>/<method>: getUpdates
// (a long poll that honours offset and timeout), sendMessage and answerCallbackQuery (answered
// ok; their bodies are in the request log). A sendMessage whose Markdown the API's parser cannot
// read, or whose text is longer than 4096 characters once read, is refused with 400 as the real
// API refuses it. A token other than the stand-in's, or a revoked one, gets 401 as the real API
// answers it. Tests queue updates and change the token with POST /admin/telegram.

const unauthorized = () => ({
  status: 401,
  body: JSON.stringify({ ok: false, error_code: 401, description: "Unauthorized" }),
});
const ok = (result) => ({ status: 200, body: JSON.stringify({ ok: true, result }) });

let bot = null;

export function resetTelegram() {
  if (bot) for (const wake of bot.waiters) wake();
  bot = { token: "123456:TEST-token", revoked: false, updates: [], waiters: [] };
}
resetTelegram();

// Updates at or above `offset`; those below it are confirmed and forgotten, as the API does.
function pending(offset) {
  bot.updates = bot.updates.filter((u) => u.update_id >= offset);
  return bot.updates;
}

const badRequest = (description) => ({
  status: 400,
  body: JSON.stringify({ ok: false, error_code: 400, description: `Bad Request: ${description}` }),
});

// The text a message with parse_mode "Markdown" shows, read as the Bot API reads its (legacy)
// Markdown: a backslash escapes _ * ` [ outside an entity; _ * ` ``` open an entity that ends at
// the same mark, [ one that ends at ] (followed by an optional (url)); nothing is escaped inside
// an entity. {error} for an entity that never ends.
function readMarkdown(text) {
  const marks = "_*`[";
  let shown = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "\\" && i + 1 < text.length && marks.includes(text[i + 1])) {
      shown += text[++i];
      continue;
    }
    if (!marks.includes(c)) {
      shown += c;
      continue;
    }
    const begin = i;
    const pre = c === "`" && text.startsWith("``", i + 1);
    const close = c === "[" ? "]" : c;
    i += pre ? 3 : 1;
    while (i < text.length && (text[i] !== close || (pre && !text.startsWith("```", i)))) {
      shown += text[i++];
    }
    if (i >= text.length) {
      const offset = Buffer.byteLength(text.slice(0, begin));
      return { error: `can't parse entities: Can't find end of the entity starting at byte offset ${offset}` };
    }
    if (c === "[" && text[i + 1] === "(") {
      i += 2;
      while (i < text.length && text[i] !== ")") i++;
    }
    if (pre) i += 2;
  }
  return { shown };
}

// A sendMessage body the real API would refuse: the refusal, else null.
function refusedMessage(message) {
  if (typeof message?.text !== "string") return badRequest("message text is empty");
  let shown = message.text;
  if (message.parse_mode === "Markdown") {
    const read = readMarkdown(message.text);
    if (read.error) return badRequest(read.error);
    shown = read.shown;
  }
  if (shown.length > 4096) return badRequest("message is too long");
  return null;
}

export async function telegramRoute(request) {
  const match = /^\/bot([^/]*)\/([A-Za-z]+)$/.exec(request.pathname);
  if (!match) return null;
  const [, token, method] = match;
  if (decodeURIComponent(token) !== bot.token || bot.revoked) return unauthorized();
  if (method === "getUpdates") {
    if (request.method !== "GET") return null;
    const query = new URL(request.target, "http://stand-in").searchParams;
    const offset = Number(query.get("offset") ?? 0);
    const timeout = Math.max(0, Number(query.get("timeout") ?? 0));
    if (pending(offset).length === 0 && timeout > 0) {
      const state = bot;
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, timeout * 1000);
        state.waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
      if (state !== bot) return ok([]);
    }
    return ok(pending(offset));
  }
  if (method !== "sendMessage" && method !== "answerCallbackQuery") {
    return { status: 404, body: JSON.stringify({ ok: false, error_code: 404, description: "Not Found" }) };
  }
  let given;
  try {
    given = JSON.parse(request.body);
  } catch {
    return badRequest("can't parse JSON");
  }
  if (method === "sendMessage") return refusedMessage(given) ?? ok({ message_id: 1 });
  return ok(true);
}

export const telegramAdmin = {
  // {"token": text, "revoked": bool, "updates": [update, ...]}, each member optional.
  "POST /admin/telegram": (text) => {
    const given = text ? JSON.parse(text) : {};
    if (typeof given.token === "string") bot.token = given.token;
    if (typeof given.revoked === "boolean") bot.revoked = given.revoked;
    if (Array.isArray(given.updates)) bot.updates.push(...given.updates);
    const waiters = bot.waiters;
    bot.waiters = [];
    for (const wake of waiters) wake();
    return { status: 200, body: { queued: bot.updates.length } };
  },
};
