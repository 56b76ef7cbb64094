/*
 * Fetches the agent fleet with a single GET and turns the JSON reply into an OpsSnapshot.
 * ops_fetch_snapshot loads the key, sends it as a bearer header and hands a usable reply to
 * ops_snapshot_from_body, which builds the agents through parse_agent and its helpers for
 * positions and actions. Failures are not returned as errors but coded in the snapshot's two
 * flags, so each early return must pick the right pair. Copies of the key are wiped as soon as
 * they have been used, which fixes the order of several steps.
 */
#include "agents/ops/snapshot.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "agents/agent/api_key.hpp"
#include "agents/ops/json_fields.hpp"
#include "core/crypto.hpp"
#include "core/curl_request.hpp"
#include "core/json_util.hpp"
#include "core/service_endpoints.hpp"
#include "core/settings.hpp"

namespace vmr::ops {
namespace {

constexpr uint32_t kFetchTimeoutMs = 15'000;
constexpr size_t kFetchReplyCap = 4 * 1024 * 1024;
constexpr size_t kBearerBuffer = 256;
constexpr std::string_view kAuthRequired = "authenticated session required";

// Truncated toward zero; a value outside i64 (or not a number) saturates or gives 0.
int64_t truncate_i64(double x) {
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(x)) return 0;
  // This literal is 2^63 as a double. The largest int64_t has no exact double, so the test is >=
  // and the cast sees only values that fit.
  if (x >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (x <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

// Negative values taken as 0, then truncated.
uint32_t count_field(const Json& object, std::string_view key) {
  const double x = json_number_or_zero(object, key);
  // Written as a negation so that NaN gives 0 as well. A value such as 2.9 goes on to become 2.
  if (!(x > 0)) return 0;
  if (x >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(x);
}

OpsPosition parse_position(const Json& object) {
  OpsPosition p;
  p.mint = json_string_or_default(object, "mint", "?");
  p.cost = json_number_or_zero(object, "costSol");
  p.opened_at = truncate_i64(json_number_or_zero(object, "openedAt"));
  p.peak = json_number_or_zero(object, "peakNetPct");
  return p;
}

OpsAction parse_action(const Json& object) {
  OpsAction a;
  a.t = truncate_i64(json_number_or_zero(object, "t"));
  // Stays optional, unlike a position's mint, which becomes "?": an action may have no mint, and
  // the feed then leaves the column blank.
  a.mint = json_member_string(object, "mint");
  a.detail = json_string_or_default(object, "detail", "");
  a.pnl = json_member_number(object, "pnlSol");
  a.kind = ops_action_kind(json_string_or_default(object, "kind", "info"));
  return a;
}

OpsAgent parse_agent(const Json& object) {
  const Json& config = json_member_object(object, "config");
  const Json& stats = json_member_object(object, "stats");
  OpsAgent a;
  a.wallet = json_string_or_default(object, "wallet", "");
  a.name = json_string_or_default(config, "name", "agent");
  a.strategy = json_string_or_default(config, "strategy", "?");
  a.mode = json_string_or_default(config, "mode", "paper");
  a.pnl = json_number_or_zero(stats, "pnlSol");
  a.last_tick_at = truncate_i64(json_number_or_zero(stats, "lastTickAt"));
  a.budget = json_number_or_zero(config, "budgetSol");
  a.target = json_number_or_zero(config, "targetPct");
  a.stop = json_number_or_zero(config, "stopPct");
  a.trail = json_number_or_zero(config, "trailPct");
  for (const Json* p : json_member_objects(object, "positions")) {
    a.positions.push_back(parse_position(*p));
  }
  for (const Json* x : json_member_objects(object, "actions"))
    a.actions.push_back(parse_action(*x));
  a.trades = count_field(stats, "trades");
  a.wins = count_field(stats, "wins");
  a.max_positions = count_field(config, "maxPositions");
  a.status = ops_agent_status(json_string_or_default(object, "status", "unknown"));
  return a;
}

}  // namespace

OpsAgentStatus ops_agent_status(std::string_view text) {
  if (text == "running") return OpsAgentStatus::Running;
  if (text == "paused") return OpsAgentStatus::Paused;
  if (text == "stopped") return OpsAgentStatus::Stopped;
  if (text == "unreachable") return OpsAgentStatus::Unreachable;
  // The comparison is exact, so a word in another case, or one the service adds later, ends up
  // here. The same holds for Info in ops_action_kind.
  return OpsAgentStatus::Unknown;
}

OpsActionKind ops_action_kind(std::string_view text) {
  if (text == "open") return OpsActionKind::Open;
  if (text == "add") return OpsActionKind::Add;
  if (text == "exit") return OpsActionKind::Exit;
  if (text == "skip") return OpsActionKind::Skip;
  if (text == "error") return OpsActionKind::Error;
  return OpsActionKind::Info;
}

OpsAgent ops_parse_agent(std::string_view object) {
  auto parsed = json_parse(object);
  return parse_agent(parsed ? *parsed : Json::object());
}

OpsSnapshot ops_snapshot_from_body(std::string_view body) {
  // Searched in the raw text before parsing, so the refusal is found whichever JSON member carries
  // it.
  if (body.find(kAuthRequired) != std::string_view::npos) return {{}, true, false};
  OpsSnapshot snapshot{{}, true, true};
  auto parsed = json_parse(body);
  if (!parsed) return snapshot;
  for (const Json* agent : json_member_objects(*parsed, "agents")) {
    snapshot.agents.push_back(parse_agent(*agent));
  }
  return snapshot;
}

OpsSnapshot ops_fetch_snapshot(const Settings& settings) {
  std::optional<std::string> key = agent::load_api_key(settings);
  if (!key) return {{}, false, false};
  std::array<char, kBearerBuffer> buffer{};
  auto header = format_bearer_header(buffer, *key);
  // Wiped before the header is checked, so that the early return for an oversized key leaves no
  // copy here either.
  secure_wipe(key->data(), key->size());
  // The header did not fit into the 256 bytes. No request is made, and the flags are those of a
  // failed one.
  if (!header) return {{}, false, true};
  CurlRequest request = curl_request_for(settings);
  request.method = "GET";
  request.url = settings.service_address(kServiceAgentsPath);
  request.headers.emplace_back(*header);
  // Must come after the header has been placed in the request, as the buffer holds its text.
  secure_wipe(buffer.data(), buffer.size());
  request.total_timeout_ms = kFetchTimeoutMs;
  request.max_reply = kFetchReplyCap;
  auto reply = curl_request(request);
  // The call needs the header, so it can be wiped only now, and it has to happen before the return
  // below to cover failed requests too.
  secure_wipe(request.headers.front().data(), request.headers.front().size());
  // An empty body counts as a failed request even with a 2xx status, so that it cannot pass for an
  // empty fleet.
  if (!reply || reply->status < 200 || reply->status > 299 || reply->body.empty()) {
    return {{}, false, true};
  }
  return ops_snapshot_from_body(reply->body);
}

double ops_total_pnl(const OpsSnapshot& snapshot) {
  double total = 0;
  for (const OpsAgent& a : snapshot.agents) total += a.pnl;
  return total;
}

uint32_t ops_total_trades(const OpsSnapshot& snapshot) {
  uint32_t total = 0;
  for (const OpsAgent& a : snapshot.agents) total += a.trades;
  return total;
}

bool ops_agent_is_live(const OpsAgent& agent) { return agent.mode == "live"; }

}  // namespace vmr::ops
