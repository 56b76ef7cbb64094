// The lottery subcommands that send: create, enter, draw and claim.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.hpp"
#include "core/clock.hpp"
#include "core/console.hpp"
#include "core/keypair_source.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "pool/args.hpp"
#include "protocol/lottery/instructions.hpp"
#include "protocol/lottery/printers.hpp"
#include "protocol/lottery/reports.hpp"
#include "protocol/lottery/session.hpp"
#include "protocol/lottery/subcommands.hpp"

namespace vmr {
namespace {

// The label column of create's preview.
constexpr size_t kLotteryCreateWidth = 17;

// The words after a subcommand's `positional` ones, where only "-k" or "--keypair" and its path
// may stand (the first path given counts): the keypair file, if one is named. Any other word is
// refused before anything is read, since the family has no --dry-run and always sends.
Result<std::optional<std::string_view>> scan_keypair_words(Args words, size_t positional,
                                                           std::string_view command) {
  static constexpr OptionSpec kOptions[] = {kKeypairOrKOption};
  // Checks the words from index `positional` on; the ones before it are left to the caller to
  // parse.
  auto scanned = scan_send_options(words, positional, kOptions, {command});
  if (!scanned) return fail(scanned.error());
  const auto paths = scanned->values(kKeypairOrKOption.name);
  // No path is a success that holds an empty optional, which later selects the configured keypair.
  // It must not be confused with the failure returned above.
  if (paths.empty()) return std::optional<std::string_view>();
  return std::optional<std::string_view>(paths.front());
}

// The signer's LP token account of the lottery's pool. Failures print their line.
Result<Pubkey> signer_lp_account(const SendSession& session, const LotteryAccount& lottery) {
  // The lottery account names its pool but not the LP mint, so the pool has to be read to learn
  // the mint.
  auto pool = read_lottery_pool(session, lottery.pool,
                                "Error: could not read the pool to find its LP mint.\n");
  if (!pool) return fail(pool.error());
  // The address is computed from the signer, the mint and the token program, not looked up:
  // success does not say that the account exists.
  auto ata = derive_ata(session.signer.public_key, pool->lp_mint, kTokenProgramId);
  if (!ata) {
    stderr_write("Failed to derive user LP ATA.\n");
    return fail(Error::InvalidArgument);
  }
  return *ata;
}

// What draw and claim open with: the lottery word (else `usage_line` and MissingArgument), the
// keypair words, then the session and that lottery.
Result<LotterySession> open_named_lottery(const Context& ctx, Args args, std::string_view command,
                                          std::string_view usage_line) {
  // Has to come first, since args[0] is read below. The callers rely on it too: draw uses args[0]
  // again in its closing line.
  if (args.empty()) {
    stderr_write(usage_line);
    return fail(Error::MissingArgument);
  }
  // The one positional word is the lottery, so the scan begins at args[1]. A stray word is thus
  // reported before a malformed address.
  auto keypair = scan_keypair_words(args, 1, command);
  if (!keypair) return fail(keypair.error());
  auto address = parse_address_word(args[0], kLotteryAddressRefusal);
  if (!address) return fail(address.error());
  return open_lottery_session(ctx, *keypair, *address);
}

}  // namespace

CommandResult lottery_create(const Context& ctx, Args args) {
  if (args.size() < 3) {
    stderr_write(
        "Usage: vmr lottery create <pool> <ticket_price_lamports> <duration_secs>\n"
        "Example: vmr lottery create <pool> 1000000000 3600\n");
    return fail(Error::MissingArgument);
  }
  auto keypair = scan_keypair_words(args, 3, "vmr lottery create");
  if (!keypair) return fail(keypair.error());
  auto pool = parse_address_word(args[0], kPoolWordPlain);
  if (!pool) return fail(pool.error());
  // The price is in the smallest unit, not in whole tokens: the 1000000000 of the usage example is
  // 1 with nine decimals.
  auto price = parse_decimal<uint64_t>(args[1]);
  if (!price) {
    eprint("Invalid ticket price: {}\n", shown_word(args[1]));
    return fail(Error::InvalidArgument);
  }
  auto duration = parse_decimal<int64_t>(args[2]);
  if (!duration) {
    eprint("Invalid duration: {}\n", shown_word(args[2]));
    return fail(Error::InvalidArgument);
  }

  // All words have been parsed by now, so a mistyped one is refused without loading a keypair or
  // asking the node.
  auto session = open_lottery_send_session(ctx, *keypair);
  if (!session) return fail(session.error());
  auto pool_account = read_lottery_pool(
      *session, *pool,
      "Error: could not read the pool, so its authority and LP mint are unknown.\n");
  if (!pool_account) return fail(pool_account.error());
  // Refused before any keypair is generated or rent is read. The pool's authority is printed so
  // that the user can see which key is needed.
  if (pool_account->authority != session->signer.public_key) {
    eprint(
        "Error: only the pool authority can create a lottery for it.\n"
        "  Pool authority: {}\n",
        to_base58(pool_account->authority));
    return fail(Error::NotAuthority);
  }

  // The lottery and its vault live at fresh random addresses, not derived ones. Their keypairs
  // exist only during this call, and both must sign below.
  auto lottery = generate_keypair(ctx.seams());
  if (!lottery) return fail(lottery.error());
  auto vault = generate_keypair(ctx.seams());
  if (!vault) return fail(vault.error());
  // The two accounts differ in size, so each needs its own rent-exempt minimum.
  auto lottery_rent_lamports = lottery_rent(*session, kLotteryAccountSpace);
  if (!lottery_rent_lamports) return fail(lottery_rent_lamports.error());
  auto vault_rent_lamports = lottery_rent(*session, kLotteryVaultSpace);
  if (!vault_rent_lamports) return fail(vault_rent_lamports.error());

  // An end time past the range of i64 would wrap into the past.
  int64_t end_time = 0;
  // The duration is relative and the program is given an absolute time: at clock 1'700'000'000 a
  // duration of 3600 ends at 1'700'003'600.
  if (__builtin_add_overflow(ctx.now_unix_seconds(), *duration, &end_time)) {
    eprint("Invalid duration: {}\n", shown_word(args[2]));
    return fail(Error::InvalidArgument);
  }

  // Kept in a variable because the preview and the callback at the end both print it. As the
  // preview comes before the send, the address is on screen even if confirmation times out.
  const std::string lottery_text = to_base58(lottery->pubkey);
  stderr_write("\nCreating lottery...\n");
  print_field("  Lottery:", kLotteryCreateWidth, lottery_text);
  print_field("  Vault:", kLotteryCreateWidth, to_base58(vault->pubkey));
  print_field("  Ticket Price:", kLotteryCreateWidth,
              fmt::format("{} lamports ({} SOL)", *price, lottery_decimal_form(*price)));
  print_field("  Duration:", kLotteryCreateWidth, fmt::format("{} seconds", *duration));

  const Pubkey& payer = session->signer.public_key;
  const Pubkey& program = session->program_id();
  // The order matters: the lottery account is created for the program, the vault for the token
  // program, then the vault is initialized for the pool's LP mint, and last the program sets up
  // the lottery with both in place. They travel in one transaction, so a failure in any of them
  // leaves none of the accounts behind.
  std::array<Instruction, 4> ixs;
  build_system_create_account_ix(ixs[0], payer, lottery->pubkey, *lottery_rent_lamports,
                                 kLotteryAccountSpace, program);
  build_system_create_account_ix(ixs[1], payer, vault->pubkey, *vault_rent_lamports,
                                 kLotteryVaultSpace, kTokenProgramId);
  build_token_initialize_account3_ix(ixs[2], vault->pubkey, pool_account->lp_mint, *pool);
  build_lottery_create_ix(ixs[3], program, lottery->pubkey, *pool, vault->pubkey, payer, *price,
                          end_time);
  // The system program requires the signature of each account it creates, so both new keys sign
  // along with the payer.
  const std::array<Signer, 2> fresh = {*lottery, *vault};
  // Capturing by reference works because the callback runs inside this call, while `lottery_text`
  // is still alive.
  return send_lottery_transaction(*session, ixs, fresh,
                                  [&] { eprint("\nLottery address: {}\n", lottery_text); });
}

CommandResult lottery_enter(const Context& ctx, Args args) {
  if (args.size() < 2) {
    stderr_write("Usage: vmr lottery enter <lottery> <ticket_count>\n");
    return fail(Error::MissingArgument);
  }
  auto keypair = scan_keypair_words(args, 2, "vmr lottery enter");
  if (!keypair) return fail(keypair.error());
  auto address = parse_address_word(args[0], kLotteryAddressRefusal);
  if (!address) return fail(address.error());
  auto count = parse_decimal<uint64_t>(args[1]);
  if (!count) {
    eprint("Invalid ticket count: {}\n", shown_word(args[1]));
    return fail(Error::InvalidArgument);
  }
  // Zero parses as a valid number, so it needs its own refusal.
  if (*count == 0) {
    stderr_write("Ticket count must be greater than 0.\n");
    return fail(Error::InvalidArgument);
  }

  auto opened = open_lottery_session(ctx, *keypair, *address);
  if (!opened) return fail(opened.error());
  // These references point into `opened`, which must stay alive until the send has returned.
  const SendSession& session = opened->session;
  const LotteryAccount& lottery = opened->lottery;
  // Entering could not be done: refused.
  if (lottery.drawn) {
    print_lottery_already_drawn();
    return fail(Error::InvalidArgument);
  }
  // An end time of zero or below sets no limit.
  if (lottery.end_time > 0 && ctx.now_unix_seconds() > lottery.end_time) {
    stderr_write("Lottery has ended.\n");
    return fail(Error::InvalidArgument);
  }
  // The cost is shown before signing; a product past u64 would show a wrapped, far smaller one.
  uint64_t cost = 0;
  // 5 tickets at 1'000'000'000 cost 5'000'000'000. 20'000'000'000 tickets at that price would come
  // to 2 * 10^19, above the largest u64 of about 1.8 * 10^19, and are refused.
  if (__builtin_mul_overflow(*count, lottery.ticket_price, &cost)) {
    eprint("Error: {} tickets at {} each cost more than the largest LP amount.\n", *count,
           lottery.ticket_price);
    return fail(Error::InvalidArgument);
  }

  // Every run makes a new entry account, so a signer who enters twice holds two entries. This is
  // why claim has to search for the right one.
  auto entry = generate_keypair(ctx.seams());
  if (!entry) return fail(entry.error());
  auto rent = lottery_rent(session, kLotteryEntrySpace);
  if (!rent) return fail(rent.error());
  auto user_lp = signer_lp_account(session, lottery);
  if (!user_lp) return fail(user_lp.error());

  eprint("\nEntering lottery with {} ticket(s)...\n", *count);
  print_field("  Total LP Cost:", 17, fmt::format("{} ({})", cost, lottery_decimal_form(cost)));

  const Pubkey& payer = session.signer.public_key;
  const Pubkey& program = session.program_id();
  std::array<Instruction, 2> ixs;
  build_system_create_account_ix(ixs[0], payer, entry->pubkey, *rent, kLotteryEntrySpace, program);
  // Uses the entry account that ixs[0] creates, so it must come second. It carries the ticket
  // count; the cost worked out above is for display and is not sent.
  build_lottery_enter_ix(ixs[1], program, *address, entry->pubkey, payer, *user_lp, lottery.vault,
                         *count);
  const std::array<Signer, 1> fresh = {*entry};
  const std::string entry_text = to_base58(entry->pubkey);
  return send_lottery_transaction(session, ixs, fresh,
                                  [&] { eprint("Entry address: {}\n", entry_text); });
}

CommandResult lottery_draw(const Context& ctx, Args args) {
  auto opened =
      open_named_lottery(ctx, args, "vmr lottery draw", "Usage: vmr lottery draw <lottery>\n");
  if (!opened) return fail(opened.error());
  const Pubkey& address = opened->address;
  const SendSession& session = opened->session;
  const LotteryAccount& lottery = opened->lottery;
  // Tested before the drawn state, so a signer who is not the authority gets NotAuthority even
  // when the draw has been made.
  if (lottery.authority != session.signer.public_key) {
    eprint(
        "Error: You are not the lottery authority.\n"
        "  Authority: {}\n",
        to_base58(lottery.authority));
    return fail(Error::NotAuthority);
  }
  // The draw asked for has been made: nothing is left to do.
  if (lottery.drawn) {
    print_lottery_already_drawn();
    return {};
  }
  // With no tickets there is no number to draw.
  if (lottery.total_tickets == 0) {
    stderr_write("No tickets sold. Cannot draw lottery.\n");
    return fail(Error::InvalidArgument);
  }
  stderr_write("\nDrawing lottery winner...\n");
  // Each width is the label's length plus one, 16 + 1 here and 13 + 1 below, so a single space
  // separates label and value.
  print_field("  Total Tickets:", 17, lottery.total_tickets);
  print_field("  Prize Pool:", 14, lottery.prize_pool);

  std::array<Instruction, 1> ixs;
  build_lottery_draw_ix(ixs[0], session.program_id(), address, session.signer.public_key,
                        lottery_draw_seed(ctx.now_unix_seconds()));
  // The draw creates no account, so there are no co-signers and the session's signer signs alone.
  // The callback repeats the lottery word as the user typed it.
  return send_lottery_transaction(
      session, ixs, {}, [&] { eprint("Use 'vmr lottery show {}' to see the winner.\n", args[0]); });
}

CommandResult lottery_claim(const Context& ctx, Args args) {
  auto opened =
      open_named_lottery(ctx, args, "vmr lottery claim", "Usage: vmr lottery claim <lottery>\n");
  if (!opened) return fail(opened.error());
  const Pubkey& address = opened->address;
  const SendSession& session = opened->session;
  const LotteryAccount& lottery = opened->lottery;
  // The winning ticket read below has a meaning only after the draw, so this test must stay ahead
  // of it.
  if (!lottery.drawn) {
    stderr_write("Lottery has not been drawn yet.\n");
    return fail(Error::InvalidArgument);
  }
  // A prize already claimed counts as success, since nothing is left to do, while a lottery not
  // yet drawn is an error.
  if (lottery.claimed) {
    stderr_write("Prize has already been claimed.\n");
    return {};
  }
  const uint64_t winning = lottery.winning_ticket;
  eprint("Winning ticket: {} (the program verifies your entry covers it)\n", winning);

  // The node returns accounts that match all three filters: the size of an entry, this signer as
  // owner, and this lottery. Without the last one, an entry of another lottery with the same
  // ticket number could be picked.
  const AccountFilter filters[] = {
      AccountFilter::data_size(kLotteryEntrySize),
      AccountFilter::memcmp(kLotteryEntryOwnerOffset, session.signer.public_key.bytes),
      AccountFilter::memcmp(kLotteryEntryLotteryOffset, address.bytes),
  };
  auto entries = rpc_get_program_accounts(session.client, session.program_id(), filters);
  if (!entries) {
    eprint("Error: could not look up your entries: error.{}\n", error_name(entries.error()));
    return fail(Error::RpcError);
  }
  // Gives the index of the first entry whose range holds the ticket: with tickets 10 to 14 in an
  // entry, a winning 14 is found and a 15 is not.
  auto found = find_covering_entry(*entries, winning);
  // Holding no winning entry is an answer and not a failure, so the command succeeds without
  // sending. The ending follows the count: "1 entry", but "0 entries" and "2 entries".
  if (!found) {
    eprint("None of your {} entr{} covers the winning ticket ({}). Nothing to claim.\n",
           entries->size(), entries->size() == 1 ? "y" : "ies", winning);
    return {};
  }
  // The index refers to the list as the node returned it, so `entries` must not be reordered or
  // filtered between the search and this line.
  const Pubkey entry = (*entries)[*found].pubkey;

  // Left until a covering entry is known, so a signer with nothing to claim causes no pool read.
  auto user_lp = signer_lp_account(session, lottery);
  if (!user_lp) return fail(user_lp.error());
  stderr_write("\nClaiming lottery prize...\n");
  print_field("  Prize:", 9,
              fmt::format("{} LP tokens ({})", lottery.prize_pool,
                          lottery_decimal_form(lottery.prize_pool)));

  std::array<Instruction, 1> ixs;
  // Names the one entry found above, along with the vault and the pool as recorded in the lottery
  // account, so the user never types them.
  build_lottery_claim_ix(ixs[0], session.program_id(), address, entry, session.signer.public_key,
                         *user_lp, lottery.vault, lottery.pool);
  return send_lottery_transaction(
      session, ixs, {}, [] { stderr_write("Congratulations! You've claimed your prize.\n"); });
}

}  // namespace vmr
