/*
 * Gives the virtual-pool commands one way to derive, read and scan the global account. The derive
 * and fetch helpers print their own error before returning it, so callers need not report it
 * again. The slot helpers work on the bytes already fetched and print nothing, except for the
 * range message.
 */
#include "protocol/vpool/global.hpp"

#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "protocol/vpool/addresses.hpp"

namespace vmr {

Result<ProgramAddress> derive_global_vpool_or_report(const Pubkey& program_id) {
  auto global = derive_global_vpool_pda(program_id);
  if (!global) {
    stderr_write("Error: Failed to derive global PDA\n");
    return fail(Error::InvalidArgument);
  }
  return *global;
}

Result<std::optional<AccountInfo>> fetch_vpool_global(const RpcClient& client, const Pubkey& global,
                                                      const Pubkey& program_id, Error step_error) {
  auto account = rpc_get_program_account(client, global, program_id, "confirmed");
  if (!account) {
    if (account.error() == Error::InvalidAccountData) print_not_program_account(global, program_id);
    eprint("Error fetching global PDA: error.{}\n", error_name(account.error()));
    return fail(read_failure_error(account.error(), step_error));
  }
  // Success may still carry an empty optional, meaning no account exists, so callers must test
  // both layers.
  return std::move(*account);
}

Result<VpoolSlot> vpool_slot_at(std::span<const uint8_t> data, uint32_t index) {
  return parse_vpool_slot(data, vpool_slot_offset(index));
}

void print_slot_out_of_range(uint32_t index, uint32_t total_slots) {
  // Handled apart because 0 - 1 in uint32_t would wrap and print a maximum of 4294967295.
  if (total_slots == 0) {
    eprint("Error: Slot index {} out of range (the account holds no slots yet)\n", index);
  } else {
    eprint("Error: Slot index {} out of range (max: {})\n", index, total_slots - 1);
  }
}

bool vpool_has_free_slot(std::span<const uint8_t> data) {
  auto header = parse_vpool_global_account(data);
  if (!header) return false;
  // The count comes from the account's own data, so the offset check also ends the scan when the
  // header promises more slots than the bytes hold.
  for (uint32_t i = 0; i < header->total_slots && vpool_slot_offset(i) < data.size(); ++i) {
    auto slot = vpool_slot_at(data, i);
    if (!slot) return false;
    if (slot->status == static_cast<uint8_t>(VpoolStatus::Free) ||
        slot->status == static_cast<uint8_t>(VpoolStatus::Flushed)) {
      return true;
    }
  }
  return false;
}

}  // namespace vmr
