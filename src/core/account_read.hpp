// How a command reads one account of the protocol program: from its owner only, with a failed
// read ending the command as a network failure whenever it was one, and with the messages of each
// failure given as data (AccountReadWording). Every family reads its own accounts (farms,
// proposals, positions, migrations, links, vpool records) through these steps, so each failure is
// told and ends the same way whatever the account is; the family keeps only its words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/rpc.hpp"
#include "core/rpc_reads.hpp"

namespace vmr {

// How a command words the failures of its read. Texts are whole lines; "{error}" is replaced by
// "error." and the error's name, "{account}" by the account as the command names it.
struct AccountReadWording {
  std::string_view fetch_failed;  // the read failed ...
  Error fetch_failed_result;      // ... and gives this, unless it was a network failure
  std::string_view not_found;     // no account lives at the address
  Error not_found_result;
  // Data that is not what the command reads (too short, or refused by the caller's decoder),
  // always InvalidArgument; where a decoder refused it, "{error}" is the decoder's error.
  std::string_view invalid;
};

// Reads the account at `address` with commitment "confirmed" as an account of the program
// `program_id` (the one in use). Nothing, and nothing printed, when no account lives there.
// Failures:
//   another owner -> "Error: " + not_program_account_text + "\n", InvalidAccountData;
//   any other     -> `wording.fetch_failed`, then
//                    read_failure_error(read's error, `wording.fetch_failed_result`).
Result<std::optional<AccountInfo>> read_program_account(const RpcClient& client,
                                                        const Pubkey& program_id,
                                                        const Pubkey& address,
                                                        const AccountReadWording& wording);

// read_program_account, then the data of the account, which must exist (`wording.not_found`,
// with `account_text` for "{account}") and hold at least `min_size` bytes (`wording.invalid`).
Result<std::vector<uint8_t>> read_program_account_data(
    const RpcClient& client, const Pubkey& program_id, const Pubkey& address,
    std::string_view account_text, const AccountReadWording& wording, size_t min_size = 0);

}  // namespace vmr
