// The chat router's streaming mode: a request on /v1/chat/completions whose body asks for
// "stream": true is answered with the next stream a test queued, as server-sent events written
// one line at a time (with pauses where the stream says so, and cut off without an end when it
// says so). Queued with POST /admin/chat-stream; emptied by the reset. See README.md.

let streams = []; // queued streams, oldest first

export function resetChatStream() {
  streams = [];
}

// One step of a stream as the text it writes; a number is a pause; a text is sent as it is.
function stepText(step) {
  if (typeof step === "string") return step;
  if (typeof step !== "object" || step === null) throw new Error("a step is a text or an object");
  if ("wait" in step) {
    if (!Number.isInteger(step.wait) || step.wait < 0) throw new Error("wait must be a whole number");
    return step.wait;
  }
  if ("done" in step) return "data: [DONE]\n\n";
  if ("content" in step) return `data: ${JSON.stringify({ choices: [{ delta: { content: step.content } }] })}\n\n`;
  if ("toolCalls" in step) {
    return `data: ${JSON.stringify({ choices: [{ delta: { tool_calls: step.toolCalls } }] })}\n\n`;
  }
  if ("error" in step) return `data: ${JSON.stringify({ error: { message: step.error } })}\n\n`;
  if ("data" in step) {
    const data = typeof step.data === "string" ? step.data : JSON.stringify(step.data);
    return `data: ${data}\n\n`;
  }
  throw new Error(`unknown step ${JSON.stringify(step)}`);
}

function checkedStream(s) {
  if (typeof s !== "object" || s === null || !Array.isArray(s.steps)) {
    throw new Error("a stream is {steps: [...], cut?, status?}");
  }
  return { steps: s.steps.map(stepText), cut: s.cut === true, status: s.status ?? 200 };
}

export const chatStreamAdmin = {
  "POST /admin/chat-stream": (text) => {
    const given = text ? JSON.parse(text) : [];
    const list = (Array.isArray(given) ? given : [given]).map(checkedStream);
    streams.push(...list);
    return { status: 200, body: { queued: streams.length } };
  },
};

// Answers a streaming request itself; false when it is not one or nothing is queued.
export async function chatStreamHandle(req, res, body) {
  let asked = null;
  try {
    asked = JSON.parse(body);
  } catch {}
  if (asked?.stream !== true || streams.length === 0) return false;
  const stream = streams.shift();
  res.writeHead(stream.status, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
  res.flushHeaders();
  for (const step of stream.steps) {
    if (typeof step === "number") {
      await new Promise((r) => setTimeout(r, step));
      if (res.destroyed) return true;
      continue;
    }
    // Each step leaves before the next is written (and before a cut).
    await new Promise((r) => res.write(step, r));
  }
  // A cut-off stream: the connection closes without the reply's end.
  if (stream.cut) res.socket?.destroy();
  else res.end();
  return true;
}
