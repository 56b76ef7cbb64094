// The `aifee` subcommands: init, update and config of a pool's AI fee manager. Each sends one
// instruction signed and paid for by the loaded key pair alone.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/send_session.hpp"
#include "core/settings.hpp"
#include "pool/args.hpp"
#include "protocol/aifee/instructions.hpp"
#include "protocol/aifee/subcommands.hpp"

namespace vmr {
namespace {

constexpr uint32_t kAiFeeComputeUnits = 200'000;
// One more than the longest labels below, such as "New Fee:" with 8 characters; a longer label
// needs a larger width.
constexpr size_t kFieldWidth = 9;

constexpr OptionSpec kOptions[] = {kKeypairOrKOption, kDryRunOption};

// The words of a subcommand: every word the options do not take fills the next positional slot.
struct AiFeeWords {
  // Views, not copies: the text they refer to must outlive this struct.
  std::vector<std::string_view> positional;
  SendFlags flags;
};

// Splits the words by kOptions into positional words and send flags. It does not ensure that
// enough positional words came, so each handler checks the count before indexing them.
Result<AiFeeWords> read_words(Args words, const SendingCommand& command) {
  auto scanned = scan_send_options(words, 0, kOptions, command, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  return AiFeeWords{scanned->positional(), send_flags(*scanned)};
}

struct Accounts {
  Pubkey ai_fee;
  Pubkey pool;
};

// The AI fee account and the pool, the first two positional words.
Result<Accounts> parse_accounts(const AiFeeWords& w) {
  auto ai_fee = pubkey_from_base58(w.positional[0]);
  if (!ai_fee) {
    eprint("Invalid AI fee address: {}\n", shown_address_word(w.positional[0]));
    return fail(Error::InvalidArgument);
  }
  // Parsed second, so when both addresses are bad only the AI fee address is reported.
  auto pool = parse_pool_word(w.positional[1], PoolWordRefusal::Plain);
  if (!pool) return fail(pool.error());
  return Accounts{*ai_fee, *pool};
}

// A fee in basis points, 0 to 65535: "Invalid <what> value: <text>\n", InvalidArgument.
Result<uint16_t> parse_bps(std::string_view text, std::string_view what) {
  auto value = parse_decimal<uint16_t>(text);
  if (!value) {
    eprint("Invalid {} value: {}\n", what, shown_word(text));
    return fail(Error::InvalidArgument);
  }
  return *value;
}

// Divides by 100 for the percentage: 25 gives "25 bps (0.25%)" and 65535 gives "65535 bps
// (655.35%)".
std::string bps_text(uint16_t bps) {
  return fmt::format("{} bps ({:.2f}%)", bps, static_cast<double>(bps) / 100.0);
}

// Expects a whole line with its line break, since the text is written as given.
CommandResult refuse_usage(std::string_view usage_line) {
  stderr_write(usage_line);
  return fail(Error::InvalidArgument);
}

CommandResult send_one(const SendSession& session, const Instruction& ix) {
  // Views the caller's instruction as a list of one without copying it, so it must stay alive
  // until this call returns.
  return send_and_report(session, std::span(&ix, 1), kAiFeeComputeUnits);
}

}  // namespace

// Sets the order the other two handlers follow: read the words, check their count, parse them,
// open the session, print the preview, build and send. Each failure returns at once, so nothing is
// sent after a refusal.
CommandResult aifee_init(const Context& ctx, Args words) {
  auto read = read_words(words, {"vmr aifee init", 2});
  if (!read) return fail(read.error());
  const AiFeeWords& w = *read;
  // Guards parse_accounts, which indexes positional words 0 and 1 without checking.
  if (w.positional.size() < 2) {
    return refuse_usage("Usage: vmr aifee init <ai_fee_address> <pool_address>\n");
  }
  auto accounts = parse_accounts(w);
  if (!accounts) return fail(accounts.error());
  // Opened only after the addresses parse, so a mistyped one is refused before any session work.
  auto session = open_send_session(ctx, w.flags);
  if (!session) return fail(session.error());

  stderr_write("\n=== INITIALIZE AI FEE MANAGER ===\n");
  print_field("AI Fee:", kFieldWidth, to_base58(accounts->ai_fee));
  print_field("Pool:", kFieldWidth, to_base58(accounts->pool));
  // Gets the dry-run flag so that the preview can end differently for a simulation; the
  // instruction built below is the same either way.
  print_preview_end(w.flags.dry_run, kFieldWidth);
  Instruction ix;
  build_aifee_init_ix(ix, session->program_id(), accounts->ai_fee, accounts->pool,
                      session->signer.public_key);
  return send_one(*session, ix);
}

// Follows aifee_init with one more word, the fee. The preview shows that fee but not the two
// addresses.
CommandResult aifee_update(const Context& ctx, Args words) {
  auto read = read_words(words, {"vmr aifee update", 3});
  if (!read) return fail(read.error());
  const AiFeeWords& w = *read;
  if (w.positional.size() < 3) {
    return refuse_usage("Usage: vmr aifee update <ai_fee_address> <pool_address> <fee_bps>\n");
  }
  auto accounts = parse_accounts(w);
  if (!accounts) return fail(accounts.error());
  // Checks only that the number fits 16 bits, so 10001, above 100%, gets through here; the
  // manager's bounds are left to the program.
  auto fee = parse_bps(w.positional[2], "fee_bps");
  if (!fee) return fail(fee.error());
  auto session = open_send_session(ctx, w.flags);
  if (!session) return fail(session.error());

  stderr_write("\n=== UPDATE AI FEE ===\n");
  print_field("New Fee:", kFieldWidth, bps_text(*fee));
  print_preview_end(w.flags.dry_run, kFieldWidth);
  Instruction ix;
  build_aifee_update_ix(ix, session->program_id(), accounts->ai_fee, accounts->pool,
                        session->signer.public_key, *fee);
  return send_one(*session, ix);
}

// Takes four words, the last two being the bounds. They are parsed in order, so a bad minimum is
// reported before a bad maximum.
CommandResult aifee_config(const Context& ctx, Args words) {
  auto read = read_words(words, {"vmr aifee config", 4});
  if (!read) return fail(read.error());
  const AiFeeWords& w = *read;
  if (w.positional.size() < 4) {
    return refuse_usage(
        "Usage: vmr aifee config <ai_fee_address> <pool_address> <min_bps> <max_bps>\n");
  }
  auto accounts = parse_accounts(w);
  if (!accounts) return fail(accounts.error());
  auto min_bps = parse_bps(w.positional[2], "min_bps");
  if (!min_bps) return fail(min_bps.error());
  auto max_bps = parse_bps(w.positional[3], "max_bps");
  if (!max_bps) return fail(max_bps.error());
  // Equal bounds are refused too: 5 and 100 pass, 25 and 25 do not. This comes before the session
  // is opened, so a wrong range costs no send attempt.
  if (*min_bps >= *max_bps) {
    eprint("Error: min_bps ({}) must be less than max_bps ({})\n", *min_bps, *max_bps);
    return fail(Error::InvalidArgument);
  }
  auto session = open_send_session(ctx, w.flags);
  if (!session) return fail(session.error());

  stderr_write("\n=== CONFIGURE AI FEE BOUNDS ===\n");
  print_field("Min Fee:", kFieldWidth, bps_text(*min_bps));
  print_field("Max Fee:", kFieldWidth, bps_text(*max_bps));
  print_preview_end(w.flags.dry_run, kFieldWidth);
  Instruction ix;
  // Both bounds have the same type, so a swapped pair would compile; the minimum goes first.
  build_aifee_config_ix(ix, session->program_id(), accounts->ai_fee, accounts->pool,
                        session->signer.public_key, *min_bps, *max_bps);
  return send_one(*session, ix);
}

}  // namespace vmr
