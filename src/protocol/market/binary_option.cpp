// Binary options: `create-option` and `resolve-option`. Anyone may resolve an option: the
// program reads the oracle account the resolver names and decides the outcome itself.
#include <fmt/format.h>

#include "core/console.hpp"
#include "core/output.hpp"
#include "protocol/market/arguments.hpp"
#include "protocol/market/instructions.hpp"
#include "protocol/market/market_session.hpp"
#include "protocol/market/subcommands.hpp"

namespace vmr {
namespace {

// The longest label of the create summary, "Oracle acct:", has 12 characters. A longer label needs
// a larger width to keep the values in line.
constexpr size_t kBinaryCreateWidth = 13;
// Here the longest label is "Resolver:", with 9 characters.
constexpr size_t kBinaryResolveWidth = 10;

}  // namespace

// Reads the words, opens the session, finds the global account, prints a summary, then builds and
// sends. The summary comes before the instruction is built, so the user sees the terms even when
// the build is refused.
CommandResult market_create_option(const Context& ctx, Args args) {
  auto words = read_create_option_words(args);
  if (!words) return fail(words.error());
  // Opened only once the words are accepted, so a typing mistake is reported without a signer
  // having to be loaded.
  auto session = open_send_session(ctx, words->flags);
  if (!session) return fail(session.error());
  auto global = market_global_account(*session);
  if (!global) return fail(global.error());

  // Refers into `words`, which lives until the function returns.
  const OptionTerms& terms = words->terms;
  stderr_write("\n=== CREATE BINARY OPTION ===\n");
  print_field("Question:", kBinaryCreateWidth, words->question);
  // With the default condition and a threshold of 5 this reads "value gt (>) 5".
  print_field("Condition:", kBinaryCreateWidth,
              fmt::format("value {} {}", option_condition_text(terms.condition), words->threshold));
  print_field("Oracle:", kBinaryCreateWidth,
              fmt::format("{} program (idx {})", oracle_program_name(terms.oracle_program),
                          terms.oracle_program));
  print_field("Data:", kBinaryCreateWidth,
              fmt::format("offset={}, len={} bytes", terms.oracle_offset, terms.oracle_length));
  print_field("Expiry:", kBinaryCreateWidth, fmt::format("{}", words->expiry));
  print_field("Supply:", kBinaryCreateWidth, words->supply);
  // The account named here is not part of the data built below. Creation stores only the program
  // index, offset and length, and the oracle account is given again when the option is resolved.
  if (words->oracle) print_field("Oracle acct:", kBinaryCreateWidth, *words->oracle);
  if (words->flags.dry_run) print_field("Mode:", kBinaryCreateWidth, "DRY RUN");
  print_field("Resolution:", kBinaryCreateWidth, "PERMISSIONLESS (anyone can call resolve-option)");
  print_newline();

  // The expiry stands past the last byte an instruction may carry; an option whose expiry the
  // program would read cut is never sent, nor simulated.
  const auto data =
      market_option_data(words->question, words->threshold, words->supply, terms, words->expiry);
  Instruction ix;
  // The data runs to 215 bytes: 202 in the layout shared with other creations, 5 for the terms and
  // 8 for the expiry. The builder's result has to be checked, because sending after a failed build
  // would send an incomplete instruction.
  if (!build_market_option_ix(ix, session->program_id(), *global, session->signer.public_key,
                              data)) {
    stderr_write(
        "Error: binary options cannot be created: the instruction has no room for the expiry "
        "timestamp\n");
    return fail(Error::CommandFailed);
  }
  return send_market_instruction(
      *session, ix, kComputeUnitsMarket,
      "Binary option created! Anyone can resolve with 'vmr market resolve-option <slot>'\n");
}

// Sends a slot and an oracle account but no outcome, which is why any signer will do as the
// resolver.
CommandResult market_resolve_option(const Context& ctx, Args args) {
  auto words = read_resolve_option_words(args);
  if (!words) return fail(words.error());
  auto session = open_send_session(ctx, words->flags);
  if (!session) return fail(session.error());
  // Decoded after the session has opened, so a signer that fails to load is reported before a bad
  // key. It still comes before the global account is looked up and before any of the summary is
  // printed.
  auto oracle = pubkey_from_base58(words->oracle);
  if (!oracle) {
    stderr_write("Error: Invalid oracle pubkey\n");
    return fail(Error::InvalidArgument);
  }
  auto global = market_global_account(*session);
  if (!global) return fail(global.error());

  stderr_write("\n=== RESOLVE BINARY OPTION (permissionless) ===\n");
  print_field("Slot:", kBinaryResolveWidth, words->slot);
  // Shows the key as typed, while the instruction below carries the decoded one.
  print_field("Oracle:", kBinaryResolveWidth, words->oracle);
  print_field("Resolver:", kBinaryResolveWidth,
              to_base58(session->signer.public_key) + " (you — anyone can call this)");
  if (words->flags.dry_run) print_field("Mode:", kBinaryResolveWidth, "DRY RUN");
  stderr_write("\nThe C program will read the oracle account and determine the outcome.\n\n");

  Instruction ix;
  // The result is not checked here, unlike in creation: this builder returns nothing, and its data
  // is only a tag and a slot.
  build_market_resolve_option_ix(ix, session->program_id(), *global, session->signer.public_key,
                                 *oracle, words->slot);
  return send_market_instruction(*session, ix, kComputeUnitsMarket,
                                 "Resolution submitted! The on-chain program verified the oracle "
                                 "data.\n"
                                 "Winners can claim via 'vmr vpool claim <slot>'\n");
}

}  // namespace vmr
