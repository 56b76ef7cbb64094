// What every sending order-book subcommand does alike: load the configuration and the signer, send
// the instructions, and print and convert the outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/command.hpp"
#include "core/config.hpp"
#include "core/crypto.hpp"
#include "core/instruction.hpp"
#include "core/rpc.hpp"
#include "core/send_result.hpp"
#include "core/signer.hpp"

namespace vmr {

struct BookSession {
  Config config;
  Signer signer;  // fee payer and first signer
  RpcClient client;
};

// Loads the configuration (its error unchanged) and the signer from `keypair_option`, else the
// configuration's keypair path. No path: "Error: No keypair specified.\n"; a file that does not
// load: "Error: Failed to load keypair: error.<Name>\n"; both InvalidArgument.
Result<BookSession> open_book_session(std::optional<std::string_view> keypair_option);

// Sends with the session's signer as fee payer, `extra_signers` after it: no priority fee,
// `compute_unit_limit`, 30 s confirmation, 3 attempts, simulate only under `dry_run`. Prints the
// report and gives the outcome's error, if any.
CommandResult send_book_transaction(const BookSession& session,
                                    std::span<const Instruction> instructions,
                                    std::span<const Signer> extra_signers,
                                    uint32_t compute_unit_limit, bool dry_run);

}  // namespace vmr
