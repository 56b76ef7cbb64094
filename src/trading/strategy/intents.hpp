// The intents of the Strategy Agent: what a command or a sentence asks for, each with the program
// that carries it out. A program builder appends to a program as the preset builders do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "trading/strategy/program.hpp"

namespace vmr {

enum class IntentKind : uint8_t {
  arb = 0,
  two_hop = 1,
  split = 2,
  compound = 3,
  zapin = 4,
  adaptive = 5,
  guarded = 6,
  smart_swap = 7,
  help = 8,
  unknown = 9,
};

// What the parser made of a text: the intent and, for `unknown`, why (empty when there is no
// reason to give).
struct StrategyIntent {
  IntentKind kind = IntentKind::unknown;
  std::string message;
  bool operator==(const StrategyIntent&) const = default;
};

void build_intent_arb(StrategyProgram& program);
void build_intent_two_hop(StrategyProgram& program);
void build_intent_split(StrategyProgram& program);
void build_intent_zapin(StrategyProgram& program);
void build_intent_smart_swap(StrategyProgram& program);

// "arb", "two_hop", ..., "help", "unknown".
std::string_view intent_name(IntentKind kind);

// Appends the intent's program; false for `help` and `unknown`, which have none.
bool build_intent_program(IntentKind kind, StrategyProgram& program);

}  // namespace vmr
