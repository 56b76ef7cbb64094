// The user's hosted trading agents, fetched once from the product service's agent endpoint and
// read as JSON with the tolerant member readers (json_fields.hpp). Two flags tell a missing or
// refused key and an unreachable service apart from a fleet that is really empty, so the view never
// shows a zero it did not get.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.hpp"

namespace vmr::ops {

enum class OpsAgentStatus { Running = 0, Paused = 1, Stopped = 2, Unreachable = 3, Unknown = 4 };
enum class OpsActionKind { Open = 0, Add = 1, Exit = 2, Skip = 3, Error = 4, Info = 5 };

struct OpsPosition {
  std::string mint = "?";
  double cost = 0;        // SOL
  int64_t opened_at = 0;  // ms
  double peak = 0;        // percent
};

struct OpsAction {
  int64_t t = 0;                    // ms
  std::optional<std::string> mint;  // absent when the key is
  std::string detail;
  std::optional<double> pnl;  // absent when the key is, or holds no number
  OpsActionKind kind = OpsActionKind::Info;
};

struct OpsAgent {
  std::string wallet;
  std::string name = "agent";
  std::string strategy = "?";
  std::string mode = "paper";  // "live" marks real money
  double pnl = 0;              // SOL
  int64_t last_tick_at = 0;    // ms; 0: never
  double budget = 0;           // SOL
  double target = 0;           // percent
  double stop = 0;             // percent, shown as its absolute value
  double trail = 0;            // percent
  std::vector<OpsPosition> positions;
  std::vector<OpsAction> actions;
  uint32_t trades = 0;
  uint32_t wins = 0;
  uint32_t max_positions = 0;
  OpsAgentStatus status = OpsAgentStatus::Unknown;
};

// Flag pairs: no key {false, false}; key sent, request failed {false, true}; the service demanded
// authentication {true, false}; reply read, with or without agents {true, true}.
struct OpsSnapshot {
  std::vector<OpsAgent> agents;  // reply order; empty unless the fetch succeeded
  bool reached = false;          // a 2xx status with a non-empty body
  bool key_accepted = false;     // a key was sent and the service did not demand authentication
};

OpsAgentStatus ops_agent_status(std::string_view text);
OpsActionKind ops_action_kind(std::string_view text);

// One agent object of the reply, as JSON text; every field takes its default when the text is
// not a JSON object.
OpsAgent ops_parse_agent(std::string_view object);

// The snapshot of a 2xx reply body: the objects of its "agents" array, none when the body is not
// JSON or has no such array.
OpsSnapshot ops_snapshot_from_body(std::string_view body);

// Fetches the fleet: no key (load_api_key) makes no request. The key goes to curl on its standard
// input, never on its command line. Never fails: every problem is in the flags.
OpsSnapshot ops_fetch_snapshot(const Settings& settings);

double ops_total_pnl(const OpsSnapshot& snapshot);
uint32_t ops_total_trades(const OpsSnapshot& snapshot);  // wrapping
bool ops_agent_is_live(const OpsAgent& agent);

}  // namespace vmr::ops
