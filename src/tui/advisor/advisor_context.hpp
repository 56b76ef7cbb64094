// The advisor's record for one input: the shared state it answers from, the model settings, the
// user's saved memories and the turn stamped on step messages; and the roads other than the slash
// commands that an input can take (the local planner and the model), as slots that those parts
// fill.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/settings.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {

inline constexpr size_t kMemoryText = 256;
inline constexpr size_t kMemorySlots = 50;

// One saved preference of the user.
struct MemoryRecord {
  uint32_t created = 0;  // Unix seconds, low 32 bits
  uint32_t extra = 0;    // kept as read
  uint16_t text_length = 0;
  std::array<char, kMemoryText> text{};
  uint8_t fixed_a = 255;
  uint8_t kind = 0;  // 1 explicit request, 2 praise, 3 standing rule
  uint8_t fixed_b = 2;
  uint8_t fixed_c = 0;
  uint8_t rank = 50;  // the first record of the smallest rank goes when the list is full

  std::string_view view() const { return {text.data(), text_length}; }
};

// What a question is about, as the local planner classifies it.
enum class AdvisorIntent : uint8_t {
  AnalyzePool = 0,
  ListPools = 1,
  Balance = 2,
  Risk = 3,
  Scout = 4,
  Entry = 5,
  Exit = 6,
  Portfolio = 7,
  Market = 8,
  Farms = 9,
  Quote = 10,
  Memecoins = 11,
  Launch = 12,
  Explain = 13,
  Orderbook = 14,
  Governance = 15,
  Status = 16,
  Help = 17,
  General = 18,
};

// One step of the local planner.
enum class AdvisorAction : uint8_t {
  Balance = 0,
  ListPools = 1,
  AnalyzePool = 2,
  RiskScan = 3,
  ScoutScan = 4,
  Farms = 5,
  SwapQuote = 6,
  Status = 7,
  VirtualPools = 8,
  LaunchGuide = 9,
  Orderbooks = 10,
  Governance = 11,
};

struct AdvisorContext;

// The roads an input can take besides the slash commands. An empty slot answers nothing.
struct AdvisorRoads {
  // The model road: a streamed chat with the advisor tools (the context carries an API key).
  void (*ask_model)(AdvisorContext& context, std::string_view text) = nullptr;
  // The local planner on free text: classifies it and answers.
  void (*ask_planner)(AdvisorContext& context, std::string_view text) = nullptr;
  // The planner on a task of `intent` whose pool address is `address` (empty: none).
  void (*run_plan)(AdvisorContext& context, AdvisorIntent intent,
                   std::string_view address) = nullptr;
  // One planner action on a fresh task of `intent`; with `compose`, then the composed answer.
  void (*run_action)(AdvisorContext& context, AdvisorIntent intent, AdvisorAction action,
                     bool compose) = nullptr;
};

// The roads the application answers with.
const AdvisorRoads& advisor_roads();

// Built by the caller for one input and discarded after it; the caller zeroes the memories,
// their count, the turn and the dirty flag before each input.
struct AdvisorContext {
  AppState& state;                          // every access under its lock
  std::optional<std::string_view> api_key;  // absent: no model road; owned by the caller
  std::string_view model;                   // model name sent in every request
  std::array<MemoryRecord, kMemorySlots> memories{};
  uint8_t memory_count = 0;  // used slots, oldest first
  // Model road: tool rounds completed in this input; planner: the running step's value.
  uint8_t turn = 0;
  uint8_t memories_dirty = 0;  // a record was added and not yet saved
  const AdvisorRoads* roads = &advisor_roads();
  // The service's address and the page named in the model's requests; the caller's, which
  // outlive the context, else the state's (tui_app_settings).
  const Settings* settings = &tui_app_settings(state);
};

}  // namespace vmr::tui
