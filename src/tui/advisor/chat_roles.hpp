// What the advisor writes into a chat message's role and tag fields: who speaks, and which tool or
// answer the message belongs to. The AI chat panel styles messages by role, not by tag.
#pragma once

#include <cstdint>

namespace vmr::tui {

enum class ChatRole : uint8_t {
  User = 0,        // the user's input, as typed
  Assistant = 1,   // answer text
  ToolCall = 2,    // the name of a tool being run
  ToolResult = 3,  // a tool's output
  Progress = 4,    // what the advisor is doing
  Error = 5,
  System = 6,  // connection notices and greetings
};

enum class ChatTag : uint8_t {
  None = 0,
  AnalyzePool = 1,
  CheckBalance = 2,
  RiskScan = 3,
  ScoutScan = 4,
  ListPools = 5,  // also new-pool notices
  SwapQuote = 6,
  FarmCheck = 7,
  Explain = 8,
  SystemStatus = 9,  // also connection notices
  Help = 10,
  PoolScoreTags = 11,
  Reflection = 12,  // the monitor's
  ListVpools = 13,
  LaunchGuide = 14,
  LpPositions = 15,
  PoolCandles = 16,
  IlEstimate = 17,
  OrderbookSummary = 18,
  GovernanceStatus = 19,
  VmrchanPost = 20,
  VmrchanBrowse = 21,
};

}  // namespace vmr::tui
