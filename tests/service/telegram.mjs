// The Telegram Bot API as far as `vmr telegram` uses it, under /bot<token>/<method>: getUpdates
// (a long poll that honours offset and timeout), sendMessage and answerCallbackQuery (answered
// ok; their bodies are in the request log). A token other than the stand-in's, or a revoked one,
// gets 401 as the real API answers it. Tests queue updates and change the token with
// POST /admin/telegram.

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
  try {
    JSON.parse(request.body);
  } catch {
    return { status: 400, body: JSON.stringify({ ok: false, error_code: 400, description: "Bad Request: can't parse JSON" }) };
  }
  return ok(method === "sendMessage" ? { message_id: 1 } : true);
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
