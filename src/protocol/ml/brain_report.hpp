// The report of `vmr ml log`: what the brain account holds, read straight from its bytes so that a
// short or foreign account still shows what it has.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/account_info.hpp"
#include "core/rpc.hpp"

namespace vmr {

// The brain account at `brain`, owned by `program_id`, read at "confirmed". Failures print their
// line: "Error fetching brain account: error.<Name>\n" (RpcError), "Brain account not found. Has it
// been initialized?\n" (AccountNotFound), or the not-the-program's-account line
// (InvalidAccountData).
Result<AccountInfo> read_brain_account(const RpcClient& client, const Pubkey& program_id,
                                       const Pubkey& brain);

// Q-table rows shown at most.
inline constexpr size_t kMlReportMaxRows = 10;

// Prints the lines from "Account Size: " to the end of the report for an account of `lamports`
// holding `data`: its size and lamports; then "Account too small for ML brain" (7 bytes or
// fewer), a warning for another magic than "MLBRAIN!", or the fields that the data is long enough
// to hold (the header from 104 bytes, the reward weights from 174, the Q-table from 1192).
void print_ml_brain_state(std::span<const uint8_t> data, uint64_t lamports);

// The Q-table part, for an account of at least 1192 bytes: for each state in order, the largest
// Q-value of its row (signed; the lowest action code among equal values) and that action's
// name, unless the value is 0 or 50 (untrained); at most kMlReportMaxRows rows, or the line
// saying that nothing has been learned yet.
std::string format_ml_best_actions(std::span<const uint8_t> data);

}  // namespace vmr
