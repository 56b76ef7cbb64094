/*
 * Answers questions about virtual pools from a single on-chain account, which holds a header
 * followed by the pool slots. Each handler calls read_global to derive, fetch and check that
 * account, then formats the header, one slot or a run of slots as text. Nothing is signed or sent,
 * and nothing is cached, so each call reads the account afresh. The handlers differ in the program
 * id and the commitment they read with, so their answers need not describe the same account or
 * moment.
 */
#include "mcp/tools_vpool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <expected>
#include <string>
#include <vector>

#include "core/numbers.hpp"
#include "core/rpc_reads.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "protocol/vpool/addresses.hpp"
#include "protocol/vpool/curve.hpp"

namespace vmr::mcp {
namespace {

// The tools look at a slot only while this much of it lies in the data (fewer bytes than a slot
// decodes from; such a slot then fails to decode).
constexpr uint64_t kListedSlotMinBytes = 256;
constexpr uint64_t kShownSlotMinBytes = 320;

// Scales by 1e9, so 1500000000 gives 1.5. The token amounts below go through it too. A double
// holds integers exactly only up to 2^53, about 9 million SOL in lamports, so the result is for
// display and not for further arithmetic.
double sol(uint64_t lamports) { return static_cast<double>(lamports) / 1e9; }

// The global account as the query tools read it: its data and decoded header.
struct GlobalRead {
  // Kept along with the header because the slots are decoded from these same bytes later.
  std::vector<uint8_t> data;
  VpoolGlobal header;
};

// What a failed read replies; the rest of the texts are the same for all three tools.
struct GlobalReadTexts {
  // Views only, so the text behind them must last for the whole read_global call; the callers pass
  // string literals.
  std::string_view fetch_failed;
  std::string_view not_found;
};

// Derives and reads the global account under `program_id` (only from that program) and decodes
// its header, or gives the reply.
std::expected<GlobalRead, std::string> read_global(const McpEndpoint& endpoint,
                                                   const Pubkey& program_id,
                                                   std::optional<std::string_view> commitment,
                                                   const GlobalReadTexts& texts) {
  auto global = derive_global_vpool_pda(program_id);
  if (!global) return std::unexpected("Failed to derive global PDA.");
  auto info = rpc_get_program_account(endpoint.client(), global->address, program_id, commitment);
  // This error gets its own reply naming the address and the program. It has to be tested before
  // the general check below, which would otherwise report it as a failed fetch.
  if (!info && info.error() == Error::InvalidAccountData) {
    return std::unexpected(format_not_program_account(global->address, program_id));
  }
  if (!info) return std::unexpected(std::string(texts.fetch_failed));
  // The request succeeded but there is no such account. The result has two layers: the outer one
  // tells whether the read worked, the inner one whether anything was found.
  if (!info->has_value()) return std::unexpected(std::string(texts.not_found));
  GlobalRead read;
  // Moves the bytes out instead of copying the whole account; `info` is not read after this.
  read.data = std::move((*info)->data);
  // Tested before parsing, so that an account too short for a header gets a more precise reply
  // than a general parse failure.
  if (read.data.size() < kVpoolHeaderSize) return std::unexpected("Global PDA data too small.");
  auto header = parse_vpool_global_account(read.data);
  if (!header) return std::unexpected("Failed to parse global header.");
  read.header = *header;
  return read;
}

std::string slot_name(const VpoolSlot& slot) {
  // The name is text stored in the account, so it goes through sanitize_outside_line before it is
  // placed in a reply whose layout depends on its line breaks.
  return sanitize_outside_line(get_vpool_slot_name(slot));
}
std::string slot_symbol(const VpoolSlot& slot) {
  return sanitize_outside_line(get_vpool_slot_symbol(slot));
}

}  // namespace

// Accepts a JSON integer or text holding a decimal number, so 7 and "7" both give 7. Text that
// does not parse gives nullopt, just like an absent argument: get_vpool then reports slot as
// missing, and list_vpools uses its default limit.
std::optional<int64_t> get_vpool_int_or_text_arg(const Json* arguments, std::string_view name) {
  if (auto value = get_mcp_int_arg(arguments, name)) return value;
  auto text = get_mcp_string_arg(arguments, name);
  if (!text) return std::nullopt;
  auto parsed = parse_decimal<int64_t>(*text);
  if (!parsed) return std::nullopt;
  return *parsed;
}

McpToolOutput tool_get_vpool(const McpEndpoint& endpoint, const Json* arguments) {
  auto slot_arg = get_vpool_int_or_text_arg(arguments, "slot");
  if (!slot_arg) return refusal("Missing required parameter: slot (integer)");
  // Has to come before the cast to uint64_t below, where -1 would turn into a huge index.
  if (*slot_arg < 0) return refusal("Slot must be a non-negative integer.");
  const int64_t slot = *slot_arg;
  auto global = read_global(
      endpoint, endpoint.program_id, "confirmed",
      {"Failed to fetch global virtual pool state.", "Global virtual pool PDA not found."});
  if (!global) return refusal(global.error());
  const VpoolGlobal& header = global->header;
  // Valid slots run from 0 to total_slots - 1: with 8 slots, 7 passes and 8 is refused.
  if (slot >= static_cast<int64_t>(header.total_slots)) {
    return refusal(fmt::format("Slot {} out of range (num_slots: {}).", slot, header.total_slots));
  }
  // Below the slot count, so the offset fits easily in 64 bits.
  const uint64_t index = static_cast<uint64_t>(slot);
  if (global->data.size() < index * kVpoolSlotStride + kShownSlotMinBytes) {
    return refusal("Account data too small for this slot.");
  }
  auto s = parse_vpool_slot(global->data, vpool_slot_offset(index));
  if (!s) return refusal("Failed to parse virtual pool slot.");
  // A slot can decode correctly and still hold no pool; a pool_id of 0 marks that case.
  if (s->pool_id == 0) return refusal(fmt::format("Slot {} is empty (no pool).", slot));
  const bool graduated = s->status == static_cast<uint8_t>(VpoolStatus::Graduated);
  // The decimals match the scaling: nine digits show a single lamport in a price, and eighteen
  // show a raw slope of 1 after the division by 1e18. The remaining amounts are rounded to four
  // digits.
  return fmt::format(
      "Virtual Pool Slot {}\n\nName: {}\nSymbol: ${}\nPool ID: {}\nCreator: {}\nCreated At: {}\n"
      "Graduated: {}\nGraduation Time: {}\n\nBonding Curve:\n  Base Price: {:.9f} SOL/token\n"
      "  Slope: {:.18f}\n  Current Price: {:.9f} SOL/token\n\nToken Metrics:\n"
      "  Total Supply: {:.4f}\n  Tokens Sold: {:.4f}\n  SOL Raised: {:.4f} SOL\n\nGraduation:\n"
      "  Target: {:.4f} SOL\n  Progress: {:.1f}%",
      slot, slot_name(*s), slot_symbol(*s), s->pool_id, to_base58(s->creator), s->created_at,
      graduated ? "YES" : "no", s->graduated_at, sol(s->base_price),
      static_cast<double>(s->slope) / 1e18, vpool_current_price_sol(*s), sol(s->total_supply),
      sol(s->tokens_sold), sol(s->sol_raised), sol(compute_vpool_graduation_target(*s)),
      compute_vpool_progress_pct(*s));
}

McpToolOutput tool_list_vpools(const McpEndpoint& endpoint, const Json* arguments) {
  // Zero and negative limits become 1 and large ones the maximum, so a bad limit never causes a
  // refusal.
  const int64_t limit = std::clamp<int64_t>(
      get_vpool_int_or_text_arg(arguments, "limit").value_or(kDefaultListLimit), 1, kMaxListLimit);
  // Launches are listed under the built-in program id, whatever the server was configured with.
  auto global = read_global(
      endpoint, default_program_id(), std::nullopt,
      {"Failed to fetch global virtual pool state. Virtual pools may not be initialized on this "
       "network.",
       "Global virtual pool PDA not found. Virtual pools may not be initialized on this network."});
  if (!global) return refusal(global.error());
  const VpoolGlobal& header = global->header;
  std::string reply =
      fmt::format("Virtual Pools | Active: {} | Graduated: {} | Total Volume: {:.4f} SOL\n\n",
                  header.active_pools, header.graduated_pools, sol(header.total_volume));
  // Counts the pools listed, not the slots visited, so skipped slots do not use up the limit.
  int64_t entries = 0;
  // The walk ends at the slot count, at the limit, or at the first slot whose leading 256 bytes do
  // not fit in the data. Such a slot stops the loop instead of being skipped.
  for (uint64_t i = 0; i < header.total_slots && entries < limit &&
                       vpool_slot_offset(i) + kListedSlotMinBytes <= global->data.size();
       ++i) {
    auto s = parse_vpool_slot(global->data, vpool_slot_offset(i));
    // One slot that cannot be decoded does not spoil the list; the walk goes on with the next.
    if (!s) continue;
    // Unlike the command line's list, free and flushed slots that once held a pool are listed.
    if (s->pool_id == 0 || s->status == static_cast<uint8_t>(VpoolStatus::Graduated)) continue;
    ++entries;
    // The leading number is the position in this reply, while "Slot" is the index in the account.
    // If slot 0 has graduated and slot 1 is active, the first entry reads "1." with "Slot: 1".
    reply += fmt::format(
        "{}. {} (${}) | {:.1f}% to graduation\n   SOL Raised: {:.4f} / {:.4f} SOL\n"
        "   Price: {:.9f} SOL/token\n   Slot: {}\n\n",
        entries, slot_name(*s), slot_symbol(*s), compute_vpool_progress_pct(*s), sol(s->sol_raised),
        sol(compute_vpool_graduation_target(*s)), vpool_current_price_sol(*s), i);
  }
  // The totals line stays in the reply even when no slot qualifies, and the result is still not a
  // refusal.
  if (entries == 0) reply += "No active virtual pools found.";
  return reply;
}

// Takes no arguments, so the parameter is left unnamed. The figures come from the header alone,
// without decoding a slot.
McpToolOutput tool_get_vpool_stats(const McpEndpoint& endpoint, const Json*) {
  auto global =
      read_global(endpoint, endpoint.program_id, "confirmed",
                  {"Failed to fetch global virtual pool state.",
                   "Global virtual pool PDA not found. Virtual pools may not be initialized."});
  if (!global) return refusal(global.error());
  const VpoolGlobal& h = global->header;
  // The raw lamports are printed beside the rounded SOL value because small amounts vanish in four
  // decimals: 12345 lamports would read as 0.0000 SOL.
  return fmt::format(
      "Virtual Pool Global Stats\n\nTotal Slots: {}\nNext Pool ID: {}\nActive Pools: {}\n"
      "Graduated Pools: {}\n\nFee Balance: {:.4f} SOL ({} lamports)\n"
      "Total Volume: {:.4f} SOL ({} lamports)",
      h.total_slots, h.next_pool_id, h.active_pools, h.graduated_pools, sol(h.fee_balance),
      h.fee_balance, sol(h.total_volume), h.total_volume);
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> vpool_tools() {
  // The limits named in the list_vpools description are literal text, while the handler clamps
  // with kDefaultListLimit and kMaxListLimit, so a change to those constants needs a change here
  // too. The schemas declare slot and limit as integers, though the handlers also accept them as
  // decimal text.
  static constexpr McpTool kTools[] = {
      {"list_vpools", "List Velmor virtual pool token launches with their bonding-curve progress.",
       R"({"type":"object","properties":{)"
       R"("limit":{"type":"integer")"
       R"~(,"description":"Max virtual pools to return (default 10, max 50)")~"
       R"(,"default":10})"
       R"(}})",
       tool_list_vpools},
      {"get_vpool",
       "Get one Velmor virtual pool slot: token name and symbol, bonding curve, SOL raised and "
       "graduation progress.",
       R"({"type":"object","properties":{)"
       R"("slot":{"type":"integer","description":"Virtual pool slot index"})"
       R"(},"required":["slot"]})",
       tool_get_vpool},
      {"get_vpool_stats",
       "Get global Velmor virtual pool statistics: slots, active and graduated pools, fees and "
       "volume.",
       R"({"type":"object","properties":{})"
       R"(})",
       tool_get_vpool_stats},
  };
  return kTools;
}

}  // namespace vmr::mcp
