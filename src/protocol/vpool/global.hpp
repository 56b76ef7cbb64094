// How the virtual-pool commands reach the one global account: its address under the configured
// program, its read (only an account that the program keeps counts), and the slots inside it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/account_info.hpp"
#include "core/accounts/vpool_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/pda.hpp"
#include "core/rpc.hpp"

namespace vmr {

// derive_global_vpool_pda; a failure prints "Error: Failed to derive global PDA\n" and gives
// InvalidArgument.
Result<ProgramAddress> derive_global_vpool_or_report(const Pubkey& program_id);

// Reads the global account (commitment "confirmed"); nothing when there is none. A failed read
// prints "Error fetching global PDA: error.<Name>\n" (an account of another owner first says so)
// and gives `step_error`, or the read's own error when the node could not be reached.
Result<std::optional<AccountInfo>> fetch_vpool_global(const RpcClient& client, const Pubkey& global,
                                                      const Pubkey& program_id, Error step_error);

// Slot `index` of the global account's data (parse_vpool_slot at vpool_slot_offset).
Result<VpoolSlot> vpool_slot_at(std::span<const uint8_t> data, uint32_t index);

// "Error: Slot index <index> out of range (max: <total_slots - 1>)\n"; an account without slots
// has no highest index, and says so instead.
void print_slot_out_of_range(uint32_t index, uint32_t total_slots);

// Whether the account has a slot that create can use: one of slots 0 .. total_slots - 1 whose
// status is FREE or FLUSHED, scanning while a slot's first byte lies inside the data and stopping
// at the first slot that does not decode. Data whose header does not decode has none.
bool vpool_has_free_slot(std::span<const uint8_t> data);

}  // namespace vmr
