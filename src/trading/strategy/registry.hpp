// The strategy registry on chain: one account per creator, at an address derived from the creator's
// key, holds a strategy program and its reputation (executions, successes, volume, profit and
// loss). `register` stores a preset's program there; `browse` lists the registered strategies as a
// leaderboard or shows one in detail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "core/command.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"
#include "core/pda.hpp"
#include "trading/strategy/program.hpp"

namespace vmr {

// The account's size as the program creates it; longer data still parses.
inline constexpr size_t kStrategyAccountSize = 380;
// "STRAGETY", the account's first eight bytes.
inline constexpr std::array<uint8_t, 8> kStrategyAccountMagic = {0x53, 0x54, 0x52, 0x41,
                                                                 0x47, 0x45, 0x54, 0x59};
// Where the code bytes start in the account.
inline constexpr size_t kStrategyAccountCodeAt = 48;
// The register instruction's tag, written little-endian (bytes 00 00 00 67 65 72 74 73).
inline constexpr uint64_t kRegisterStrategyTag = 0x7374726567000000;
// Tag and code length come first; the code takes the rest of the instruction's data.
inline constexpr size_t kRegisterHeaderSize = 10;
inline constexpr size_t kRegisterCodeMax = kMaxInstructionData - kRegisterHeaderSize;

// A registered strategy as read from its account; the magic and the code stay in the data.
struct StrategyAccount {
  Pubkey creator;
  uint16_t code_len = 0;
  uint32_t forks = 0;
  uint16_t version = 0;
  uint64_t executions = 0;
  uint64_t successes = 0;
  uint64_t volume_in = 0;
  uint64_t volume_out = 0;
  int64_t pnl = 0;  // cumulative profit and loss, lamports
  uint64_t best_profit = 0;
  uint64_t worst_loss = 0;
  int64_t last_executed = 0;  // Unix seconds; 0 or less: never
  bool valid = false;
  bool operator==(const StrategyAccount&) const = default;
};

// The record of `data` when it holds at least kStrategyAccountSize bytes and begins with the
// magic; otherwise an all-zero record whose `valid` is clear.
StrategyAccount parse_strategy_account(std::span<const uint8_t> data);

// successes x 100 / executions, 0 when nothing was executed.
uint64_t strategy_win_rate(const StrategyAccount& account);

// The registry address of `creator`: seeds "strat" and the creator's key under `program_id`.
Result<ProgramAddress> strategy_registry_address(const Pubkey& program_id, const Pubkey& creator);

// The register instruction: the registry address (writable), the creator (writable signer), the
// System program; data: the tag, the code length u16 and the code. Error: BytecodeTooLarge for a
// program of more than kRegisterCodeMax code bytes.
Result<void> build_register_strategy_ix(Instruction& ix, const Pubkey& program_id,
                                        const Pubkey& registry, const Pubkey& creator,
                                        const StrategyProgram& program);

// The words after `register` and after `browse`.
CommandResult strategy_register(const Context& ctx, Args words);
CommandResult strategy_browse(const Context& ctx, Args words);

}  // namespace vmr
