// The ML-brain tools: create a brain, switch it and set its reward weights, train it, apply an
// action and log its pool's state. All five send; every tool but init takes the brain's pool from
// the brain account. Init, config and train carry longer data than the `ml` commands, and log has
// no command of its own: those variants are below. Apply sends the commands' layout.
#pragma once

#include <array>
#include <cstdint>

#include "core/base58.hpp"
#include "core/instruction.hpp"
#include "mcp/tool_args.hpp"

namespace vmr::mcp {

inline constexpr uint64_t kToolMlLogTag = 0x6C6F676D6C737461;  // "logmlsta"

// The bounds of a new brain as the tool sends them (amplification as u16).
struct ToolMlBounds {
  bool is_stable = false;
  uint16_t min_fee = 0;
  uint16_t max_fee = 0;
  uint16_t min_amp = 0;
  uint16_t max_amp = 0;
  uint16_t fee_step = 5;
  uint16_t amp_step = 50;
};

// Reward weights in the order stability, volume, traders, TVL, fees.
using MlWeights = std::array<uint16_t, 5>;

// Accounts: brain (sw), pool (-), user (sw), System program (-). Data (72 bytes): init tag, is
// stable u8, min fee, max fee, min amp, max amp, fee step, amp step (u16 each), u8 0, u64 0, then
// the u64 values 1000000000, 1000000, 1000000, 1000000000, 1000000, and u16 0.
void tool_ml_init_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& brain,
                     const Pubkey& pool, const Pubkey& user, const ToolMlBounds& bounds);
// Accounts: brain (w), pool (-), user (s). Data (20 bytes): config tag, enabled u8, auto-apply
// u8, the five weights u16.
void tool_ml_config_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& brain,
                       const Pubkey& pool, const Pubkey& user, bool enabled, bool auto_apply,
                       const MlWeights& weights);
// Accounts: brain (w), pool (w), user (s). Data (24 bytes): train tag, iterations u16, six zero
// bytes, Unix seconds u64.
void tool_ml_train_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& brain,
                      const Pubkey& pool, const Pubkey& user, uint16_t max_iters,
                      uint64_t now_unix_seconds);
// Accounts: brain (-), pool (-), user (s). Data (8 bytes): the log tag.
void tool_ml_log_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& brain,
                    const Pubkey& pool, const Pubkey& user);

McpToolOutput tool_init_ml_brain(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_config_ml_brain(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_train_ml_brain(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_apply_ml_action(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_log_ml_state(const McpEndpoint& endpoint, const Json* arguments);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> ml_tools();

}  // namespace vmr::mcp
