/*
 * Answers one user input through a chat completions service, with tools the model may call.
 * advisor_ask_model copies what it needs from the state, builds the messages and runs rounds: each
 * sends one request and reads its event stream through a RoundReader, which shows the text live in
 * the shared stream buffer. A round without tool calls ends the exchange; otherwise the tools run
 * here, and their results are added to the messages of the next round. The state lock is held for
 * short copies and pushes, not while curl runs, so other threads can go on using the state.
 */
#include "tui/advisor/llm_chat.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/crypto.hpp"
#include "core/curl_request.hpp"
#include "core/decimal_amount.hpp"
#include "core/json_util.hpp"
#include "core/sanitize.hpp"
#include "core/service_endpoints.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "tui/advisor/chat_engine.hpp"
#include "tui/advisor/memories.hpp"
#include "tui/advisor/tools.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {
namespace {

constexpr std::string_view kThinkOpen = "<think>";
constexpr std::string_view kThinkClose = "</think>";
// The most bytes of one memory that go into a prompt; utf8_prefix makes the cut.
constexpr size_t kMemoryShown = 80;

// The bounds belong to the upper tier: 0.05 is LOW, 0.5 is NORMAL and 5 is COMFORTABLE.
std::string_view sol_tier(double sol) {
  if (sol < 0.05) return "CRITICAL";
  if (sol < 0.5) return "LOW";
  if (sol < 5) return "NORMAL";
  return "COMFORTABLE";
}

// A text from the model inside a JSON string of a message sent back to it: a double quote and a
// backslash escaped, other control bytes dropped.
void append_model_text(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<uint8_t>(c) >= 0x20) {
      out += c;
    }
  }
}

// Appends what fits of `text`; the rest is dropped.
template <size_t N>
void append_fixed(FixedText<N>& out, std::string_view text) {
  // The length never exceeds N, because each append takes no more than the room left; the
  // subtraction therefore cannot wrap.
  const size_t n = utf8_prefix(text, N - out.length).size();
  std::copy_n(text.data(), n, out.bytes.data() + out.length);
  out.length = static_cast<uint16_t>(out.length + n);
}

// The typed line enters the chat once: the chat panel pushes it before handing it over, a
// caller without a panel does not. It counts as pushed when the newest user or assistant message
// is this very input from the user.
void push_input_once(AdvisorContext& context, std::string_view text) {
  // Built the same way as a logged message, so the input is cut like the logged one and a long
  // line still matches its own copy.
  const ChatMessage input = advisor_make_chat_message(ChatRole::User, text, ChatTag::None, 0);
  StateLock held(context.state);
  std::array<ChatMessage, kChatMessages> log;
  const size_t n = tui_copy_chat_history(held, context.state, log);
  // Walks from the newest message back, passing over tool, progress, error and system messages.
  // With "hi" from the user followed by a progress line, a new "hi" is taken as already pushed;
  // with an assistant answer after it, the same "hi" is a new input and is pushed again.
  for (size_t i = n; i-- > 0;) {
    const auto role = static_cast<ChatRole>(log[i].role);
    if (role != ChatRole::User && role != ChatRole::Assistant) continue;
    if (role == ChatRole::User && log[i].view() == input.view()) return;
    break;
  }
  tui_push_chat_message(held, context.state, input);
}

// Runs before each round's request, so that text left from an earlier round cannot mix with the
// new answer.
void start_stream(AppState& state) {
  StateLock held(state);
  state.advisor_stream.streaming = true;
  state.advisor_stream.text.length = 0;
}

// Ends the stream: what was streamed goes to the chat log, or the flag is only cleared.
void end_stream(AppState& state) {
  StateLock held(state);
  if (state.advisor_stream.text.length > 0) {
    advisor_stream_commit(held, state);
  } else {
    state.advisor_stream.streaming = false;
  }
}

// How much of a reply that is no event stream the error line shows.
constexpr size_t kReplyHead = 64;

// Whether `head`, a reply's first bytes, opens an event stream: its first line that is not empty
// is a comment or a field. Nothing at all is no other reply either.
bool opens_event_stream(std::string_view head) {
  const size_t start = head.find_first_not_of("\r\n");
  // Says true for an empty reply, so that run_round does not add a "not an event stream" note with
  // nothing to show.
  if (start == std::string_view::npos) return true;
  const std::string_view line = head.substr(start);
  for (std::string_view field : {":", "data:", "event:", "id:", "retry:"}) {
    if (line.starts_with(field)) return true;
  }
  return false;
}

// A reply's first bytes on one line: line breaks and tabs as spaces, other control bytes replaced,
// cut on a whole character.
std::string shown_reply_head(std::string_view head) {
  std::string line(utf8_prefix(head, kReplyHead));
  std::ranges::replace_if(
      line, [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  return sanitize_outside_text(line);
}

// One round's reading of the event stream.
class RoundReader {
 public:
  RoundReader(AppState& state, bool watch_agents) : state_(state), watch_agents_(watch_agents) {}

  // Whether the application is closing; asked while curl runs, output or not.
  bool stop_requested() {
    // Once set, stopped stays set, so every later call gives the same answer. The agents count
    // only if they were running when the exchange began; otherwise their absence would end each
    // request at once.
    if (state_.quit.load() || (watch_agents_ && !state_.feed.agents_running.load())) {
      stopped = true;
    }
    return stopped;
  }

  // Accepts bytes in pieces of any size: an unfinished line waits in line_ for the next call.
  // Returning EndOfStream is how the reader makes curl stop, both after "[DONE]" and on closing;
  // run_round tells these from real failures by the done and stopped flags.
  Result<void> take(std::string_view bytes) {
    if (head.size() < kReplyHead) head.append(bytes.substr(0, kReplyHead - head.size()));
    for (char c : bytes) {
      if (stop_requested()) return fail(Error::EndOfStream);
      if (c != '\n') {
        // Bytes past kSseLine are dropped, which bounds the memory one endless line can take.
        if (line_.size() < kSseLine) line_ += c;
        continue;
      }
      handle_line(line_);
      line_.clear();
      // "[DONE]" ends the reading; curl is ended with it.
      if (done) return fail(Error::EndOfStream);
    }
    return {};
  }

  bool done = false;
  bool stopped = false;  // the application is closing
  std::string answer;
  // Indexed by the "index" the service gives each call, since the parts of one call arrive over
  // several events.
  std::array<LlmToolCall, kLlmCallsPerRound> calls{};
  size_t call_count = 0;
  FixedText<kLlmErrorText> error;
  std::string head;  // the reply's first bytes, shown when it is no event stream

 private:
  // Reads one line of the stream. Lines without "data: ", payloads that are not JSON objects and
  // events without a usable delta are passed over, and reading goes on.
  void handle_line(std::string_view line) {
    if (!line.starts_with("data: ")) return;
    std::string_view payload = line.substr(6);
    // Lines may end in CR LF; take splits at the LF, so the CR is still here and would keep
    // "[DONE]" from matching.
    if (payload.ends_with('\r')) payload.remove_suffix(1);
    if (payload == "[DONE]") {
      done = true;
      return;
    }
    auto parsed = json_parse(payload);
    if (!parsed || !parsed->is_object()) return;
    const Json& event = *parsed;
    // Only the text is noted, and reading goes on. Whether the round failed is decided in
    // run_round, where an answer or a tool call already received outweighs this error.
    if (auto e = event.find("error"); e != event.end()) {
      if (e->is_object()) {
        if (auto m = e->find("message"); m != e->end() && m->is_string()) {
          error.assign(m->get_ref<const std::string&>());
        }
      }
      return;
    }
    auto choices = event.find("choices");
    if (choices == event.end() || !choices->is_array() || choices->empty()) return;
    const Json& choice = choices->front();
    if (!choice.is_object()) return;
    auto delta = choice.find("delta");
    if (delta == choice.end() || !delta->is_object()) return;
    if (auto content = delta->find("content"); content != delta->end() && content->is_string() &&
                                               !content->get_ref<const std::string&>().empty()) {
      take_content(content->get_ref<const std::string&>());
    }
    if (auto tool_calls = delta->find("tool_calls");
        tool_calls != delta->end() && tool_calls->is_array()) {
      for (const Json& call : *tool_calls) take_call(call);
    }
  }

  void take_content(std::string_view text) {
    // This private copy tells run_round that text came, even if the shared buffer is changed
    // meanwhile. The inner min keeps the remaining room from going below zero.
    answer.append(utf8_prefix(text, kStreamText - std::min(answer.size(), kStreamText)));
    StateLock held(state_);
    append_fixed(state_.advisor_stream.text, text);
  }

  void take_call(const Json& call) {
    if (!call.is_object()) return;
    auto index = call.find("index");
    if (index == call.end() || !index->is_number_integer()) return;
    const int64_t at = index->get<int64_t>();
    // The index comes from the service and selects an array slot, so it must lie between 0 and
    // kLlmCallsPerRound - 1; a call outside that range is ignored.
    if (at < 0 || at >= static_cast<int64_t>(kLlmCallsPerRound)) return;
    LlmToolCall& slot = calls[static_cast<size_t>(at)];
    if (auto id = call.find("id");
        id != call.end() && id->is_string() && !id->get_ref<const std::string&>().empty()) {
      // The id is replaced as a whole, while name and arguments below are appended: pieces {"a"
      // and :1} join into {"a":1}.
      slot.id.assign(id->get_ref<const std::string&>());
    }
    if (auto function = call.find("function"); function != call.end() && function->is_object()) {
      if (auto name = function->find("name"); name != function->end() && name->is_string()) {
        append_fixed(slot.name, name->get_ref<const std::string&>());
      }
      if (auto args = function->find("arguments"); args != function->end() && args->is_string()) {
        append_fixed(slot.arguments, args->get_ref<const std::string&>());
      }
    }
    // The highest index seen plus one, so later parts of the same call do not raise it: index 1
    // gives 2 however often it appears.
    call_count = std::max(call_count, static_cast<size_t>(at) + 1);
  }

  AppState& state_;
  bool watch_agents_;
  std::string line_;
};

// Wipes the request's secrets when it goes.
struct WipedRequest {
  CurlRequest request;
  std::array<char, 256> bearer{};
  // The key is held twice, in the bearer buffer and in the header string copied from it, so both
  // are wiped, on every way out of run_round.
  ~WipedRequest() {
    secure_wipe(bearer.data(), bearer.size());
    for (std::string& h : request.headers) secure_wipe(h.data(), h.size());
  }
};

// One request and its stream. False with the error text set when the round failed.
bool run_round(AdvisorContext& context, const std::string& messages, RoundReader& reader) {
  const std::string body = advisor_request_body(context.model, messages);
  WipedRequest wiped;
  auto bearer = format_bearer_header(wiped.bearer, context.api_key.value_or(""));
  if (!bearer) {
    reader.error.assign("API key too long");
    return false;
  }
  CurlRequest& request = wiped.request;
  // Trusted as the settings say; the model's answer gets its own, longer bound below.
  request = curl_request_for(*context.settings);
  request.method = "POST";
  request.url = context.settings->service_address(kServiceChatCompletionsPath);
  // Key, URL and body reach curl on its standard input, never on its command line.
  request.headers = {"Content-Type: application/json", std::string(*bearer),
                     "HTTP-Referer: " + context.settings->value(Setting::HomePageUrl)};
  request.body = body;
  request.connect_timeout_ms = kLlmRequestMs;
  request.total_timeout_ms = kLlmRequestMs;
  auto run = curl_request_streamed(
      request, [&reader](std::string_view bytes) { return reader.take(bytes); },
      [&reader] { return reader.stop_requested(); });
  // EndOfStream is expected when the reader itself ended curl, after "[DONE]" or on closing. Any
  // other failure ends the round here, even if part of an answer had come.
  if (!run && !(run.error() == Error::EndOfStream && (reader.done || reader.stopped))) {
    reader.error.assign("Failed to spawn curl");
    return false;
  }
  // Closing counts as success so that no error text is made up; the caller looks at stopped before
  // it looks at this result.
  if (reader.stopped) return true;
  // An answer or a tool call is enough without "[DONE]", so a stream that merely breaks off after
  // some text still gives a usable round.
  if (reader.done || !reader.answer.empty() || reader.call_count > 0) return true;
  // A message sent by the service itself is kept; a reason is put together only when there is
  // none.
  if (reader.error.empty()) {
    // Why nothing came: curl's reason or the service's status, when there is one, and what the
    // service sent instead of an event stream.
    std::string why = run ? curl_stream_failure(*run) : std::string();
    if (run && !opens_event_stream(reader.head)) {
      if (why.empty()) why = "HTTP " + curl_stream_status(*run);
      why += ", not an event stream: " + shown_reply_head(reader.head);
    }
    reader.error.assign(why.empty() ? "Stream ended without data"
                                    : "Stream ended without data: " + why);
  }
  return false;
}

}  // namespace

std::string advisor_model_name(const Settings& settings, std::string_view fallback) {
  // A variable that is set but empty counts as unset and gives the fallback.
  if (auto named = settings.variable(Setting::AdvisorModel); named && !named->empty()) {
    return *named;
  }
  return std::string(fallback);
}

void json_escape_append(std::string& list, std::string_view text) {
  json_write_escaped(list, text);
}

// Sums up the wallet and the connection for the model: 1,250,000,000 lamports begin the line with
// "SOL:1.25 (NORMAL)". A line over kLlmContextLine yields nothing instead of a cut one, and the
// question then goes out without a context block.
std::optional<std::string> advisor_context_line(const LlmSnapshot& snapshot) {
  const double sol = lamports_in_sol(snapshot.lamports);
  std::string line =
      fmt::format("SOL:{:.2f} ({}) | {} tokens | {} pools | {} vpools | {} | rpc:{}", sol,
                  sol_tier(sol), snapshot.token_count, snapshot.pool_count, snapshot.vpool_count,
                  tui_network_name(static_cast<Network>(snapshot.network & 3)),
                  snapshot.rpc_healthy ? "ok" : "DOWN");
  if (line.size() > kLlmContextLine) return std::nullopt;
  return line;
}

// Puts the context block and the memories in front of the input, which gets the bytes that remain.
// If the context block or the opening of the memories does not fit, everything in front is
// discarded and the input goes alone. The result never exceeds kLlmUserContent.
std::string advisor_user_content(std::optional<std::string_view> context_line,
                                 const AdvisorContext& context, std::string_view input) {
  constexpr std::string_view kContextOpen = "[CONTEXT: ";
  constexpr std::string_view kMemoriesOpen = "[MEMORIES: ";
  std::string out;
  bool bare = false;
  if (context_line) {
    // The 2 stands for the closing bracket and the line break.
    if (kContextOpen.size() + context_line->size() + 2 > kLlmUserContent) {
      bare = true;
    } else {
      out = fmt::format("{}{}]\n", kContextOpen, *context_line);
    }
  }
  if (!bare && context.memory_count > 0) {
    if (out.size() + kMemoriesOpen.size() > kLlmUserContent) {
      bare = true;
    } else {
      out += kMemoriesOpen;
      for (size_t i = 0; i < context.memory_count; ++i) {
        const std::string_view text = utf8_prefix(context.memories[i].view(), kMemoryShown);
        // The 5 leaves room for the separator and the closing, two bytes each: once an entry is
        // in, the text is at most kLlmUserContent - 3 long, so the test after the loop lets the
        // closing in.
        if (out.size() + text.size() > kLlmUserContent - 5) break;
        if (i > 0) out += "; ";
        out += text;
      }
      if (out.size() < kLlmUserContent - 2) out += "]\n";
    }
  }
  if (bare) out.clear();
  out += utf8_prefix(input, kLlmUserContent - out.size());
  return out;
}

// Collects the newest kLlmHistory user and assistant messages and returns how many were found,
// oldest first. Continuations are left out, so an answer logged as pieces of 500, 500 and 200
// bytes is represented by its first 500.
size_t advisor_select_history(std::span<const ChatMessage> log,
                              std::span<LlmHistoryEntry, kLlmHistory> out) {
  size_t taken = 0;
  for (size_t i = log.size(); i-- > 0 && taken < kLlmHistory;) {
    const ChatMessage& m = log[i];
    const auto role = static_cast<ChatRole>(m.role);
    if ((role != ChatRole::User && role != ChatRole::Assistant) || m.continuation != 0) continue;
    out[taken].role = role == ChatRole::User ? 0 : 1;
    out[taken].text.assign(m.view());
    ++taken;
  }
  // The loop gathered them newest first; the model has to read them in the order they were said.
  std::reverse(out.begin(), out.begin() + static_cast<ptrdiff_t>(taken));
  return taken;
}

// Joins system prompt, history, current input and extras into one JSON array, in that order. The
// extras must already be complete JSON objects, since they are inserted unescaped, and they stay
// in the order given, so that a tool's result follows the message that asked for it. Running out
// of memory becomes an error value and does not leave as an exception.
Result<std::string> build_chat_messages(std::span<const LlmHistoryEntry> history,
                                        std::string_view user_content,
                                        std::span<const std::string> extras) {
  try {
    std::string out = R"([{"role":"system","content":")";
    json_escape_append(out, advisor_system_prompt());
    out += "\"}";
    for (const LlmHistoryEntry& entry : history) {
      out += entry.role == 0 ? R"(,{"role":"user","content":")"
                             : R"(,{"role":"assistant","content":")";
      json_escape_append(out, entry.text.view());
      out += "\"}";
    }
    out += R"(,{"role":"user","content":")";
    json_escape_append(out, user_content);
    out += "\"}";
    for (const std::string& extra : extras) {
      out += ',';
      out += extra;
    }
    out += ']';
    return out;
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
}

std::string advisor_request_body(std::string_view model, std::string_view messages) {
  std::string body = R"({"model":")";
  json_escape_append(body, model);
  body += R"(","messages":)";
  body += messages;
  body += R"(,"tools":)";
  body += advisor_tools_json();
  // In the format string, {} takes the number and }} prints one brace, which closes the body.
  body += fmt::format(R"(,"stream":true,"max_tokens":{}}})", kLlmMaxTokens);
  return body;
}

// Repeats the model's own tool calls as an assistant message, because the chat format wants each
// tool result to refer to a call made before it. The arguments are JSON inside a JSON string, so
// {"a":1} is written as {\"a\":1}.
std::optional<std::string> advisor_tool_calls_message(std::span<const LlmToolCall> calls) {
  constexpr std::string_view kClose = "]}";
  std::string out = R"({"role":"assistant","content":null,"tool_calls":[)";
  for (size_t i = 0; i < calls.size(); ++i) {
    std::string piece = i > 0 ? "," : "";
    piece += R"({"id":")";
    append_model_text(piece, calls[i].id.view());
    piece += R"(","type":"function","function":{"name":")";
    append_model_text(piece, calls[i].name.view());
    piece += R"(","arguments":")";
    append_model_text(piece, calls[i].arguments.view());
    piece += "\"}}";
    // Whole calls only, so that what is sent stays well-formed.
    if (out.size() + piece.size() > kLlmExtraText) break;
    out += piece;
  }
  // The loop does not count the closing, so it is checked here; without room for it there is no
  // message at all.
  if (out.size() + kClose.size() > kLlmExtraText) return std::nullopt;
  out += kClose;
  return out;
}

std::string advisor_tool_result_message(std::string_view id, std::string_view result) {
  std::string out = R"({"role":"tool","tool_call_id":")";
  append_model_text(out, id.substr(0, kLlmCallId));
  out += R"(","content":")";
  // Leaves room for the closing quote and brace, so a result that is cut short still ends as valid
  // JSON.
  const size_t limit = kLlmExtraText - 2;
  std::string piece;
  for (size_t i = 0; i < result.size();) {
    // Works one whole character at a time, so the cut below splits neither a character nor an
    // escape. The minimum of 1 keeps the loop moving whatever length is reported.
    const size_t n = std::max<size_t>(1, utf8_sequence_length(result.substr(i)));
    piece.clear();
    for (char c : result.substr(i, n)) {
      switch (c) {
        case '\t':
          piece += "\\t";
          break;
        case '\n':
          piece += "\\n";
          break;
        case '\r':
          piece += "\\r";
          break;
        case '"':
        case '\\':
          piece += '\\';
          piece += c;
          break;
        default:
          if (static_cast<uint8_t>(c) >= 0x20) piece += c;
      }
    }
    if (out.size() + piece.size() > limit) break;
    out += piece;
    i += n;
  }
  out += "\"}";
  return out;
}

// Removes each think block together with the spaces and line breaks after it:
// "<think>a</think>\n\nHi" becomes "Hi". A block that is never closed takes the rest of the text
// with it.
std::string advisor_strip_think(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size() && out.size() < kStreamText;) {
    if (text.substr(i, kThinkOpen.size()) == kThinkOpen) {
      const size_t close = text.find(kThinkClose, i + kThinkOpen.size());
      if (close == std::string_view::npos) break;
      i = close + kThinkClose.size();
      while (i < text.size() && (text[i] == ' ' || text[i] == '\r' || text[i] == '\n')) ++i;
      continue;
    }
    out += text[i++];
  }
  return out;
}

// Runs the whole exchange in the calling thread and returns once the answer, an error or the
// closing of the application has ended it. Each way out also ends the stream, so the streaming
// flag does not stay set.
void advisor_ask_model(AdvisorContext& context, std::string_view text) {
  AppState& state = context.state;
  push_input_once(context, text);
  start_stream(state);

  LlmSnapshot snapshot;
  std::array<ChatMessage, kChatMessages> log;
  size_t log_size = 0;
  bool agents_running = false;
  {
    // Everything the prompt needs is copied under one lock, so the figures and the log belong to
    // the same moment; building the text and waiting for the service then need no lock.
    StateLock held(state);
    snapshot.lamports = state.sol_balance;
    snapshot.token_count = state.token_balance_count;
    snapshot.pool_count = state.pool_map.entries.size();
    snapshot.vpool_count = state.vpools.slot_count;
    snapshot.rpc_healthy = state.reachable;
    snapshot.network = static_cast<uint8_t>(state.network);
    log_size = tui_copy_chat_history(held, state, log);
    agents_running = state.feed.agents_running.load();
  }
  const auto context_line = advisor_context_line(snapshot);
  const std::string user_content = advisor_user_content(
      context_line ? std::optional<std::string_view>(*context_line) : std::nullopt, context, text);
  std::array<LlmHistoryEntry, kLlmHistory> history;
  const size_t history_size =
      advisor_select_history(std::span(log).first(log_size), std::span(history));
  const auto history_used = std::span<const LlmHistoryEntry>(history).first(history_size);

  // Grows over the rounds with the tool calls and their results. History and input stay fixed, so
  // each round's request is the first one plus these messages.
  std::vector<std::string> extras;
  auto messages = build_chat_messages(history_used, user_content, extras);
  if (!messages) {
    advisor_stream_abort(context, "Failed to build chat request.");
    return;
  }
  for (uint8_t round = 0;;) {
    // Reached only after kLlmRounds rounds that all asked for tools; the limit keeps a model that
    // goes on asking from looping forever.
    if (round == kLlmRounds) {
      context.turn = 0;
      end_stream(state);
      advisor_post_text(context, kLlmRoundLimitText);
      return;
    }
    // Inside the application the chat worker ends with the agents; alone, only the quit flag
    // ends a request early.
    RoundReader reader(state, agents_running);
    const bool ok = run_round(context, *messages, reader);
    if (reader.stopped) {
      end_stream(state);
      return;
    }
    if (!ok) {
      // Uses end_stream and not advisor_stream_abort, so text that came before the failure stays
      // in the log ahead of the error.
      end_stream(state);
      advisor_post_error(context, reader.error.empty() ? std::string_view("LLM request failed.")
                                                       : reader.error.view());
      return;
    }
    // No tool call means this is the final answer.
    if (reader.call_count == 0) {
      std::string kept;
      {
        StateLock held(state);
        AdvisorStream& stream = state.advisor_stream;
        if (stream.text.empty()) {
          stream.streaming = false;
          return;
        }
        // Stripping waits until the text is complete, since a think tag may be split between two
        // events. The copy is also needed after the lock, as the commit empties the stream buffer.
        kept = advisor_strip_think(stream.text.view());
        stream.text.assign(kept);
        advisor_stream_commit(held, state);
      }
      advisor_capture_memory(context, text);
      advisor_capture_memory(context, kept);
      return;
    }

    // Text the model wrote before its tool calls is committed first, so it stands above the tool
    // messages in the log.
    end_stream(state);
    const auto calls = std::span<const LlmToolCall>(reader.calls).first(reader.call_count);
    if (auto asked = advisor_tool_calls_message(calls); asked && extras.size() < kLlmExtras) {
      extras.push_back(std::move(*asked));
    }
    ++round;
    // Set before the tools run, because the progress and result messages below take their turn
    // from it: the first round's show 1, the second's 2.
    context.turn = round;
    std::array<char, kToolResultText> result{};
    for (const LlmToolCall& call : calls) {
      advisor_post_progress(context, call.name.view());
      const ToolOutcome outcome =
          advisor_run_tool(context, call.name.view(), call.arguments.view(), result);
      // A view into the one buffer all calls of this round share, so it must be posted and copied
      // into extras before the next tool runs.
      const std::string_view text_out(result.data(), outcome.length);
      advisor_post_chat_message(context, static_cast<ChatTag>(outcome.tag), text_out);
      if (extras.size() < kLlmExtras) {
        extras.push_back(advisor_tool_result_message(call.id.view(), text_out));
      }
    }
    messages = build_chat_messages(history_used, user_content, extras);
    if (!messages) {
      advisor_stream_abort(context, "Failed to build follow-up request.");
      return;
    }
    // end_stream cleared the flag above; it is set again for the next round's answer.
    start_stream(state);
  }
}

}  // namespace vmr::tui
