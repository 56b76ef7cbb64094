// The program keeps the proposals and decides what is allowed (voting period, timelock, quorum,
// threshold, proposer); these commands derive the accounts, read what the instructions need,
// preview and send.
#include "protocol/gov/proposals.hpp"

#include <optional>
#include <vector>

#include "core/clock.hpp"
#include "core/console.hpp"
#include "core/little_endian.hpp"
#include "core/next_steps.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/send_session.hpp"
#include "core/well_known.hpp"
#include "pool/args.hpp"
#include "pool/pool_read.hpp"
#include "pool/pool_session.hpp"
#include "pool/printers.hpp"
#include "protocol/gov/instructions.hpp"

namespace vmr {
namespace {

// Handed to send_and_report along with the single instruction of each command. Vote gets twice the
// figure of propose and execute.
constexpr uint32_t kProposeComputeUnits = 200'000;
constexpr uint32_t kVoteComputeUnits = 400'000;
constexpr uint32_t kExecuteComputeUnits = 200'000;
constexpr uint32_t kCancelProposalComputeUnits = 150'000;

// These go out as the action of the closing next steps. Propose fills the pool slot, vote and
// execute fill the proposal slot, and cancel passes the action with no slot.
constexpr uint8_t kProposeNextSteps = 33;
constexpr uint8_t kVoteNextSteps = 34;
constexpr uint8_t kExecuteNextSteps = 35;
constexpr uint8_t kCancelNextSteps = 36;

// A proposal account names its pool at bytes 8..39; shorter data is not a proposal.
constexpr size_t kProposalPoolAt = 8;
// 8 + 32: the shortest data in which a 32-byte key starting at offset 8 still fits. Reading a
// later field would need a larger minimum.
constexpr size_t kProposalMinBytes = 40;

// Positional, in the member order spelled out in kProposalRead below. Propose uses it when opening
// its session and vote when reading the pool that the proposal names, so both word a failed pool
// read alike.
constexpr AccountReadWording kGovPoolRead{kErrorFetchingPoolLine, Error::RpcError,
                                          kErrorPoolNotFoundLine, Error::InvalidArgument,
                                          kErrorInvalidPoolDataLine};
constexpr AccountReadWording kProposalRead{
    .fetch_failed = "Error fetching proposal: {error}\n",
    .fetch_failed_result = Error::RpcError,
    .not_found = "Error: Proposal not found\n",
    .not_found_result = Error::InvalidArgument,
    .invalid = "Error: Invalid proposal data\n",
};

// Taken by execute and cancel through scan_send_flags. Propose and vote have lists of their own
// because they accept further options.
constexpr OptionSpec kProposalSendOptions[] = {kKeypairOption, kPriorityFeeOption, kDryRunOption};
// Named, unlike the options of propose, because gov_vote asks which of the two came last and
// compares the answer with these names.
constexpr OptionSpec kForOption{"--for", OptionKind::Flag};
constexpr OptionSpec kAgainstOption{"--against", OptionKind::Flag};
constexpr OptionSpec kVoteOptions[] = {kKeypairOption, kPriorityFeeOption, kDryRunOption,
                                       kForOption, kAgainstOption};
constexpr OptionSpec kProposeOptions[] = {{"--type", OptionKind::Value},
                                          {"--value", OptionKind::Value},
                                          kKeypairOption,
                                          kPriorityFeeOption,
                                          kDryRunOption};

// Writes the message and gives the result in one step, so a caller can return it directly. The
// text is written as it stands and has to bring its own newline.
CommandResult refuse_proposal(std::string_view message) {
  stderr_write(message);
  return fail(Error::InvalidArgument);
}

// The pool a proposal governs (its bytes 8..39), read with commitment "confirmed" from the
// program: "Error fetching proposal: error.<Name>\n" (RpcError, or the network failure), "Error:
// Proposal not found\n", "Error: Invalid proposal data\n" for 39 bytes or fewer (InvalidArgument).
Result<Pubkey> read_proposal_pool(const SendSession& session, const Pubkey& proposal,
                                  std::string_view proposal_text) {
  // The minimum length passed here is what keeps the key read below within the data. The pool key
  // is the one field taken; whether the proposal is open, passed or finished is not looked at, and
  // that decision stays with the program.
  auto data = read_program_account_data(session.client, session.program_id(), proposal,
                                        proposal_text, kProposalRead, kProposalMinBytes);
  if (!data) return fail(data.error());
  return ByteReader(*data).pubkey(kProposalPoolAt);
}

// The proposal word of vote, execute and cancel, with the subcommand's usage line.
constexpr AddressWording proposal_wording(std::string_view usage_line) {
  // Keeps a view of the usage line and not a copy, so the text must outlive the wording. The
  // callers pass string literals, which do.
  return {.missing = "Error: Proposal address required\n",
          .usage = usage_line,
          .invalid = {"Error: Invalid proposal address '{word}'\n", Error::InvalidAddress}};
}

// The shared options of the words after the proposal.
Result<SendFlags> scan_send_flags(Args words, const SendingCommand& command) {
  // Scanning starts at index 1 because word 0 is the proposal, already checked by the caller
  // through required_address_word.
  auto scanned = scan_send_options(words, 1, kProposalSendOptions, command);
  if (!scanned) return fail(scanned.error());
  return send_flags(*scanned);
}

}  // namespace

// Settles everything the words can tell before opening a session, so a mistyped option costs no
// network read. It then reads the pool for its LP mint, derives the proposal from pool and clock,
// prints the preview to standard error and sends one instruction. The proposal account itself is
// not read, so an address already in use is not noticed here.
CommandResult gov_propose(const Context& ctx, Args words) {
  auto pool = required_address_word(
      words, pool_wording("Usage: vmr gov propose <pool> --type <n> --value <n>\n"));
  if (!pool) return pool.error();
  // Word 0 exists once required_address_word has succeeded. The text is kept as typed for the
  // preview, the read's messages and the next steps.
  const std::string_view pool_text = words[0];
  auto scanned = scan_send_options(words, 1, kProposeOptions, {"vmr gov propose"});
  if (!scanned) return fail(scanned.error());

  // Stays empty both when --type is absent and when parse_decimal refuses its text, so `--type
  // abc` gets the same "required" message as no type at all.
  std::optional<uint8_t> type;
  if (auto text = scanned->value("--type")) {
    if (auto parsed = parse_decimal<uint8_t>(*text)) type = *parsed;
  }
  if (!type) {
    return refuse_proposal(
        "Error: --type required (1=fee, 2=amp, 3=admin-fee, 4=pause, 5=authority)\n");
  }
  auto value = scanned->number("--value");
  if (!value) return refuse_proposal("Error: --value required\n");
  // Comes after the check of --value, so `--type 9` without a value is told about the value first.
  // The type has parsed by now, and 0 and 6 are the nearest numbers refused.
  if (*type < kGovProposalTypeMin || *type > kGovProposalTypeMax) {
    return refuse_proposal("Error: Invalid proposal type. Must be 1-5.\n");
  }
  const SendFlags flags = send_flags(*scanned);

  auto opened = open_pool_session(ctx, flags, {}, *pool, pool_text, kGovPoolRead);
  if (!opened) return fail(opened.error());
  // These are references into `opened`, which has to stay alive until the send at the end.
  const auto& [session, account] = *opened;

  // The creation time is both the address's third seed and a field of the data.
  const int64_t now = ctx.now_unix_seconds();
  // Uses the same reading of the clock as the instruction data below. A second reading could fall
  // in the next second, and the address would then no longer match the created_at field sent with
  // it.
  auto proposal = derive_gov_proposal_pda(session.program_id(), *pool, now);
  if (!proposal) return refuse_proposal("Error: Failed to derive proposal PDA\n");
  const Pubkey& proposer = session.signer.public_key;
  // The address is computed from wallet and mint without reading the account, so a proposer who
  // holds no LP tokens is not stopped at this point.
  auto proposer_lp = derive_ata(proposer, account.lp_mint, kTokenProgramId);
  if (!proposer_lp) return refuse_proposal("Error: Failed to derive LP ATA\n");

  stderr_write("\n=== CREATE GOVERNANCE PROPOSAL ===\n");
  print_field("Pool:", 10, pool_text);
  // The label is padded by hand to ten characters, to line up with the 10 given to print_field
  // around it.
  eprint("Type:     {} ({})\n", gov_proposal_type_word(*type), *type);
  print_field("Value:", 10, *value);
  print_field("Proposal:", 10, to_base58(proposal->address));
  print_preview_end(flags.dry_run, 10);
  stderr_write(
      "Note: Must hold >=0.1% of LP supply to propose.\n"
      "Voting period: 3 days, Execution timelock: 1 day.\n\n");

  Instruction propose;
  // The last braces follow GovProposeFields: type, value, creation time, bump. The bump must be
  // the one found together with the proposal address.
  build_gov_propose_ix(propose, session.program_id(), proposal->address, *pool, account.lp_mint,
                       *proposer_lp, proposer, {*type, *value, now, proposal->bump});
  return send_and_report(session, std::span(&propose, 1), kProposeComputeUnits,
                         next_steps_with(kProposeNextSteps, kSlotPool, pool_text));
}

// The words name just the proposal, so the accounts are found by a chain of reads: the proposal
// gives the pool, the pool gives the LP mint, and mint and wallet give the token account whose
// balance becomes the weight. The order is fixed, since each step needs the one before. Nothing is
// sent if a read or a derivation fails or the balance is zero.
CommandResult gov_vote(const Context& ctx, Args words) {
  auto proposal = required_address_word(
      words, proposal_wording("Usage: vmr gov vote <proposal> [--for|--against]\n"));
  if (!proposal) return proposal.error();
  auto scanned = scan_send_options(words, 1, kVoteOptions, {"vmr gov vote"});
  if (!scanned) return fail(scanned.error());
  const SendFlags flags = send_flags(*scanned);
  // --for (the default) or --against, the last one given winning.
  const bool in_favour =
      scanned->last_of({kForOption.name, kAgainstOption.name}) != kAgainstOption.name;

  auto session = open_send_session(ctx, flags);
  if (!session) return fail(session.error());
  auto pool = read_proposal_pool(*session, *proposal, words[0]);
  if (!pool) return fail(pool.error());
  // The pool address came out of the proposal and was not typed, so its base58 text has to be made
  // here for the messages of the read.
  auto account =
      read_pool(session->client, session->program_id(), *pool, to_base58(*pool), kGovPoolRead);
  if (!account) return fail(account.error());

  const Pubkey& program = session->program_id();
  const Pubkey& voter = session->signer.public_key;
  // Seeded with proposal and voter, so a second vote by the same wallet on the same proposal leads
  // to the same record address, whichever direction it takes.
  auto record = derive_gov_vote_record_pda(program, *proposal, voter);
  if (!record) return refuse_proposal("Error: Failed to derive vote record PDA\n");
  auto voter_lp = derive_ata(voter, account->lp_mint, kTokenProgramId);
  if (!voter_lp) return refuse_proposal("Error: Failed to derive LP ATA\n");
  // Seeded with the pool and not the proposal: votes on different proposals of one pool share this
  // escrow address.
  auto escrow = derive_gov_escrow_pda(program, *pool);
  if (!escrow) return refuse_proposal("Error: Failed to derive escrow PDA\n");

  // The whole LP balance is voted: the amount of the voter's LP token account.
  auto lp_account = rpc_get_account_info(session->client, *voter_lp, "confirmed");
  if (!lp_account) {
    // A read that did not reach the node is a network failure, not an empty wallet.
    eprint("Error fetching LP token account: error.{}\n", error_name(lp_account.error()));
    return fail(read_failure_error(lp_account.error(), Error::InvalidArgument));
  }
  // Zero stands for three cases that get the same answer: no token account at that address, data
  // from which no amount can be read, and an account holding nothing. A failed read has already
  // returned above.
  uint64_t weight = 0;
  if (lp_account->has_value()) weight = token_account_amount((*lp_account)->data).value_or(0);
  if (weight == 0) return refuse_proposal("Error: No LP tokens found for voting\n");

  stderr_write("\n=== VOTE ON PROPOSAL ===\n");
  print_field("Proposal:", 10, words[0]);
  print_field("Vote:", 10, in_favour ? "FOR" : "AGAINST");
  // The weight is the raw amount with no decimals applied: an account amount of 1500000 is printed
  // as 1500000, and the same number goes into the instruction.
  eprint("Weight:   {} LP tokens\n", weight);
  print_preview_end(flags.dry_run, 10);
  stderr_write("Note: LP tokens will be escrowed during voting period.\n\n");

  Instruction vote;
  // Both brace lists are positional. The seven accounts are all of one type, as are the two bumps,
  // so an exchange would compile; the record's bump goes before the weight and the escrow's after
  // it.
  build_gov_vote_ix(
      vote, program,
      {record->address, *proposal, *pool, account->lp_mint, *voter_lp, escrow->address, voter},
      {in_favour, record->bump, weight, escrow->bump});
  return send_and_report(*session, std::span(&vote, 1), kVoteComputeUnits,
                         next_steps_with(kVoteNextSteps, kSlotProposal, words[0]));
}

// Reads the proposal for one reason: the account list must name the proposal's own pool. The
// wallet signs as executor and is not compared with the proposer, and the requirements printed
// below are a reminder that this function does not test.
CommandResult gov_execute(const Context& ctx, Args words) {
  auto proposal =
      required_address_word(words, proposal_wording("Usage: vmr gov execute <proposal>\n"));
  if (!proposal) return proposal.error();
  auto flags = scan_send_flags(words, {"vmr gov execute"});
  if (!flags) return fail(flags.error());

  auto session = open_send_session(ctx, *flags);
  if (!session) return fail(session.error());
  auto pool = read_proposal_pool(*session, *proposal, words[0]);
  if (!pool) return fail(pool.error());

  stderr_write("\n=== EXECUTE PROPOSAL ===\n");
  print_field("Proposal:", 10, words[0]);
  print_preview_end(flags->dry_run, 10);
  stderr_write("Requirements: Proposal must have passed and timelock expired.\n\n");

  Instruction execute;
  build_gov_execute_ix(execute, session->program_id(), *proposal, *pool,
                       session->signer.public_key);
  return send_and_report(*session, std::span(&execute, 1), kExecuteComputeUnits,
                         next_steps_with(kExecuteNextSteps, kSlotProposal, words[0]));
}

// The cancel instruction names no pool, so unlike vote and execute this command does not read the
// proposal account. An address that is well formed but holds no proposal passes through here and
// goes into the instruction.
CommandResult gov_cancel(const Context& ctx, Args words) {
  auto proposal =
      required_address_word(words, proposal_wording("Usage: vmr gov cancel <proposal>\n"));
  if (!proposal) return proposal.error();
  auto flags = scan_send_flags(words, {"vmr gov cancel"});
  if (!flags) return fail(flags.error());

  auto session = open_send_session(ctx, *flags);
  if (!session) return fail(session.error());

  stderr_write("\n=== CANCEL PROPOSAL ===\n");
  print_field("Proposal:", 10, words[0]);
  print_preview_end(flags->dry_run, 10);
  stderr_write("Note: Only the original proposer can cancel.\n\n");

  Instruction cancel;
  build_gov_cancel_ix(cancel, session->program_id(), *proposal, session->signer.public_key);
  return send_and_report(*session, std::span(&cancel, 1), kCancelProposalComputeUnits,
                         NextSteps{.action = kCancelNextSteps});
}

}  // namespace vmr
