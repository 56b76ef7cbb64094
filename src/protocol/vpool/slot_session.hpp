// The opening of the vpool subcommands that act on one graduated launch (farming, ve-staking):
// core's send session, then the global virtual-pool account read from the program and the slot
// the subcommand names decoded from it. Each step prints its own message.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/accounts/vpool_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/rpc.hpp"
#include "core/send_session.hpp"

namespace vmr {

// "Global vpool PDA not initialized.\n": no global account where a slot is needed.
inline constexpr std::string_view kGlobalVpoolMissingLine = "Global vpool PDA not initialized.\n";

// How a subcommand words a global account that cannot be derived or read. Empty texts print
// nothing; "{error}" is replaced by "error." and the read's error name.
struct GlobalReadWording {
  std::string_view derive_failed = "Error: Failed to derive global PDA\n";
  std::string_view fetch_failed = "Error fetching global PDA: {error}\n";
};
inline constexpr GlobalReadWording kQuietGlobalRead{.derive_failed = {}, .fetch_failed = {}};

// A sending subcommand's session and the slot it acts on.
struct VpoolSlotSession {
  SendSession session;
  Pubkey global;
  uint32_t index = 0;
  VpoolSlot slot;
};

// Reads the global account (commitment "confirmed", from the program only) and decodes slot
// `index` of it. Failures: derivation -> `wording.derive_failed`, InvalidArgument; the read ->
// `wording.fetch_failed`, InvalidArgument unless the node could not be reached; another owner
// -> InvalidAccountData; no account -> kGlobalVpoolMissingLine, AccountNotFound; the slot does not
// decode -> "Error parsing slot <index>\n", InvalidArgument.
Result<VpoolSlot> read_vpool_slot(const SendSession& session, uint32_t index,
                                  const GlobalReadWording& wording, Pubkey* global = nullptr);

// open_send_session, then read_vpool_slot.
Result<VpoolSlotSession> open_vpool_slot_session(const Context& ctx, const SendFlags& flags,
                                                 const SignerWording& signer, uint32_t index,
                                                 const GlobalReadWording& wording = {});

}  // namespace vmr
