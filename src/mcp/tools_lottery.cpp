/*
 * Answers six lottery tools: two that fetch accounts and format them as text, and four that build
 * one instruction and hand it to send_tool_instruction. A handler checks its own arguments first,
 * then loads the signer, then parses addresses, and only then reads the chain, so a bad argument
 * costs no request. Enter and claim go through open_entry_call, which builds on open_lottery_call;
 * draw uses the latter alone, and create derives its addresses from the pool. No state is kept
 * between calls: the endpoint supplies the client, the program id and the clock. lottery_tools
 * ties the handlers to their published names and schemas.
 */
#include "mcp/tools_lottery.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

#include "core/accounts/lottery_account.hpp"
#include "core/clock.hpp"
#include "core/discovery.hpp"
#include "core/instruction_data.hpp"
#include "core/little_endian.hpp"
#include "core/rpc_reads.hpp"
#include "core/well_known.hpp"
#include "protocol/lottery/instructions.hpp"
#include "protocol/lottery/reports.hpp"

namespace vmr::mcp {
namespace {

using M = AccountMeta;

// Used for display only: 1'500'000'000 raw units print as 1.500000. A double cannot hold every
// 64-bit amount exactly, so instructions must carry the raw integers and never a value divided by
// this.
constexpr double kLpUnitsPerToken = 1'000'000'000.0;
constexpr int64_t kSecondsPerHour = 3600;
// What enter and claim read of the account, without decoding it: pool, vault and LP mint.
constexpr size_t kRawLotteryMinBytes = 136;

// The lottery named by "lottery", as enter and claim read it: pool, vault and LP mint straight
// from the bytes. Either the three keys or the reply text.
struct RawLottery {
  // Only claim passes the pool on, as an account of its instruction. Both enter and claim need the
  // vault, and the LP mint serves to derive the user's token account.
  Pubkey pool;
  Pubkey vault;
  Pubkey lp_mint;
};
// The outer result says whether the fetch worked and the inner optional whether the account
// exists, so the error has to be ruled out before has_value() is asked. The size check then has to
// precede the reads.
std::expected<RawLottery, std::string> read_raw_lottery(const McpEndpoint& endpoint,
                                                        const Pubkey& lottery) {
  auto account =
      rpc_get_program_account(endpoint.client(), lottery, endpoint.program_id, std::nullopt);
  // InvalidAccountData is singled out because it is reported as an account the configured program
  // does not own. Other errors fall through to the general fetch failure below, so this test must
  // stay first.
  if (!account && account.error() == Error::InvalidAccountData) {
    return std::unexpected(format_not_program_account(lottery, endpoint.program_id));
  }
  if (!account) return std::unexpected(std::string("Failed to fetch lottery data."));
  if (!account->has_value()) return std::unexpected(std::string("Lottery not found."));
  const auto& data = (*account)->data;
  if (data.size() < kRawLotteryMinBytes) {
    return std::unexpected(std::string("Lottery account data too small."));
  }
  ByteReader r(data);
  // Each key takes 32 bytes: the pool covers 8 to 39, the vault 72 to 103 and the LP mint 104 to
  // 135, which is where the minimum of 136 comes from. Bytes 0 to 7 and 40 to 71 are skipped and
  // the magic is not compared, so an account that get_lottery refuses to parse can still pass
  // here.
  return RawLottery{r.pubkey(8), r.pubkey(72), r.pubkey(104)};
}

// What the transaction tools share after their own argument checks: the signer (with "dry_run")
// and the parsed lottery address, in this order, or the reply text.
struct LotteryCall {
  ToolSigner signer;
  Pubkey lottery;
};
// The signer is loaded before the address is parsed, so when both are bad the caller sees the key
// pair's text. The tests fix this order. Nothing here asks the node for the lottery.
std::expected<LotteryCall, std::string> open_lottery_call(const McpEndpoint& endpoint,
                                                          const Json* arguments,
                                                          std::string_view lottery_text) {
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return std::unexpected(signer.error());
  auto lottery = pubkey_from_base58(lottery_text);
  if (!lottery) return std::unexpected(std::string("Invalid lottery address."));
  return LotteryCall{std::move(*signer), *lottery};
}

// What enter and claim share after their own argument checks: the common opening, the raw
// lottery, and the signer's entry and LP token account (derived in this order), or the reply text.
struct EntryCall {
  LotteryCall base;
  RawLottery raw;
  Pubkey entry;
  Pubkey lp;
};
// Each step needs the one before: the entry address takes the signer's key and the lottery
// address, and the LP token account takes the mint read from the lottery. The first failing step
// supplies the reply and the later ones do not run.
std::expected<EntryCall, std::string> open_entry_call(const McpEndpoint& endpoint,
                                                      const Json* arguments,
                                                      std::string_view lottery_text) {
  auto call = open_lottery_call(endpoint, arguments, lottery_text);
  if (!call) return std::unexpected(call.error());
  auto raw = read_raw_lottery(endpoint, call->lottery);
  if (!raw) return std::unexpected(raw.error());
  // This reference points into call, so call must outlive both derivations. The return statement
  // copies *call rather than moving it, which leaves the reference valid throughout.
  const Pubkey& user = call->signer.signer.pubkey;
  auto entry = derive_tool_lottery_entry(endpoint.program_id, call->lottery, user);
  if (!entry) return std::unexpected(std::string("Failed to derive entry PDA."));
  auto lp = derive_token_ata(user, raw->lp_mint);
  if (!lp) return std::unexpected(std::string("Failed to derive user LP ATA."));
  return EntryCall{*call, *raw, entry->address, *lp};
}

}  // namespace

// The seeds are fixed text and the pool key, so under one program id a pool leads to the same
// lottery address every time. Changing the text or the seed order would point create at a
// different account.
Result<ProgramAddress> derive_tool_lottery(const Pubkey& program_id, const Pubkey& pool) {
  const PdaSeed seeds[] = {PdaSeed::text("lottery"), PdaSeed::key(pool)};
  return find_program_address(seeds, program_id);
}

// The seed is the lottery's address, not the pool's, so the lottery has to be derived first.
// Create uses this; enter and claim take the vault from the account's bytes instead.
Result<ProgramAddress> derive_tool_lottery_vault(const Pubkey& program_id, const Pubkey& lottery) {
  const PdaSeed seeds[] = {PdaSeed::text("lot_vault"), PdaSeed::key(lottery)};
  return find_program_address(seeds, program_id);
}

// With the user among the seeds, each user has one entry address per lottery, and buying again
// leads to the same entry. Enter and claim must derive it identically, or claim would name a
// different account from the one that enter wrote to.
Result<ProgramAddress> derive_tool_lottery_entry(const Pubkey& program_id, const Pubkey& lottery,
                                                 const Pubkey& user) {
  const PdaSeed seeds[] = {PdaSeed::text("lot_entry"), PdaSeed::key(lottery), PdaSeed::key(user)};
  return find_program_address(seeds, program_id);
}

// The program receives accounts by position, so the order of the array is part of the layout, as
// are the flags. The data is two 8-byte values, tag then count, which fill the 16 bytes exactly.
void tool_lottery_enter_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& lottery,
                           const Pubkey& entry, const Pubkey& user, const Pubkey& user_lp,
                           const Pubkey& vault, uint64_t ticket_count) {
  fill_instruction(
      ix, program_id,
      std::array{M::writable(lottery), M::writable(entry), M::readonly_signer(user),
                 M::writable(user_lp), M::writable(vault), M::readonly(kTokenProgramId)},
      InstructionData<16>().u64(kLotteryEnterTag).u64(ticket_count).done());
}

// The lottery is the one writable account named here; no entry, vault or token account takes part.
// The seed follows the tag as a little-endian u64.
void tool_lottery_draw_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& lottery,
                          const Pubkey& user, uint64_t seed) {
  fill_instruction(
      ix, program_id,
      std::array{M::writable(lottery), M::readonly_signer(user), M::readonly(kSlotHashesSysvarId)},
      InstructionData<16>().u64(kLotteryDrawTag).u64(seed).done());
}

// The first five accounts match enter's. The read-only pool is then placed before the token
// program, so the two lists cannot be swapped for one another. There is no argument after the tag,
// hence 8 bytes of data.
void tool_lottery_claim_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& lottery,
                           const Pubkey& entry, const Pubkey& user, const Pubkey& user_lp,
                           const Pubkey& vault, const Pubkey& pool) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(lottery), M::writable(entry), M::readonly_signer(user),
                              M::writable(user_lp), M::writable(vault), M::readonly(pool),
                              M::readonly(kTokenProgramId)},
                   InstructionData<8>().u64(kLotteryClaimTag).done());
}

// The order of the tests decides the answer. A claimed lottery is normally drawn as well, so
// claimed comes first, and both flags outrank the clock: a drawn lottery whose end time is still
// ahead reads DRAWN. At the exact end time the result is already ENDED.
std::string_view tool_lottery_status(const LotteryAccountExt& lottery, int64_t now_unix_seconds) {
  if (lottery.claimed) return "CLAIMED";
  if (lottery.drawn) return "DRAWN";
  if (!is_lottery_ended(lottery, now_unix_seconds)) return "ACTIVE";
  return "ENDED";
}

// Each way to fail has its own text: missing argument, bad Base58, foreign owner, failed request,
// absent account, unreadable bytes. As in read_raw_lottery, the owner case must be tested before
// the general error.
McpToolOutput tool_get_lottery(const McpEndpoint& endpoint, const Json* arguments) {
  auto text = get_mcp_address_arg(arguments);
  if (!text) return refusal(format_missing_parameter("address"));
  auto address = pubkey_from_base58(*text);
  if (!address) return refusal("Invalid lottery address.");
  auto account =
      rpc_get_program_account(endpoint.client(), *address, endpoint.program_id, std::nullopt);
  if (!account && account.error() == Error::InvalidAccountData) {
    return refusal(format_not_program_account(*address, endpoint.program_id));
  }
  if (!account) return refusal("Failed to fetch lottery data from RPC.");
  if (!account->has_value()) return refusal("Lottery not found: " + std::string(*text));
  auto lottery = parse_lottery_account_ext((*account)->data);
  if (!lottery) return refusal("Failed to parse lottery data (invalid discriminator?).");
  const LotteryAccountExt& l = *lottery;
  // Amounts appear both scaled and raw because six decimals can hide units: 18'000'000'001 prints
  // as 18.000000, and only the raw figure shows the last one. The address is echoed as the caller
  // wrote it, while the other keys are encoded from the account.
  return fmt::format(
      "Lottery: {}\nStatus: {}\n\nPool: {}\nAuthority: {}\nVault: {}\nLP Mint: {}\n\n"
      "Ticket Price: {:.6f} LP ({} raw)\nTotal Tickets: {}\nTotal LP Locked: {:.6f} ({} raw)\n\n"
      "End Time: {}\nIs Drawn: {}\nIs Claimed: {}\nWinner: {}\nBump: {}",
      *text, tool_lottery_status(l, endpoint.seams.now_unix_seconds()), to_base58_or(l.pool, "???"),
      to_base58_or(l.authority, "???"), to_base58_or(l.vault, "???"),
      to_base58_or(l.lp_mint, "???"), static_cast<double>(l.ticket_price) / kLpUnitsPerToken,
      l.ticket_price, l.total_tickets, static_cast<double>(l.total_lp_locked) / kLpUnitsPerToken,
      l.total_lp_locked, l.end_time, l.drawn ? "yes" : "no", l.claimed ? "yes" : "no",
      to_base58_or(l.winner, "???"), l.bump);
}

McpToolOutput tool_list_lotteries(const McpEndpoint& endpoint, const Json* arguments) {
  const int64_t limit = mcp_list_limit(arguments);
  // Size and magic together select the extended reading, so the command line's lotteries under the
  // same program are left out. Both must agree with what parse_lottery_account_ext accepts.
  const AccountFilter filters[] = {
      AccountFilter::data_size(kLotteryExtListDataSize),
      AccountFilter::memcmp(kLotteryExtListMagicOffset, text_bytes(kLotteryExtMagic)),
  };
  auto listing = rpc_list_program_account_rows<ListedAccount<LotteryAccountExt>>(
      endpoint.client(), endpoint.program_id, ProgramAccountsQuery{filters, std::nullopt},
      decode_listed(parse_lottery_account_ext), static_cast<size_t>(limit));
  if (!listing) return refusal("Failed to fetch lotteries from RPC.");
  // The heading counts the lotteries found, not the rows printed. With 55 accounts and a limit of
  // 50 it says 55 found and the numbering stops at 50.
  std::string text = fmt::format("Velmor Lotteries ({} found)\n\n", listing->listed);
  int64_t written = 0;
  for (const auto& [address, lottery] : listing->rows) {
    // The buffer backs the Base58 text of this row's address. fmt::format copies that text into
    // the row before the buffer goes out of scope.
    std::array<char, kPubkeyBase58Max> buf{};
    ++written;
    text += fmt::format(
        "{}. [{}] Tickets: {} | Price: {:.4f} LP | Locked: {:.4f} LP\n   Pool: {}\n"
        "   End Time: {}\n   Address: {}\n\n",
        written, tool_lottery_status(lottery, endpoint.seams.now_unix_seconds()),
        lottery.total_tickets, static_cast<double>(lottery.ticket_price) / kLpUnitsPerToken,
        static_cast<double>(lottery.total_lp_locked) / kLpUnitsPerToken,
        to_base58_or(lottery.pool, "???"), lottery.end_time, pubkey_to_base58(address, buf));
  }
  if (written == 0) text += "No lotteries found.";
  return text;
}

// The numeric checks come before the key pair and the pool address, in the order the tests fix.
// The price is in raw LP units and at least 1, so the later cast to uint64_t keeps its value.
McpToolOutput tool_create_lottery(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto price = get_mcp_int_arg(arguments, "ticket_price");
  if (!price) return refusal(format_missing_parameter("ticket_price"));
  if (*price < 1) return refusal("ticket_price must be positive");
  auto hours = get_mcp_int_arg(arguments, "duration_hours");
  if (!hours) return refusal(format_missing_parameter("duration_hours"));
  if (*hours < 1) return refusal("duration_hours must be positive");
  // An end time past the range of i64 would wrap into the past.
  int64_t end_time = 0;
  int64_t duration = 0;
  // Both steps are checked because either can overflow alone. INT64_MAX / 3600 hours still
  // multiplies without overflow, leaving 1807 seconds to spare, and it is adding the present time
  // that fails. If the product overflows, || stops before the addition uses it. A normal 24 hours
  // gives 86400 seconds.
  if (__builtin_mul_overflow(*hours, kSecondsPerHour, &duration) ||
      __builtin_add_overflow(endpoint.seams.now_unix_seconds(), duration, &end_time)) {
    return refusal("duration_hours is too large.");
  }
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return refusal(signer.error());
  auto pool = pubkey_from_base58(*pool_text);
  if (!pool) return refusal("Invalid pool address.");
  auto lottery = derive_tool_lottery(endpoint.program_id, *pool);
  if (!lottery) return refusal("Failed to derive lottery PDA.");
  // The vault hangs on the lottery address derived just above, so these two derivations cannot
  // change places.
  auto vault = derive_tool_lottery_vault(endpoint.program_id, lottery->address);
  if (!vault) return refusal("Failed to derive lottery vault PDA.");
  Instruction ix;
  build_lottery_create_ix(ix, endpoint.program_id, lottery->address, *pool, vault->address,
                          signer->signer.pubkey, static_cast<uint64_t>(*price), end_time);
  return send_tool_instruction(endpoint, ix, *signer);
}

// A count of zero or less is refused before the key pair is read, which also keeps the cast to
// uint64_t below from turning a negative number into a huge one.
McpToolOutput tool_enter_lottery(const McpEndpoint& endpoint, const Json* arguments) {
  auto lottery_text = get_mcp_string_arg(arguments, "lottery");
  if (!lottery_text) return refusal(format_missing_parameter("lottery"));
  auto count = get_mcp_int_arg(arguments, "ticket_count");
  if (!count) return refusal(format_missing_parameter("ticket_count"));
  if (*count <= 0) return refusal("ticket_count must be positive");
  auto call = open_entry_call(endpoint, arguments, *lottery_text);
  if (!call) return refusal(call.error());
  Instruction ix;
  tool_lottery_enter_ix(ix, endpoint.program_id, call->base.lottery, call->entry,
                        call->base.signer.signer.pubkey, call->lp, call->raw.vault,
                        static_cast<uint64_t>(*count));
  return send_tool_instruction(endpoint, ix, call->base.signer);
}

// The lottery account is not fetched, since the instruction needs only its address and the signer.
// Whether the lottery can be drawn is therefore for the program to decide, and its refusal comes
// back through send_tool_instruction.
McpToolOutput tool_draw_lottery(const McpEndpoint& endpoint, const Json* arguments) {
  auto lottery_text = get_mcp_string_arg(arguments, "lottery");
  if (!lottery_text) return refusal(format_missing_parameter("lottery"));
  auto call = open_lottery_call(endpoint, arguments, *lottery_text);
  if (!call) return refusal(call.error());
  Instruction ix;
  tool_lottery_draw_ix(ix, endpoint.program_id, call->lottery, call->signer.signer.pubkey,
                       lottery_draw_seed(endpoint.seams.now_unix_seconds()));
  return send_tool_instruction(endpoint, ix, call->signer);
}

// This is the one tool that uses raw.pool. It takes no ticket count and does not look at the drawn
// flag or the winner before sending.
McpToolOutput tool_claim_lottery(const McpEndpoint& endpoint, const Json* arguments) {
  auto lottery_text = get_mcp_string_arg(arguments, "lottery");
  if (!lottery_text) return refusal(format_missing_parameter("lottery"));
  auto call = open_entry_call(endpoint, arguments, *lottery_text);
  if (!call) return refusal(call.error());
  Instruction ix;
  tool_lottery_claim_ix(ix, endpoint.program_id, call->base.lottery, call->entry,
                        call->base.signer.signer.pubkey, call->lp, call->raw.vault, call->raw.pool);
  return send_tool_instruction(endpoint, ix, call->base.signer);
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> lottery_tools() {
  // Static storage keeps the array alive behind the returned span. Neighbouring literals join into
  // one JSON schema per tool, so their commas and braces must balance across lines. The limit's
  // description uses the ~ delimiter because its text contains a closing parenthesis followed by a
  // quote, which would end a plain raw string early.
  static constexpr McpTool kTools[] = {
      {"list_lotteries",
       "List Velmor LP-token lotteries with ticket price, tickets sold and status.",
       R"({"type":"object","properties":{)"
       R"("limit":{"type":"integer")"
       R"~(,"description":"Max lotteries to return (default 10, max 50)")~"
       R"(,"default":10})"
       R"(}})",
       tool_list_lotteries},
      {"get_lottery",
       "Get a Velmor LP-token lottery: pool, ticket price, tickets, end time, winner and status.",
       R"({"type":"object","properties":{)"
       R"("address":{"type":"string","description":"Base58 lottery address"})"
       R"(},"required":["address"]})",
       tool_get_lottery},
      {"create_lottery", "Create an LP-token lottery for a Velmor pool.",
       R"({"type":"object","properties":{)"
       R"("pool":{"type":"string","description":"Base58 pool address"},)"
       R"("ticket_price":{"type":"integer","description":"Ticket price in raw LP units"},)"
       R"("duration_hours":{"type":"integer","description":"Hours until the draw"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["pool","ticket_price","duration_hours"]})",
       tool_create_lottery},
      {"enter_lottery", "Buy tickets of a Velmor lottery with LP tokens.",
       R"({"type":"object","properties":{)"
       R"("lottery":{"type":"string","description":"Base58 lottery address"},)"
       R"("ticket_count":{"type":"integer","description":"Number of tickets"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["lottery","ticket_count"]})",
       tool_enter_lottery},
      {"draw_lottery", "Draw the winner of an ended Velmor lottery.",
       R"({"type":"object","properties":{)"
       R"("lottery":{"type":"string","description":"Base58 lottery address"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["lottery"]})",
       tool_draw_lottery},
      {"claim_lottery", "Claim the prize of a drawn Velmor lottery.",
       R"({"type":"object","properties":{)"
       R"("lottery":{"type":"string","description":"Base58 lottery address"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["lottery"]})",
       tool_claim_lottery},
  };
  return kTools;
}

}  // namespace vmr::mcp
