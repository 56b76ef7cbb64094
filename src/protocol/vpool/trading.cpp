/*
 * Builds and sends the transactions that create, trade, graduate, flush and expand virtual pools
 * and claim their vested tokens. Handlers check their words first, then open a session, derive the
 * global account's address under its program, print a preview, fill an instruction and hand it to
 * send_and_report. Buy and sell share vpool_trade and differ only in a TradeWording; graduate,
 * claim and flush share read_slot_words. Graduate and claim also read the global account, because
 * addresses they pass depend on the slot's pool_id, while create reads it to decide whether a slot
 * must be added first.
 */
#include "protocol/vpool/trading.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/sanitize.hpp"
#include "core/send_session.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "pool/args.hpp"
#include "pool/printers.hpp"
#include "protocol/vpool/addresses.hpp"
#include "protocol/vpool/curve.hpp"
#include "protocol/vpool/global.hpp"
#include "protocol/vpool/instructions.hpp"

namespace vmr {
namespace {

// Used for create, with or without the expand instruction in front, and for a separate expand. A
// change must leave room for the pair.
constexpr uint32_t kCreateUnits = 200'000;
constexpr uint32_t kTradeUnits = 200'000;
constexpr uint32_t kGraduateUnits = 400'000;
// Shared by claim and flush, so raising it for one raises it for the other.
constexpr uint32_t kClaimUnits = 150'000;
constexpr uint32_t kClaimCreatorUnits = 200'000;

// Buys below this many lamports may buy less than one token quantum.
constexpr uint64_t kSmallBuyLamports = 10'000'000;

// Next-steps actions after a buy and after a sell.
constexpr uint8_t kAfterBuySteps = 28;
constexpr uint8_t kAfterSellSteps = 29;

// The three wordings differ in what is printed when the signer cannot be loaded: buy and create
// use the hint, expand its own load message, and the remaining handlers here the defaults.
constexpr SignerWording kShortWording{};
constexpr SignerWording kHintWording{.no_keypair = kNoKeypairHintLine};
constexpr SignerWording kExpandWording{.load_failed = "Error: Failed to load keypair\n"};

// Checked as a uint32_t, the same type vpool_trade reads it back as through number_as.
constexpr OptionSpec kPoolIdOption{
    "--pool-id", OptionKind::StrictNumber, {}, reads_as_number<uint32_t>};
constexpr OptionSpec kMinOutOption{"--min-out", OptionKind::StrictNumber};

// A slot word: a decimal u32, else "Error: Invalid slot index '<text>'\n" and InvalidArgument.
Result<uint32_t> parse_slot_word(std::string_view text) {
  // Signs, letters and values above 4294967295 do not fit a decimal u32 and end here, before a
  // session is opened. Whether the slot exists is not known at this point.
  auto slot = parse_decimal<uint32_t>(text);
  if (!slot) {
    eprint("Error: Invalid slot index '{}'\n", shown_word(text));
    return fail(Error::InvalidArgument);
  }
  return *slot;
}

// A session opened for `flags`, and the global account's address under its program.
struct VpoolSession {
  SendSession session;
  ProgramAddress global;
};

// Prints nothing of its own: failures come back as errors from the two calls, and callers only
// pass them on.
Result<VpoolSession> open_vpool_session(const Context& ctx, const SendFlags& flags,
                                        const SignerWording& wording) {
  auto session = open_send_session(ctx, flags, wording);
  if (!session) return fail(session.error());
  // Needs the opened session, since the program id it derives under comes from there. It must also
  // run before the session is moved into the result below.
  auto global = derive_global_vpool_or_report(session->program_id());
  if (!global) return fail(global.error());
  return VpoolSession{std::move(*session), *global};
}

// The words of a subcommand that takes one slot and the options in `specs`: the slot (else
// `usage` and MissingArgument), the scanned options after it.
struct SlotWords {
  uint32_t slot = 0;
  std::string_view slot_text;
  ScannedOptions options;
};

// The slot is parsed before the options are scanned, so `vmr vpool claim x --bogus` complains
// about the slot and not about the option.
Result<SlotWords> read_slot_words(Args words, const SendingCommand& command, std::string_view usage,
                                  std::span<const OptionSpec> specs) {
  if (words.empty()) {
    eprint("Error: Slot index required\n{}", usage);
    return fail(Error::MissingArgument);
  }
  auto slot = parse_slot_word(words[0]);
  if (!slot) return fail(slot.error());
  // Scanning starts at word 1 because word 0 is the slot.
  auto scanned = scan_send_options(words, 1, specs, command);
  if (!scanned) return fail(scanned.error());
  return SlotWords{*slot, words[0], std::move(*scanned)};
}

// buy and sell: the same words, previews and instruction apart from their side.
struct TradeWording {
  VpoolSide side;
  std::string_view command;      // as refusals name it
  std::string_view missing;      // the two lines when a word is missing
  // Ends with the opening quote, as in "Error: Invalid SOL amount '"; vpool_trade adds the closing
  // one.
  std::string_view bad_amount;   // followed by the text, "'" and a newline
  std::string_view amount_name;  // for the zero check
  // Points at one of the wordings above, which live as long as the program.
  const SignerWording* signer;
  uint8_t next_action;
};

// Runs the whole trade for either side. All checks of the words, including the guard, come before
// open_vpool_session, so a mistyped command fails without loading a key or reaching the node. The
// current state of the slot is not read; the guard is how a caller ties the trade to one pool.
CommandResult vpool_trade(const Context& ctx, Args words, const TradeWording& w) {
  if (words.size() < 2) {
    stderr_write(w.missing);
    return fail(Error::MissingArgument);
  }
  auto slot = parse_slot_word(words[0]);
  if (!slot) return fail(slot.error());
  // The number is a whole u64 in base units, lamports for a buy: `0.1` is refused, and 0.1 SOL is
  // written 100000000.
  auto amount = parse_decimal<uint64_t>(words[1]);
  if (!amount) {
    eprint("{}{}'\n", w.bad_amount, shown_word(words[1]));
    return fail(Error::InvalidArgument);
  }
  // Zero parses as a valid number, so it needs this separate refusal.
  if (auto nonzero = print_error_cannot_be_zero(*amount, w.amount_name); !nonzero) {
    return fail(nonzero.error());
  }
  static constexpr OptionSpec kOptions[] = {kKeypairOrKOption, kPriorityFeeOption, kPoolIdOption,
                                            kMinOutOption, kDryRunOption};
  auto scanned = scan_send_options(words, 2, kOptions, {w.command});
  if (!scanned) return fail(scanned.error());

  // A minimum output travels only in the guarded form, which also names the pool the slot must
  // still hold: without a readable pool id the protection asked for would silently be dropped.
  std::optional<VpoolTradeGuard> guard;
  const std::optional<uint32_t> pool_id = scanned->number_as<uint32_t>(kPoolIdOption.name);
  // With `--pool-id 7 --min-out 500` the guard becomes {7, 500}. With `--min-out 500` alone the
  // command stops here and nothing is sent.
  if (auto min_out = scanned->number(kMinOutOption.name)) {
    if (!pool_id) {
      stderr_write("Error: --min-out needs --pool-id <id>, the pool the slot must still hold\n");
      return fail(Error::InvalidArgument);
    }
    guard = VpoolTradeGuard{*pool_id, *min_out};
  }

  const SendFlags flags = send_flags(*scanned);
  auto opened = open_vpool_session(ctx, flags, *w.signer);
  if (!opened) return fail(opened.error());

  if (w.side == VpoolSide::Buy) {
    eprint("\n=== BUY VIRTUAL TOKENS PREVIEW ===\nSlot:       {}\nSOL Amount: {} ({:.4f} SOL)\n",
           *slot, *amount, lamports_in_sol(*amount));
    // Only a warning; the buy goes on. The limit is 0.01 SOL: 9999999 lamports warn, 10000000 do
    // not.
    if (*amount < kSmallBuyLamports) {
      stderr_write(
          "WARNING:    Small buy — may fail if tokens round to 0 units\n"
          "            (minimum ~100K raw tokens per buy, quantum=100000)\n");
    }
    print_preview_end(flags.dry_run, 12);
  } else {
    eprint("\n=== SELL VIRTUAL TOKENS PREVIEW ===\nSlot:         {}\nToken Amount: {} tokens\n",
           *slot, *amount);
    print_preview_end(flags.dry_run, 14);
  }

  Instruction ix;
  // An empty guard asks for the plain form of the instruction, a filled one for the guarded form.
  build_vpool_trade_ix(ix, opened->session.program_id(), w.side, opened->global.address,
                       opened->session.signer.public_key, *slot, *amount, guard);
  // The slot goes into the next-steps text as the user typed it.
  return send_and_report(opened->session, std::span(&ix, 1), kTradeUnits,
                         next_steps_with(w.next_action, kSlotVpool, words[0]));
}

}  // namespace

// Takes name and symbol as the first two words, whatever they contain, and the options after them.
// It sends one or two instructions, depending on whether the global account still has a free slot.
CommandResult vpool_create(const Context& ctx, Args words) {
  if (words.size() < 2) {
    stderr_write(
        "Error: Name and symbol required\nUsage: vmr vpool create <name> <symbol> [options]\n");
    return fail(Error::MissingArgument);
  }
  // The numeric options are scanned as plain values and parsed in the loop below, which lets each
  // one have its own refusal line.
  static constexpr OptionSpec kOptions[] = {{"--creator-pct", OptionKind::Value},
                                            {"--base-price", OptionKind::Value},
                                            {"--slope", OptionKind::Value},
                                            {"--supply", OptionKind::Value},
                                            {"--target", OptionKind::Value},
                                            kKeypairOrKOption,
                                            kDryRunOption};
  auto scanned = scan_send_options(words, 2, kOptions, {"vmr vpool create"});
  if (!scanned) return fail(scanned.error());

  // Fields without an option on the command line keep the defaults of VpoolCreateParams.
  VpoolCreateParams p{.name = words[0], .symbol = words[1]};
  auto refuse = [](std::string_view line) -> CommandResult {
    stderr_write(line);
    return fail(Error::InvalidArgument);
  };
  // Values are taken in the order they stand, the last of a repeated option winning.
  for (const ScannedWord& w : scanned->in_line_order()) {
    if (w.option == "--creator-pct") {
      // Only the uint8_t range is checked in this loop: 256 is refused here, while 6 passes
      // although the usage text gives 0-5 and leaves the refusal to the program.
      auto v = parse_decimal<uint8_t>(w.word);
      if (!v) return refuse("Error: Invalid creator pct\n");
      p.creator_pct = *v;
    } else if (w.option == "--base-price") {
      auto v = parse_decimal<uint64_t>(w.word);
      if (!v) return refuse("Error: Invalid base price\n");
      p.base_price = *v;
    } else if (w.option == "--slope") {
      auto v = parse_decimal<uint64_t>(w.word);
      if (!v) return refuse("Error: Invalid slope\n");
      p.slope = *v;
    } else if (w.option == "--supply") {
      auto v = parse_decimal<uint64_t>(w.word);
      if (!v) return refuse("Error: Invalid supply\n");
      p.total_supply = *v;
    } else if (w.option == "--target") {
      // The value is not even parsed, so `--target abc` gets the same note and the command carries
      // on.
      stderr_write(
          "Note: --target is ignored. Graduation target is computed dynamically (20-100 SOL).\n");
    }
  }

  const SendFlags flags = send_flags(*scanned);
  auto opened = open_vpool_session(ctx, flags, kHintWording);
  if (!opened) return fail(opened.error());
  // A reference into `opened`, which therefore has to stay alive until the send at the end.
  const SendSession& session = opened->session;

  // Shows the base price in lamports and in SOL with nine decimals, enough for a single lamport:
  // 1000 is printed as 0.000001000.
  eprint(
      "\n=== CREATE VIRTUAL POOL PREVIEW ===\n"
      "Name:          {}\n"
      "Symbol:        {}\n"
      "Base Price:    {} ({:.9f} SOL)\n"
      "Slope:         {}\n"
      "Total Supply:  {} tokens\n"
      "Grad Target:   dynamic (20-100 SOL by buy/sell ratio)\n",
      p.name, p.symbol, p.base_price, lamports_in_sol(p.base_price), p.slope, p.total_supply);
  print_preview_end(flags.dry_run, 15);

  // An unreadable global account only means that no slot is added first.
  bool expand = false;
  auto account = rpc_get_program_account(session.client, opened->global.address,
                                         session.program_id(), "confirmed");
  // Expands only when the account was read, exists and has no free slot. A missing account also
  // leaves `expand` false, and create is then sent alone.
  if (account && account->has_value()) expand = !vpool_has_free_slot((*account)->data);

  std::array<Instruction, 2> ixs;
  size_t count = 0;
  if (expand) {
    // The 0.07 is a fixed figure for display, not computed from the current rent.
    eprint("No free slot: adding vpexpand first (+{:.2f} SOL slot rent).\n\n", 0.07);
    // Has to come before create in the array: instructions of a transaction run in order, and
    // create needs the new slot to be there.
    build_vpool_expand_ix(ixs[count++], session.program_id(), opened->global.address,
                          session.signer.public_key);
  }
  build_vpool_create_ix(ixs[count++], session.program_id(), opened->global.address,
                        session.signer.public_key, p);
  // Passes only the filled part of the array. Without the expand step count is 1, and the second,
  // empty instruction must not be sent.
  return send_and_report(session, std::span(ixs.data(), count), kCreateUnits);
}

// Takes no slot, so options are scanned from word 0. It adds a slot without looking whether one is
// free, unlike create, which expands only when needed.
CommandResult vpool_expand(const Context& ctx, Args words) {
  static constexpr OptionSpec kOptions[] = {kKeypairOrKOption};
  auto scanned = scan_send_options(words, 0, kOptions, {"vmr vpool expand"});
  if (!scanned) return fail(scanned.error());
  // Expand is always sent: it has no dry run.
  auto opened = open_vpool_session(ctx, send_flags(*scanned), kExpandWording);
  if (!opened) return fail(opened.error());
  eprint("\n=== EXPAND GLOBAL VPOOL PDA (+10KB) ===\nGlobal PDA: {}\n\n",
         to_base58(opened->global.address));
  Instruction ix;
  build_vpool_expand_ix(ix, opened->session.program_id(), opened->global.address,
                        opened->session.signer.public_key);
  return send_and_report(opened->session, std::span(&ix, 1), kCreateUnits);
}

// Amounts are lamports.
CommandResult vpool_buy(const Context& ctx, Args words) {
  // The initialisers go by position and must follow the field order of TradeWording. Four
  // neighbouring fields are all string views, so swapping two of them would still compile.
  static const TradeWording kBuy{
      VpoolSide::Buy,
      "vmr vpool buy",
      "Error: Slot index and SOL amount required\nUsage: vmr vpool buy <slot> <sol_amount>\n",
      "Error: Invalid SOL amount '",
      "SOL amount",
      &kHintWording,
      kAfterBuySteps};
  return vpool_trade(ctx, words, kBuy);
}

// Amounts are token units; the SOL conversion and the small-amount warning of vpool_trade do not
// apply on this side.
CommandResult vpool_sell(const Context& ctx, Args words) {
  static const TradeWording kSell{
      VpoolSide::Sell,
      "vmr vpool sell",
      "Error: Slot index and token amount required\nUsage: vmr vpool sell <slot> <token_amount>\n",
      "Error: Invalid token amount '",
      "token amount",
      &kShortWording,
      kAfterSellSteps};
  return vpool_trade(ctx, words, kSell);
}

// Reads the slot before sending, to refuse a bad index or a graduated pool early and to learn the
// pool_id that the mint and treasury addresses are derived from.
CommandResult vpool_graduate(const Context& ctx, Args words) {
  static constexpr OptionSpec kOptions[] = {kKeypairOrKOption, kPriorityFeeOption, kDryRunOption};
  auto read = read_slot_words(words, {"vmr vpool graduate"}, "Usage: vmr vpool graduate <slot>\n",
                              kOptions);
  if (!read) return fail(read.error());
  const SendFlags flags = send_flags(read->options);
  auto opened = open_vpool_session(ctx, flags, kShortWording);
  if (!opened) return fail(opened.error());
  const SendSession& session = opened->session;

  // The last argument differs from the same call in vpool_claim: RpcError here, InvalidArgument
  // there.
  auto account = fetch_vpool_global(session.client, opened->global.address, session.program_id(),
                                    Error::RpcError);
  if (!account) return fail(account.error());
  // A missing account gives InvalidArgument here, whereas vpool_claim returns AccountNotFound for
  // it.
  if (!account->has_value()) {
    stderr_write("Error: Global virtual pool PDA not initialized.\n");
    return fail(Error::InvalidArgument);
  }
  // A view into the fetched account, so `account` must outlive it.
  const std::span<const uint8_t> data = (*account)->data;
  auto header = parse_vpool_global_account(data);
  if (!header) {
    stderr_write("Error: Invalid global header\n");
    return fail(Error::InvalidArgument);
  }
  const uint32_t slot_index = read->slot;
  // Slots count from 0: with total_slots 3 the valid indexes are 0 to 2, and 3 is refused.
  // Checking before the decode gives this case its own message.
  if (slot_index >= header->total_slots) {
    print_slot_out_of_range(slot_index, header->total_slots);
    return fail(Error::InvalidArgument);
  }
  auto slot = vpool_slot_at(data, slot_index);
  if (!slot) {
    stderr_write("Error: Invalid VPool slot data\n");
    return fail(Error::InvalidArgument);
  }
  // Graduated is the only status refused here; any other goes on to the program.
  if (slot->status == static_cast<uint8_t>(VpoolStatus::Graduated)) {
    eprint("Error: Pool at slot {} has already graduated.\n", slot_index);
    return fail(Error::InvalidArgument);
  }
  const VpoolCurveFigures f = vpool_curve_figures(*slot);
  // Below the target the program decides; the command says so and sends.
  if (f.progress_pct < 100.0) {
    // The test uses the unrounded figure, so 99.96 still warns although it is printed as 100.0%.
    eprint(
        "Warning: Pool has only reached {:.1f}% of graduation target.\n"
        "         Graduation requires 100% target.\n",
        f.progress_pct);
  }
  // Name and symbol come from account data written by whoever created the pool, so they go through
  // sanitize_outside_line before reaching the terminal.
  eprint(
      "\n=== GRADUATE VIRTUAL POOL PREVIEW ===\n"
      "Slot:          {}\n"
      "Name:          {}\n"
      "Symbol:        {}\n"
      "SOL Raised:    {:.4f} SOL\n"
      "Target:        {:.4f} SOL\n"
      "Progress:      {:.1f}%\n",
      slot_index, sanitize_outside_line(get_vpool_slot_name(*slot)),
      sanitize_outside_line(get_vpool_slot_symbol(*slot)), lamports_in_sol(slot->sol_raised),
      lamports_in_sol(f.graduation_target), f.progress_pct);
  print_preview_end(flags.dry_run, 15);

  // Derived from the pool_id stored in the slot, not from the slot index; the two numbers are not
  // interchangeable.
  auto mint = derive_vpool_mint_pda(session.program_id(), slot->pool_id);
  if (!mint) {
    stderr_write("Error: Failed to derive mint PDA\n");
    return fail(Error::InvalidArgument);
  }
  auto treasury = derive_vpool_treasury_pda(session.program_id(), slot->pool_id);
  if (!treasury) {
    stderr_write("Error: Failed to derive treasury PDA\n");
    return fail(Error::InvalidArgument);
  }
  Instruction ix;
  // The accounts are a positional list: global, signer, mint with its bump, treasury. The keys
  // share one type, so a wrong order would compile.
  build_vpool_graduate_ix(ix, session.program_id(),
                          {opened->global.address, session.signer.public_key, mint->address,
                           mint->bump, treasury->address},
                          slot_index);
  return send_and_report(session, std::span(&ix, 1), kGraduateUnits);
}

// Reads the slot for its pool_id and real_mint, derives the four further addresses the claim
// needs, and stops at the first that cannot be derived.
CommandResult vpool_claim(const Context& ctx, Args words) {
  static constexpr OptionSpec kOptions[] = {kKeypairOrKOption, kDryRunOption};
  auto read =
      read_slot_words(words, {"vmr vpool claim"}, "Usage: vmr vpool claim <slot>\n", kOptions);
  if (!read) return fail(read.error());
  const SendFlags flags = send_flags(read->options);
  auto opened = open_vpool_session(ctx, flags, kShortWording);
  if (!opened) return fail(opened.error());
  const SendSession& session = opened->session;
  const Pubkey& user = session.signer.public_key;

  auto account = fetch_vpool_global(session.client, opened->global.address, session.program_id(),
                                    Error::InvalidArgument);
  if (!account) return fail(account.error());
  if (!account->has_value()) {
    stderr_write("Global vpool PDA not initialized.\n");
    return fail(Error::AccountNotFound);
  }
  // There is no separate range check as in vpool_graduate: whatever vpool_slot_at refuses ends in
  // this one message.
  auto slot = vpool_slot_at((*account)->data, read->slot);
  if (!slot) {
    eprint("Error parsing slot {}\n", read->slot);
    return fail(Error::InvalidArgument);
  }
  // Depends on both the pool and the signer, so a different --keypair leads to a different claim
  // account.
  auto claim = derive_vpool_holder_claim_pda(session.program_id(), slot->pool_id, user);
  if (!claim) {
    stderr_write("Error deriving claim PDA\n");
    return fail(Error::InvalidArgument);
  }
  // The address derived from the pool_id serves as the authority here; the mint passed to the
  // instruction is the slot's real_mint.
  auto authority = derive_vpool_mint_pda(session.program_id(), slot->pool_id);
  if (!authority) {
    stderr_write("Error deriving mint authority\n");
    return fail(Error::InvalidArgument);
  }
  // The signer's associated token account for real_mint, derived under the token program in
  // kTokenProgramId.
  auto user_token = derive_ata(user, slot->real_mint, kTokenProgramId);
  if (!user_token) {
    stderr_write("Error deriving user ATA\n");
    return fail(Error::InvalidArgument);
  }
  eprint("\n=== CLAIM VESTED TOKENS ===\nSlot: {}   pool_id: {}\nclaim PDA: {}\n", read->slot,
         slot->pool_id, to_base58(claim->address));
  print_preview_end(flags.dry_run, 12);

  // Comes after the preview, so a failure here is printed below it.
  auto treasury = derive_vpool_treasury_pda(session.program_id(), slot->pool_id);
  if (!treasury) {
    stderr_write("Error: Failed to derive treasury PDA\n");
    return fail(Error::InvalidArgument);
  }
  Instruction ix;
  build_vpool_claim_ix(ix, session.program_id(),
                       {opened->global.address, claim->address, slot->real_mint, *user_token, user,
                        authority->address, treasury->address},
                       read->slot);
  return send_and_report(session, std::span(&ix, 1), kClaimUnits);
}

// Sends the slot number without reading the account: whether the pool is stale is for the program
// to judge, and the reward line in the preview is fixed text.
CommandResult vpool_flush(const Context& ctx, Args words) {
  static constexpr OptionSpec kOptions[] = {kKeypairOrKOption, kDryRunOption};
  auto read =
      read_slot_words(words, {"vmr vpool flush"}, "Usage: vmr vpool flush <slot>\n", kOptions);
  if (!read) return fail(read.error());
  const SendFlags flags = send_flags(read->options);
  auto opened = open_vpool_session(ctx, flags, kShortWording);
  if (!opened) return fail(opened.error());
  eprint(
      "\n=== FLUSH STALE POOL PREVIEW ===\nSlot:       {}\nReward:     0.1% of pool SOL balance\n",
      read->slot);
  print_preview_end(flags.dry_run, 12);
  Instruction ix;
  build_vpool_flush_ix(ix, opened->session.program_id(), opened->global.address,
                       opened->session.signer.public_key, read->slot);
  return send_and_report(opened->session, std::span(&ix, 1), kClaimUnits);
}

// Finds the slot among the positional words and not at words[0], so it does not use
// read_slot_words and has its own messages.
CommandResult vpool_claim_creator(const Context& ctx, Args words) {
  static constexpr OptionSpec kOptions[] = {kKeypairOrKOption, kDryRunOption};
  auto scanned = scan_send_options(words, 0, kOptions, {"vmr vpool claim-creator", 1},
                                   PositionalWords::NoDash);
  if (!scanned) return fail(scanned.error());
  // Without a slot this returns InvalidArgument, where read_slot_words returns MissingArgument.
  // Scripts that tell the two apart see the difference.
  if (scanned->positional().empty()) {
    stderr_write("Error: Slot index required\nUsage: vmr vpool claim-creator <slot_index>\n");
    return fail(Error::InvalidArgument);
  }
  const std::string_view slot_text = scanned->positional().front();
  auto slot = parse_decimal<uint32_t>(slot_text);
  if (!slot) {
    eprint("Invalid slot index: {}\n", shown_word(slot_text));
    return fail(Error::InvalidArgument);
  }
  const SendFlags flags = send_flags(*scanned);
  auto opened = open_vpool_session(ctx, flags, kShortWording);
  if (!opened) return fail(opened.error());
  const SendSession& session = opened->session;
  // Derived from the global address, the slot index and the signer, so unlike vpool_claim this
  // needs no pool_id and no read of the global account.
  auto claim = derive_vpool_creator_claim_pda(session.program_id(), opened->global.address, *slot,
                                              session.signer.public_key);
  if (!claim) {
    stderr_write("Error: Failed to derive claim PDA\n");
    return fail(Error::InvalidArgument);
  }
  eprint("\n=== CLAIM CREATOR VESTING ===\nSlot:      {}\n", *slot);
  print_preview_end(flags.dry_run, 11);
  Instruction ix;
  build_vpool_claim_creator_ix(ix, session.program_id(), opened->global.address, claim->address,
                               session.signer.public_key, *slot);
  return send_and_report(session, std::span(&ix, 1), kClaimCreatorUnits);
}

}  // namespace vmr
