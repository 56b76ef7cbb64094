// The "Next steps:" block that successful commands print at their end: a cyan heading and one to
// five suggested commands chosen by an action id, some followed by an address the command knows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vmr {

// Argument slots by convention.
enum NextStepsSlot : uint8_t {
  kSlotPool = 0,  // two-token or concentrated-liquidity pool
  kSlotFarm = 1,
  kSlotProposal = 2,
  kSlotMl = 3,  // the argument of the `ml` commands
  kSlotOrderbook = 4,
  kSlotVpool = 5,  // virtual-pool slot
  kSlotMigration = 6,
  kSlotWallet = 7,
};
inline constexpr uint8_t kNextStepNoArg = 8;
inline constexpr uint8_t kNextStepsActionCount = 70;

struct NextSteps {
  std::array<std::optional<std::string_view>, 8> args;  // absent slot: nullopt
  uint8_t action = 0;                                   // low 7 bits: the action id 0..69
};

struct NextStep {
  std::string_view command;  // printed as it is, trailing space included
  uint8_t arg;               // slot 0..7 appended after the command, or kNextStepNoArg
};

// The hint of `action` with one argument, `arg`, in `slot` (the common case: the pool, farm, ...
// the command worked on).
NextSteps next_steps_with(uint8_t action, NextStepsSlot slot, std::string_view arg);

// The suggested lines of an action id (the low 7 bits of `action`). Ids 70 to 127 have no
// suggestions of their own and get the default line "vmr pool show " + the pool slot.
std::span<const NextStep> next_steps_for_action(uint8_t action);

// Prints "\n\e[36mNext steps:\e[0m\n", then for each suggested line whose slot is present
// "  \e[2m$\e[0m " + command [+ argument] + "\n" (each line its own locked message), then "\n".
// The heading is printed even when every line is left out.
void print_next_steps(const NextSteps& steps);

}  // namespace vmr
