/*
 * Holds the two steps the market commands share: finding the global account before anything is
 * previewed, and sending the one built instruction afterwards.
 */
#include "protocol/market/market_session.hpp"

#include <span>

#include "core/output.hpp"
#include "protocol/vpool/global.hpp"

namespace vmr {

Result<Pubkey> market_global_account(const SendSession& session) {
  auto global = derive_global_vpool_or_report(session.program_id());
  if (!global) return fail(global.error());
  return global->address;
}

CommandResult send_market_instruction(const SendSession& session, const Instruction& ix,
                                      uint32_t compute_unit_limit, std::string_view sent_lines) {
  auto sent = report_send(session, send_in_session(session, std::span(&ix, 1), compute_unit_limit));
  // A failed send returns here, so the success text is not printed after it.
  if (!sent) return sent;
  // A simulation created or resolved nothing.
  if (!session.flags.dry_run) stderr_write(sent_lines);
  return {};
}

}  // namespace vmr
