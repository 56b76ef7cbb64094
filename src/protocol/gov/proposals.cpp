// `vmr governance propose`, `vote`, `execute` and `cancel`. The program keeps the proposals and
// decides what is allowed (voting period, timelock, quorum, threshold, proposer); these commands
// derive the accounts, read what the instructions need, preview and send.
#include <fmt/format.h>

#include <optional>
#include <vector>

#include "core/clock.hpp"
#include "core/config.hpp"
#include "core/keypair_file.hpp"
#include "core/little_endian.hpp"
#include "core/next_steps.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/send_result.hpp"
#include "core/well_known.hpp"
#include "pool/args.hpp"
#include "pool/pool_read.hpp"
#include "pool/printers.hpp"
#include "pool/tx_frame.hpp"
#include "protocol/gov/instructions.hpp"
#include "protocol/gov/subcommands.hpp"

namespace vmr {
namespace {

constexpr uint32_t kProposeComputeUnits = 200'000;
constexpr uint32_t kVoteComputeUnits = 400'000;
constexpr uint32_t kExecuteComputeUnits = 200'000;
constexpr uint32_t kCancelComputeUnits = 150'000;

constexpr uint8_t kProposeNextSteps = 33;
constexpr uint8_t kVoteNextSteps = 34;
constexpr uint8_t kExecuteNextSteps = 35;
constexpr uint8_t kCancelNextSteps = 36;

// A proposal account names its pool at bytes 8..39; shorter data is not a proposal.
constexpr size_t kProposalPoolAt = 8;
constexpr size_t kProposalMinBytes = 40;

constexpr OptionSpec kSendOptions[] = {kKeypairOption, kPriorityFeeOption, kDryRunOption};
constexpr OptionSpec kProposeOptions[] = {{"--type", OptionKind::Value},
                                          {"--value", OptionKind::Value},
                                          kKeypairOption,
                                          kPriorityFeeOption,
                                          kDryRunOption};

CommandResult refuse(std::string_view message) {
  stderr_write(message);
  return fail(Error::InvalidArgument);
}

// What a subcommand holds once its configuration and signer are loaded.
struct GovSession {
  Config config;
  Keypair signer;
  RpcClient client;
  FrameOptions options;
};

// The configuration (its error unchanged) and the signer: `--keypair`, else the configured path.
// No path: "Error: No keypair specified.\n", InvalidArgument; a file that does not load: "Error:
// Failed to load keypair: error.<Name>\n" and the loader's error.
Result<GovSession> open_gov_session(const FrameOptions& options) {
  auto config = load_config();
  if (!config) return fail(config.error());
  auto path = frame_keypair_path(options.keypair_path, *config);
  if (!path) {
    print_error_no_keypair();
    return fail(Error::InvalidArgument);
  }
  auto signer = load_keypair_file(*path);
  if (!signer) {
    print_error_keypair_load_failed(signer.error());
    return fail(signer.error());
  }
  RpcClient client = rpc_client_for(*config);
  return GovSession{std::move(*config), *signer, std::move(client), options};
}

// The pool with commitment "confirmed", from its owner, decoded: "Error fetching pool:
// error.<Name>\n" (RpcError, or the network failure), "Error: Pool not found\n", "Error: Invalid
// pool data\n" (InvalidArgument).
Result<PoolAccount> read_gov_pool(const GovSession& session, const Pubkey& pool) {
  auto account = read_pool_account(session.client, session.config.program_id, pool,
                                   print_error_fetching_pool, Error::RpcError);
  if (!account) return fail(account.error());
  if (!account->has_value()) return fail(refuse("Error: Pool not found\n").error());
  auto decoded = parse_pool_account((*account)->data);
  if (!decoded) return fail(refuse("Error: Invalid pool data\n").error());
  return *decoded;
}

void print_error_fetching_proposal(Error error) {
  eprint("Error fetching proposal: error.{}\n", error_name(error));
}

// The pool a proposal governs (its bytes 8..39), read with commitment "confirmed" from the
// program: "Error fetching proposal: error.<Name>\n" (RpcError, or the network failure), "Error:
// Proposal not found\n", "Error: Invalid proposal data\n" for 39 bytes or fewer (InvalidArgument).
Result<Pubkey> read_proposal_pool(const GovSession& session, const Pubkey& proposal) {
  auto account = read_pool_account(session.client, session.config.program_id, proposal,
                                   print_error_fetching_proposal, Error::RpcError);
  if (!account) return fail(account.error());
  if (!account->has_value()) return fail(refuse("Error: Proposal not found\n").error());
  const std::vector<uint8_t>& data = (*account)->data;
  if (data.size() < kProposalMinBytes)
    return fail(refuse("Error: Invalid proposal data\n").error());
  return ByteReader(data).pubkey(kProposalPoolAt);
}

// The proposal word of vote, execute and cancel: "Error: Proposal address required\n" and
// `usage_line` (MissingArgument), or "Error: Invalid proposal address '<text>'\n" (InvalidAddress).
Result<Pubkey> parse_proposal_word(Args args, std::string_view usage_line) {
  if (args.size() < 2) {
    return fail(frame_missing_arguments("Error: Proposal address required\n", usage_line).error());
  }
  auto key = pubkey_from_base58(args[1]);
  if (!key) {
    eprint("Error: Invalid proposal address '{}'\n", args[1]);
    return fail(Error::InvalidAddress);
  }
  return *key;
}

// The scan of the words after the address, with its shared options read out.
Result<FrameOptions> scan_send_options(Args args) {
  auto scanned = scan_options(args, 2, kSendOptions);
  if (!scanned) return fail(scanned.error());
  return frame_options(*scanned);
}

// `--for` (the default) or `--against`, the last one given winning. A word that an option takes
// as its value is not a vote word, as in the option scan.
bool vote_in_favour(Args args) {
  bool in_favour = true;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if ((word == kKeypairOption.name || word == kPriorityFeeOption.name) && i + 1 < args.size()) {
      ++i;
    } else if (word == "--for") {
      in_favour = true;
    } else if (word == "--against") {
      in_favour = false;
    }
  }
  return in_favour;
}

// Sends `ix`, prints the report and gives its result; on success prints the next steps of
// `action` with `steps`' arguments.
CommandResult send_gov_instruction(const GovSession& session, const Instruction& ix,
                                   uint32_t compute_units, NextSteps steps) {
  const SendResult result = send_frame_transaction(session.client, std::span(&ix, 1),
                                                   session.signer, session.options, compute_units);
  print_send_result(result, session.config.network);
  if (auto error = send_result_to_error(result)) return fail(*error);
  print_next_steps(steps);
  return {};
}

}  // namespace

CommandResult gov_propose(Args args) {
  if (args.size() < 2) {
    return frame_missing_arguments("Error: Pool address required\n",
                                   "Usage: vmr gov propose <pool> --type <n> --value <n>\n");
  }
  const std::string_view pool_text = args[1];
  auto pool = parse_frame_pool(pool_text);
  if (!pool) return fail(pool.error());
  auto scanned = scan_options(args, 2, kProposeOptions);
  if (!scanned) return fail(scanned.error());

  std::optional<uint8_t> type;
  if (auto text = scanned->value("--type")) {
    if (auto parsed = parse_decimal<uint8_t>(*text)) type = *parsed;
  }
  if (!type) {
    return refuse("Error: --type required (1=fee, 2=amp, 3=admin-fee, 4=pause, 5=authority)\n");
  }
  auto value = scanned->number("--value");
  if (!value) return refuse("Error: --value required\n");
  if (*type < kGovProposalTypeMin || *type > kGovProposalTypeMax) {
    return refuse("Error: Invalid proposal type. Must be 1-5.\n");
  }

  auto session = open_gov_session(frame_options(*scanned));
  if (!session) return fail(session.error());
  auto account = read_gov_pool(*session, *pool);
  if (!account) return fail(account.error());

  // The creation time is both the address's third seed and a field of the data.
  const int64_t now = now_unix_seconds();
  auto proposal = derive_gov_proposal_pda(session->config.program_id, *pool, now);
  if (!proposal) return refuse("Error: Failed to derive proposal PDA\n");
  const Pubkey& proposer = session->signer.public_key;
  auto proposer_lp = derive_ata(proposer, account->lp_mint, kTokenProgramId);
  if (!proposer_lp) return refuse("Error: Failed to derive LP ATA\n");

  {
    StderrLock lock;
    lock.write("\n=== CREATE GOVERNANCE PROPOSAL ===\n");
    lock.write(fmt::format("Pool:     {}\n", pool_text));
    lock.write(fmt::format("Type:     {} ({})\n", gov_proposal_type_word(*type), *type));
    lock.write(fmt::format("Value:    {}\n", *value));
    lock.write(fmt::format("Proposal: {}\n", to_base58(proposal->address)));
    if (session->options.dry_run) print_dry_run_mode_w10();
    lock.write("\nNote: Must hold >=0.1% of LP supply to propose.\n");
    lock.write("Voting period: 3 days, Execution timelock: 1 day.\n\n");
  }

  Instruction ix;
  build_gov_propose_ix(ix, session->config.program_id, proposal->address, *pool, account->lp_mint,
                       *proposer_lp, proposer, {*type, *value, now, proposal->bump});
  NextSteps steps;
  steps.args[kSlotPool] = pool_text;
  steps.action = kProposeNextSteps;
  return send_gov_instruction(*session, ix, kProposeComputeUnits, steps);
}

CommandResult gov_vote(Args args) {
  auto proposal = parse_proposal_word(args, "Usage: vmr gov vote <proposal> [--for|--against]\n");
  if (!proposal) return fail(proposal.error());
  auto options = scan_send_options(args);
  if (!options) return fail(options.error());
  const bool in_favour = vote_in_favour(args);

  auto session = open_gov_session(*options);
  if (!session) return fail(session.error());
  auto pool = read_proposal_pool(*session, *proposal);
  if (!pool) return fail(pool.error());
  auto account = read_gov_pool(*session, *pool);
  if (!account) return fail(account.error());

  const Pubkey& program = session->config.program_id;
  const Pubkey& voter = session->signer.public_key;
  auto record = derive_gov_vote_record_pda(program, *proposal, voter);
  if (!record) return refuse("Error: Failed to derive vote record PDA\n");
  auto voter_lp = derive_ata(voter, account->lp_mint, kTokenProgramId);
  if (!voter_lp) return refuse("Error: Failed to derive LP ATA\n");
  auto escrow = derive_gov_escrow_pda(program, *pool);
  if (!escrow) return refuse("Error: Failed to derive escrow PDA\n");

  // The whole LP balance is voted: the amount of the voter's LP token account.
  auto lp_account = rpc_get_account_info(session->client, *voter_lp, "confirmed");
  if (!lp_account) {
    // A read that did not reach the node is a network failure, not an empty wallet.
    eprint("Error fetching LP token account: error.{}\n", error_name(lp_account.error()));
    return fail(read_failure_error(lp_account.error(), Error::InvalidArgument));
  }
  uint64_t weight = 0;
  if (lp_account->has_value() && (*lp_account)->data.size() >= 72) {
    weight = ByteReader((*lp_account)->data).u64(64);
  }
  if (weight == 0) return refuse("Error: No LP tokens found for voting\n");

  {
    StderrLock lock;
    lock.write("\n=== VOTE ON PROPOSAL ===\n");
    lock.write(fmt::format("Proposal: {}\n", args[1]));
    lock.write(fmt::format("Vote:     {}\n", in_favour ? "FOR" : "AGAINST"));
    lock.write(fmt::format("Weight:   {} LP tokens\n", weight));
    if (session->options.dry_run) print_dry_run_mode_w10();
    lock.write("\nNote: LP tokens will be escrowed during voting period.\n\n");
  }

  Instruction ix;
  build_gov_vote_ix(
      ix, program,
      {record->address, *proposal, *pool, account->lp_mint, *voter_lp, escrow->address, voter},
      {in_favour, record->bump, weight, escrow->bump});
  NextSteps steps;
  steps.args[kSlotProposal] = args[1];
  steps.action = kVoteNextSteps;
  return send_gov_instruction(*session, ix, kVoteComputeUnits, steps);
}

CommandResult gov_execute(Args args) {
  auto proposal = parse_proposal_word(args, "Usage: vmr gov execute <proposal>\n");
  if (!proposal) return fail(proposal.error());
  auto options = scan_send_options(args);
  if (!options) return fail(options.error());

  auto session = open_gov_session(*options);
  if (!session) return fail(session.error());
  auto pool = read_proposal_pool(*session, *proposal);
  if (!pool) return fail(pool.error());

  {
    StderrLock lock;
    lock.write("\n=== EXECUTE PROPOSAL ===\n");
    lock.write(fmt::format("Proposal: {}\n", args[1]));
    if (session->options.dry_run) print_dry_run_mode_w10();
    lock.write("\nRequirements: Proposal must have passed and timelock expired.\n\n");
  }

  Instruction ix;
  build_gov_execute_ix(ix, session->config.program_id, *proposal, *pool,
                       session->signer.public_key);
  NextSteps steps;
  steps.args[kSlotProposal] = args[1];
  steps.action = kExecuteNextSteps;
  return send_gov_instruction(*session, ix, kExecuteComputeUnits, steps);
}

CommandResult gov_cancel(Args args) {
  auto proposal = parse_proposal_word(args, "Usage: vmr gov cancel <proposal>\n");
  if (!proposal) return fail(proposal.error());
  auto options = scan_send_options(args);
  if (!options) return fail(options.error());

  auto session = open_gov_session(*options);
  if (!session) return fail(session.error());

  {
    StderrLock lock;
    lock.write("\n=== CANCEL PROPOSAL ===\n");
    lock.write(fmt::format("Proposal: {}\n", args[1]));
    if (session->options.dry_run) print_dry_run_mode_w10();
    lock.write("\nNote: Only the original proposer can cancel.\n\n");
  }

  Instruction ix;
  build_gov_cancel_ix(ix, session->config.program_id, *proposal, session->signer.public_key);
  NextSteps steps;
  steps.action = kCancelNextSteps;
  return send_gov_instruction(*session, ix, kCancelComputeUnits, steps);
}

}  // namespace vmr
