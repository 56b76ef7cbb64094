// What every sending `ml` subcommand shares: the configuration, the signer of `--keypair` (else
// the configured one), the RPC client, and the send with the family's options and report.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/command.hpp"
#include "core/config.hpp"
#include "core/instruction.hpp"
#include "core/rpc.hpp"
#include "core/send_result.hpp"
#include "core/signer.hpp"

namespace vmr {

struct MlSession {
  Config config;
  RpcClient client;
  Signer signer;
};

// Loads the configuration and the signer. No keypair: "Error: No keypair specified.\n"; a file
// that does not load: "Error: Failed to load keypair: error.<Name>\n"; both InvalidArgument. A
// load_config error is given unchanged.
Result<MlSession> open_ml_session(std::optional<std::string_view> keypair_option);

// Compute-unit limits of the sending subcommands.
inline constexpr uint32_t kMlInitComputeUnits = 200'000;
inline constexpr uint32_t kMlConfigComputeUnits = 100'000;
inline constexpr uint32_t kMlTrainComputeUnits = 300'000;
inline constexpr uint32_t kMlApplyComputeUnits = 150'000;

// Sends (or with `dry_run` only simulates) with no priority fee, a 30 s confirmation and three
// attempts, the signer paying and signing first, then `extra_signers`; prints the core's report
// of the outcome for the configured network.
SendResult send_ml_transaction(const MlSession& session, std::span<const Instruction> instructions,
                               std::span<const Signer> extra_signers, uint32_t compute_units,
                               bool dry_run);

}  // namespace vmr
