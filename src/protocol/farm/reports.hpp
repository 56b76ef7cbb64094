// `vmr farm list`, `show` and `positions`: the farms and the positions the program holds.
#pragma once

#include <cstdint>
#include <optional>

#include "core/account_info.hpp"
#include "core/command.hpp"

namespace vmr {

CommandResult farm_list(const Context& ctx, Args words);
// What a row of `farm list` shows of a farm: all the listing keeps of each while it reads.
struct FarmListRow {
  PubkeyText address;  // as the reply wrote it
  Pubkey pool;
  uint64_t total_staked = 0;
  uint64_t reward_rate = 0;
};
// The row of a listed account; nothing when it is not a farm.
std::optional<FarmListRow> farm_list_row_of(const ProgramAccountView& account);
CommandResult farm_show(const Context& ctx, Args words);
CommandResult farm_positions(const Context& ctx, Args words);

}  // namespace vmr
