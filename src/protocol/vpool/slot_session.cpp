/*
 * Gets from a slot index to the decoded slot through the global account of the session's program.
 * The address is derived from the program id, the account is read there, and the slot is decoded
 * from its bytes. Messages are printed where a step fails, so open_vpool_slot_session only passes
 * errors on.
 */
#include "protocol/vpool/slot_session.hpp"

#include <utility>

#include "core/console.hpp"
#include "core/output.hpp"
#include "pool/pool_read.hpp"
#include "protocol/vpool/addresses.hpp"
#include "protocol/vpool/global.hpp"

namespace vmr {

Result<VpoolSlot> read_vpool_slot(const SendSession& session, uint32_t index,
                                  const GlobalReadWording& wording, Pubkey* global) {
  auto address = derive_global_vpool_pda(session.program_id());
  if (!address) {
    stderr_write(wording.derive_failed);
    return fail(Error::InvalidArgument);
  }
  const PoolReadWording read{.fetch_failed = wording.fetch_failed,
                             .fetch_failed_result = Error::InvalidArgument,
                             .not_found = kGlobalVpoolMissingLine,
                             .not_found_result = Error::AccountNotFound,
                             .invalid = {}};
  auto account = read_pool_account(session.client, session.program_id(), address->address, read);
  if (!account) return fail(account.error());
  // A read can succeed and still hold no account, so this test must come before the data is
  // touched.
  if (!account->has_value()) {
    stderr_write(kGlobalVpoolMissingLine);
    return fail(Error::AccountNotFound);
  }
  auto slot = vpool_slot_at((*account)->data, index);
  if (!slot) {
    eprint("Error parsing slot {}\n", index);
    return fail(Error::InvalidArgument);
  }
  // Written only after the slot has decoded; on failure the caller's key is left as it was.
  if (global != nullptr) *global = address->address;
  return *slot;
}

Result<VpoolSlotSession> open_vpool_slot_session(const Context& ctx, const SendFlags& flags,
                                                 const SignerWording& signer, uint32_t index,
                                                 const GlobalReadWording& wording) {
  auto session = open_send_session(ctx, flags, signer);
  if (!session) return fail(session.error());
  Pubkey global;
  auto slot = read_vpool_slot(*session, index, wording, &global);
  if (!slot) return fail(slot.error());
  // The session is moved last, since read_vpool_slot above still borrows it.
  return VpoolSlotSession{std::move(*session), global, index, *slot};
}

}  // namespace vmr
