/*
 * Registers strategy programs on chain and reads them back. strategy_register builds a preset's
 * program, shows it, opens a send session, derives the registry address from the signer's key and
 * sends one instruction. strategy_browse either lists the program's strategy accounts or, given
 * `--detail`, prints one of them. Both views decode account bytes through parse_strategy_account
 * and test its `valid` flag before using the fields. All progress and result text goes to standard
 * error.
 */
#include "trading/strategy/registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/account_read.hpp"
#include "core/args.hpp"
#include "core/config.hpp"
#include "core/console.hpp"
#include "core/instruction_data.hpp"
#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/send_session.hpp"
#include "core/well_known.hpp"
#include "trading/strategy/agent.hpp"
#include "trading/strategy/disassembler.hpp"
#include "trading/strategy/options.hpp"
#include "trading/strategy/presets.hpp"
#include "trading/strategy/printers.hpp"

namespace vmr {
namespace {

// Part of the address derivation: with another seed, accounts registered so far would no longer be
// found from their creator's key.
constexpr std::string_view kRegistrySeed = "strat";

// register signs, so a word it does not use stops it (the preset options are read by
// strategy_parse_options, which passes over such words).
constexpr OptionSpec kRegisterOptions[] = {
    {"--preset", OptionKind::Value, "-p"},
    {"--amount", OptionKind::Value, "-a"},
    {"--min-out", OptionKind::Value},
    kKeypairOrKOption,
};
constexpr SendingCommand kRegisterCommand{"vmr strategy register"};
constexpr SignerWording kRegisterSignerWording{
    .no_keypair = "Error: No keypair configured.\n",
    .load_failed = "Failed to load keypair.\n",
    .load_failed_result = Error::InvalidArgument,
};
constexpr uint32_t kRegisterComputeUnits = 200'000;

// Named apart from the array, so that strategy_browse can look the values up by the same names the
// scan uses.
constexpr OptionSpec kSortOption{"--sort", OptionKind::Value};
constexpr OptionSpec kDetailOption{"--detail", OptionKind::Value};
constexpr OptionSpec kBrowseOptions[] = {kSortOption, kDetailOption};

// The not-found text is empty because browse_detail writes its own message with the address as the
// user typed it.
constexpr AccountReadWording kDetailReadWording{
    .fetch_failed = "Failed to fetch account.\n",
    .fetch_failed_result = Error::RpcError,
    .not_found = "",
    .not_found_result = Error::AccountNotFound,
    .invalid = "",
};

// The leaderboard's sort keys, each largest first.
enum class SortKey : uint8_t { Profit, WinRate, Forks, Execs, Recent };

// Pairs the word with its key, so the title and footer name the order really used, not the word
// typed.
struct SortChoice {
  std::string_view name;
  SortKey key;
};

constexpr SortChoice kSortChoices[] = {
    {"profit", SortKey::Profit}, {"winrate", SortKey::WinRate}, {"forks", SortKey::Forks},
    {"execs", SortKey::Execs},   {"recent", SortKey::Recent},
};

// A missing or unknown word gives the first choice, profit, without an error. The comparison is
// case-sensitive, so "Profit" matches nothing and reaches the default too.
SortChoice sort_choice(std::optional<std::string_view> word) {
  for (const SortChoice& choice : kSortChoices) {
    if (word && *word == choice.name) return choice;
  }
  return kSortChoices[0];
}

// The win rate is computed once when the account is read, since sorting would otherwise recompute
// it at each comparison.
struct LeaderboardEntry {
  StrategyAccount account;
  uint64_t win_rate = 0;
  Pubkey address;
};

// The entry's key under `key`, widened so that every key compares in one type.
i128 sort_value(const LeaderboardEntry& e, SortKey key) {
  // The keys mix int64_t and uint64_t. In i128 both keep their value, so a loss of -20 sorts below
  // 0 instead of turning into a huge unsigned number.
  switch (key) {
    case SortKey::Profit:
      return e.account.pnl;
    case SortKey::WinRate:
      return e.win_rate;
    case SortKey::Forks:
      return e.account.forks;
    case SortKey::Execs:
      return e.account.executions;
    case SortKey::Recent:
      return e.account.last_executed;
  }
  // Reached just for a value outside the enumerators; the switch returns for each of them.
  return 0;
}

// An empty registry is a success with its own message; a failed query is an error. The title is
// printed before the query, so it precedes either message.
CommandResult browse_leaderboard(const Context& ctx, const Config& config, SortChoice sort) {
  eprint("Strategy leaderboard ({}) on {}...\n\n", sort.name, config.network);
  // The size filter is exact: an account longer than kStrategyAccountSize is not listed here,
  // although parse_strategy_account accepts it and `--detail` can show it.
  const std::array filters = {AccountFilter::data_size(kStrategyAccountSize),
                              AccountFilter::memcmp(0, kStrategyAccountMagic)};
  auto entries = rpc_collect_program_accounts<LeaderboardEntry>(
      ctx.rpc_client(config), config.program_id,
      ProgramAccountsQuery{.filters = std::span<const AccountFilter>(filters)},
      [](const ProgramAccountView& view) -> std::optional<LeaderboardEntry> {
        const StrategyAccount account = parse_strategy_account(view.data);
        // An account that does not parse is dropped from the list instead of ending the whole
        // query.
        if (!account.valid) return std::nullopt;
        return LeaderboardEntry{account, strategy_win_rate(account), view.pubkey};
      });
  if (!entries) {
    stderr_write("Failed to query strategies.\n");
    return fail(read_failure_error(entries.error(), Error::CommandFailed));
  }
  if (entries->empty()) {
    stderr_write("No strategies registered yet.\n");
    return {};
  }
  // Stable, so entries with equal keys keep the order in which the node returned them.
  std::stable_sort(entries->begin(), entries->end(),
                   [key = sort.key](const LeaderboardEntry& a, const LeaderboardEntry& b) {
                     return sort_value(a, key) > sort_value(b, key);
                   });
  std::string text = fmt::format("{:>3}  {:<44}  {:>5}  {:>5}  {:>7}  {:>6}  {:>12}  Creator\n",
                                 "#", "Address", "Bytes", "Forks", "Execs", "Win%", "Profit");
  // The rule is 100 dashes wide.
  text += std::string(100, '-') + "\n";
  stderr_write(text);
  size_t rank = 0;
  for (const LeaderboardEntry& e : *entries) {
    const StrategyAccount& a = e.account;
    // The rank is counted from 1 after sorting, so the row numbers depend on the sort key. The
    // creator is shortened to its first 8 base58 characters; the address stays whole so it can be
    // passed to `--detail`.
    eprint("{:>3}  {}  {:>5}  {:>5}  {:>7}  {:>4}%  {:>12}  {}\n", ++rank, to_base58(e.address),
           a.code_len, a.forks, a.executions, e.win_rate, a.pnl, to_base58(a.creator).substr(0, 8));
  }
  eprint("\n{} strategies. Sorted by: {}\n", entries->size(), sort.name);
  stderr_write("Sort options: --sort profit|winrate|forks|execs|recent\n");
  return {};
}

// Divisions truncate to whole units: 3599 seconds give "59m ago", 3600 give "1h ago" and 86399
// give "23h ago". A time in the future makes the age negative and lands in the minutes branch, so
// 90 minutes ahead prints as "-90m ago".
std::string last_executed_text(int64_t last_executed, int64_t now_unix_seconds) {
  if (last_executed < 1) return "never";
  const int64_t age = now_unix_seconds - last_executed;
  if (age < 3600) return fmt::format("{}m ago", age / 60);
  // The age is at least 3600 here, so the cast cannot turn a negative age into a large one.
  if (static_cast<uint64_t>(age) >= 86400) return fmt::format("{}d ago", age / 86400);
  return fmt::format("{}h ago", age / 3600);
}

// The text is collected in one string and written at once. The average and the return on volume
// are added just when their divisor is nonzero.
void print_reputation(std::string_view address_text, const StrategyAccount& a,
                      int64_t now_unix_seconds) {
  const uint64_t win_rate = strategy_win_rate(a);
  std::string text = fmt::format(
      "Strategy: {}\nCreator:  {}\nVersion:  {}\nBytecode: {} bytes\nForks:    {}\n\n"
      "=== Reputation ===\n"
      "  Executions:    {} total, {} success ({}% win rate)\n"
      "  Volume:        {} in, {} out\n"
      "  Cumulative P/L: {} lamports\n"
      "  Best profit:   {}\n"
      "  Worst loss:    {}\n"
      "  Last executed: {}\n",
      address_text, to_base58(a.creator), a.version, a.code_len, a.forks, a.executions, a.successes,
      win_rate, a.volume_in, a.volume_out, a.pnl, a.best_profit, a.worst_loss,
      last_executed_text(a.last_executed, now_unix_seconds));
  // Signed by unsigned: widened, so that neither side wraps.
  if (a.executions != 0) {
    // Division truncates toward zero: -246913579 over 3 executions gives -82304526.
    text += fmt::format("  Avg P/L/exec:  {} lamports\n", i128{a.pnl} / i128{a.executions});
  }
  if (a.volume_in != 0) {
    // Multiplying first keeps the fraction that whole-number division would lose, and i128 has
    // room for the product. A result of -246913579 on a volume of 12345678900 gives -200 basis
    // points, shown as -2.00%.
    const i128 roi = i128{a.pnl} * 10'000 / i128{a.volume_in};
    text += fmt::format("  ROI:           {} bps ({:.2f}%)\n", roi, static_cast<double>(roi) / 100);
  }
  stderr_write(text);
}

// Lists the instructions and then the raw hex. The account holds no amounts, so the other program
// fields keep their defaults and the trace shows total_in=0, min_out=0 and n_ops=0.
void print_bytecode(const StrategyAccount& a, std::span<const uint8_t> data) {
  stderr_write("\n=== Bytecode ===\n");
  // The length comes from the account and may claim more bytes than there are. Then just the
  // heading is printed; without this check subspan would reach past the data.
  if (a.code_len == 0 || data.size() < kStrategyAccountCodeAt + a.code_len) return;
  const std::span<const uint8_t> code = data.subspan(kStrategyAccountCodeAt, a.code_len);
  StrategyProgram program;
  // A program holds at most kStrategyCodeCapacity bytes, so the copy is capped for the array's
  // sake. The hex below still prints the full stored length.
  program.len = std::min<size_t>(code.size(), kStrategyCodeCapacity);
  std::copy_n(code.begin(), program.len, program.code.begin());
  strategy_print_trace(program);
  print_hex_label();
  for (uint8_t byte : code) print_hex_byte(byte);
  print_newline();
}

CommandResult browse_detail(const Context& ctx, const Config& config,
                            std::string_view address_text) {
  // A malformed address stops here, before any request is sent to the node.
  auto address =
      parse_address_word(address_text, {"Invalid address: {word}\n", Error::InvalidArgument});
  if (!address) return fail(address.error());
  auto read =
      read_program_account(ctx.rpc_client(config), config.program_id, *address, kDetailReadWording);
  if (!read) return fail(read.error());
  // The read itself succeeded but there is no account at the address, which is reported apart from
  // a failed fetch.
  if (!*read) {
    eprint("Account not found: {}\n", address_text);
    return fail(Error::AccountNotFound);
  }
  // A reference into `read`, which stays alive until the function returns; the parsed record does
  // not hold the code, so print_bytecode needs these bytes as well.
  const std::vector<uint8_t>& data = (*read)->data;
  const StrategyAccount account = parse_strategy_account(data);
  if (!account.valid) {
    stderr_write("Not a valid strategy PDA (wrong disc or size).\n");
    return fail(Error::InvalidAccountData);
  }
  print_reputation(address_text, account, ctx.now_unix_seconds());
  print_bytecode(account, data);
  if (account.volume_in != 0) {
    // 0.1 basis points is one part in 100'000, rounded down: a volume of 12345678900 gives 123456
    // lamports, or 0.000123 SOL.
    const uint64_t earned = account.volume_in / 100'000;
    eprint(
        "\n=== Creator Earnings (0.1bps DAO fee) ===\n"
        "  Estimated: {} lamports ({:.6f} SOL)\n",
        earned, static_cast<double>(earned) / 1'000'000'000);
  }
  return {};
}

}  // namespace

StrategyAccount parse_strategy_account(std::span<const uint8_t> data) {
  const ByteReader r(data);
  // The size is tested first, so std::equal does not run on fewer than 8 bytes and the fixed
  // offsets below lie within the data.
  if (data.size() < kStrategyAccountSize ||
      !std::equal(kStrategyAccountMagic.begin(), kStrategyAccountMagic.end(), data.begin())) {
    return {};
  }
  // Bytes 344 to 351 and from 376 on are not decoded. The code begins at 48 and the next field
  // read is at 304, which leaves 256 bytes between them.
  return StrategyAccount{
      .creator = r.pubkey(8),
      .code_len = r.u16(40),
      .forks = r.u32(42),
      .version = r.u16(46),
      .executions = r.u64(304),
      .successes = r.u64(312),
      .volume_in = r.u64(320),
      .volume_out = r.u64(328),
      .pnl = r.i64(336),
      .best_profit = r.u64(352),
      .worst_loss = r.u64(360),
      .last_executed = r.i64(368),
      .valid = true,
  };
}

uint64_t strategy_win_rate(const StrategyAccount& account) {
  if (account.executions == 0) return 0;
  // Widened before the multiplication, which could wrap in 64 bits; the quotient is rounded down,
  // so 2 of 3 gives 66.
  return static_cast<uint64_t>(u128{account.successes} * 100 / account.executions);
}

// The creator's key is the one varying seed, so a creator has a single registry address under a
// given program.
Result<ProgramAddress> strategy_registry_address(const Pubkey& program_id, const Pubkey& creator) {
  const std::array seeds = {PdaSeed::text(kRegistrySeed), PdaSeed::key(creator)};
  return find_program_address(seeds, program_id);
}

Result<void> build_register_strategy_ix(Instruction& ix, const Pubkey& program_id,
                                        const Pubkey& registry, const Pubkey& creator,
                                        const StrategyProgram& program) {
  // Checked first because the length is then narrowed to 16 bits and used as the span over the
  // code array.
  if (program.len > kRegisterCodeMax) return fail(Error::BytecodeTooLarge);
  // The order of accounts and data is the layout the program reads, so the calls in this chain
  // must not be rearranged.
  return InstructionAppender(ix, program_id)
      .meta(AccountMeta::writable(registry))
      .meta(AccountMeta::writable_signer(creator))
      .meta(AccountMeta::readonly(kSystemProgramId))
      .u64(kRegisterStrategyTag)
      .u16(static_cast<uint16_t>(program.len))
      .bytes(std::span(program.code.data(), program.len))
      .finish();
}

CommandResult strategy_register(const Context& ctx, Args words) {
  const auto options = strategy_parse_options(words);
  // This has to come before `options` is dereferenced for the preset and the amounts.
  if (auto refused = strategy_options_refusal(options)) return *refused;
  // The same words are scanned a second time, now with the list of options register accepts, and
  // this scan also yields the flags for the send session.
  auto scanned = scan_send_options(words, 0, kRegisterOptions, kRegisterCommand);
  if (!scanned) return fail(scanned.error());
  const auto preset = required_preset(options->preset);
  if (!preset) return fail(preset.error());

  const StrategyProgram program = preset_program(*preset, options->amount, options->min_out, 0);
  eprint("Registering strategy: {}\n", preset->name);
  // The listing and hex are printed before the session is opened, so they appear even when no
  // keypair can be loaded.
  strategy_print_trace(program);
  std::string bytecode = fmt::format("\nBytecode ({} bytes): ", program.len);
  for (uint64_t i = 0; i < program.len; ++i)
    fmt::format_to(std::back_inserter(bytecode), "{:02x}", program.code[i]);
  bytecode += '\n';
  stderr_write(bytecode);

  auto session = open_send_session(ctx, send_flags(*scanned), kRegisterSignerWording);
  if (!session) return fail(session.error());
  // The address depends on the signer's key and the session's program id, so the session has to be
  // open first.
  auto registry = strategy_registry_address(session->program_id(), session->signer.public_key);
  if (!registry) return fail(registry.error());
  eprint("Strategy PDA: {}\n", to_base58(registry->address));

  Instruction ix;
  if (auto built = build_register_strategy_ix(ix, session->program_id(), registry->address,
                                              session->signer.public_key, program);
      !built) {
    return fail(built.error());
  }
  stderr_write("\nSending register TX...\n");
  // The span covers a single instruction, a local that lives until the call returns.
  return send_and_report(*session, std::span(&ix, 1), kRegisterComputeUnits);
}

CommandResult strategy_browse(const Context& ctx, Args words) {
  auto scanned = scan_options(words, 0, kBrowseOptions);
  if (!scanned) return fail(scanned.error());
  const Result<Config>& config = ctx.config();
  if (!config) return fail(config.error());
  // `--detail` wins: a `--sort` given with it is accepted and has no effect.
  if (const auto detail = scanned->value(kDetailOption.name)) {
    return browse_detail(ctx, *config, *detail);
  }
  return browse_leaderboard(ctx, *config, sort_choice(scanned->value(kSortOption.name)));
}

}  // namespace vmr
