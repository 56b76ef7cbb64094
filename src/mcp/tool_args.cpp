/*
 * Turns the JSON arguments of a tool call into typed values and signers, reads program accounts
 * for the tools, and turns the outcome of a send into reply text. The argument readers share one
 * lookup, so absent arguments and an absent member look the same to them. A sending tool first
 * gets its ToolSigner from load_tool_signer and passes it to send_tool_instruction or
 * send_tool_transaction; both end in send_mcp_transaction, which sends or simulates and formats
 * the result. No state is kept between calls: the node, the program id and the configured key path
 * come from the endpoint.
 */
#include "mcp/tool_args.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "core/console.hpp"
#include "core/keypair_file.hpp"
#include "core/known_tokens.hpp"
#include "core/rpc_reads.hpp"
#include "core/send_session.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"

namespace vmr::mcp {
namespace {

// The member `name` of the arguments object, or null.
const Json* find_arg(const Json* arguments, std::string_view name) {
  // Arguments that are absent or not an object count as having no members, so callers need no
  // check of their own.
  if (arguments == nullptr || !arguments->is_object()) return nullptr;
  auto it = arguments->find(name);
  // The pointer leads into the caller's JSON and is valid only while that stays alive and
  // unchanged.
  return it == arguments->end() ? nullptr : &*it;
}

constexpr uint8_t kUnknownTokenDecimals = 9;
constexpr size_t kAmountLineBuffer = 256;

}  // namespace

// A member of another type reads as absent, so a tool reports a number given for a string as a
// missing parameter. The view points into the JSON string itself and must not outlive it.
std::optional<std::string_view> get_mcp_string_arg(const Json* arguments, std::string_view name) {
  const Json* v = find_arg(arguments, name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string_view(v->get_ref<const std::string&>());
}

std::optional<std::string_view> get_mcp_address_arg(const Json* arguments) {
  return get_mcp_string_arg(arguments, "address");
}

std::optional<int64_t> get_mcp_int_arg(const Json* arguments, std::string_view name) {
  const Json* v = find_arg(arguments, name);
  if (v == nullptr) return std::nullopt;
  // The library's is_number_integer is also true for unsigned values, so those are excluded here
  // and range-checked below.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<int64_t>();
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    // 9223372036854775807 is accepted; 9223372036854775808 would turn negative in the cast and is
    // treated as absent instead.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  return std::nullopt;
}

// Limits out of range are moved to the nearest end: 0 and -5 give 1, and a large one gives
// kMaxListLimit. A value that does not read as an integer, such as "20" in quotes or one above the
// signed 64-bit range, gives the default instead.
int64_t mcp_list_limit(const Json* arguments) {
  return std::clamp<int64_t>(get_mcp_int_arg(arguments, "limit").value_or(kDefaultListLimit), 1,
                             kMaxListLimit);
}

// Keeps three outcomes apart: absent is a success holding an empty optional, a JSON boolean is its
// value, and any other type is an error text. Unlike the string and integer readers it does not
// let a wrong type pass as absent.
std::expected<std::optional<bool>, std::string> get_mcp_bool_arg(const Json* arguments,
                                                                 std::string_view name) {
  const Json* v = find_arg(arguments, name);
  if (v == nullptr) return std::nullopt;
  if (!v->is_boolean()) return std::unexpected(format_not_boolean(name));
  return v->get<bool>();
}

std::string format_not_boolean(std::string_view name) {
  return "Invalid parameter: " + std::string(name) + " must be true or false (a JSON boolean).";
}

// An absent dry_run means a real send. That is why "dry_run": "true" in quotes has to be an error:
// read as absent, it would send a transaction the client wanted simulated.
std::expected<bool, std::string> get_mcp_dry_run_arg(const Json* arguments) {
  auto dry_run = get_mcp_bool_arg(arguments, "dry_run");
  if (!dry_run) return std::unexpected(dry_run.error());
  // The arrow reaches the optional inside the expected, so value_or supplies false for an absent
  // member; errors have already returned above.
  return dry_run->value_or(false);
}

std::optional<std::string> get_mcp_wallet_arg(const Json* arguments) {
  // The text is returned as given, without a check that it is an address, so the caller still has
  // to parse it.
  if (auto wallet = get_mcp_string_arg(arguments, "wallet")) return std::string(*wallet);
  auto path = mcp_default_keypair_path();
  if (!path) return std::nullopt;
  auto keypair = load_keypair_file(*path);
  if (!keypair) return std::nullopt;
  return to_base58(keypair->public_key);
}

std::optional<std::string> mcp_default_keypair_path() { return default_keypair_path(); }

// The path comes from the call's argument, then the endpoint, then the default. The first one
// present is final: if its file does not load, the error is returned and the next source is not
// tried, so a mistyped path cannot lead to signing with another key.
Result<Signer> load_mcp_keypair_arg(const McpEndpoint& endpoint, const Json* arguments) {
  std::optional<std::string> path;
  if (auto arg = get_mcp_string_arg(arguments, "keypair")) {
    path = std::string(*arg);
  } else if (!endpoint.keypair_path.empty()) {
    path = endpoint.keypair_path;
  } else {
    path = mcp_default_keypair_path();
  }
  if (!path) return fail(Error::FileNotFound);
  auto keypair = load_keypair_file(*path);
  if (!keypair) return fail(keypair.error());
  Signer signer{*keypair, keypair->public_key};
  return signer;
}

SendOptions mcp_send_options(bool dry_run, uint32_t compute_unit_limit) {
  return send_options_for(SendFlags{.dry_run = dry_run}, compute_unit_limit);
}

// Searches for each word anywhere in the URL and takes the first row that matches, so the row
// order decides when a URL contains two of them: one with both devnet and testnet gives devnet. A
// URL that matches no row is also labelled devnet. The returned views point to static text.
std::string_view map_rpc_url_to_cluster(std::string_view rpc_url) {
  struct Row {
    std::string_view word;
    std::string_view cluster;
  };
  static constexpr Row kRows[] = {
      {"mainnet", "mainnet-beta"}, {"devnet", "devnet"},    {"testnet", "testnet"},
      {"localhost", "custom"},     {"127.0.0.1", "custom"},
  };
  for (const auto& row : kRows) {
    if (rpc_url.find(row.word) != std::string_view::npos) return row.cluster;
  }
  return "devnet";
}

std::string format_mcp_send_result(const SendResult& result, const Settings& settings,
                                   std::string_view cluster) {
  std::string text;
  switch (result.tag) {
    case SendResult::Tag::failed:
      text = "Transaction FAILED: ";
      text += result.message;
      return text;
    case SendResult::Tag::simulated:
      text = result.success ? "Simulation: WOULD SUCCEED" : "Simulation: WOULD FAIL";
      text += "\nCompute Units: " + std::to_string(result.units_consumed) + "\n";
      if (!result.logs.empty()) {
        text += "\nProgram Logs:\n";
        for (const auto& line : result.logs) text += "  " + line + "\n";
      }
      text += result.success ? "\nTransaction would succeed. Set dry_run=false to execute."
                             : "\nTransaction would FAIL. Check logs above.";
      return text;
    case SendResult::Tag::sent: {
      text = result.confirmed ? "Transaction CONFIRMED\n\nSignature: "
                              : "Transaction SENT (confirmation pending)\n\nSignature: ";
      // The view returned below may point into this buffer, so it is used up within this block,
      // where text takes its own copy.
      std::array<char, kSignatureBase58Max> buf{};
      std::string_view sig = signature_to_base58(result.signature, buf.data(), buf.size());
      // An empty result means the signature could not be encoded; the reply then shows a question
      // mark in its place.
      if (sig.empty()) sig = "?";
      text += sig;
      // The cluster is added as the start of the query string, so explorer_tx_url must return a
      // link without one.
      text += "\nExplorer: " + explorer_tx_url(settings, sig) + "?cluster=" + std::string(cluster);
      // When the node could not tell, every signature submitted for this action may still land.
      if (result.outcome_unknown) {
        for (const auto& submitted : result.submitted) {
          text += "\nOutcome unknown — the transaction may still land: " + to_base58(submitted);
        }
      }
      return text;
    }
  }
  return text;
}

McpToolOutput send_mcp_transaction(const McpEndpoint& endpoint,
                                   std::span<const Instruction> instructions,
                                   std::span<const Signer> signers, const SendOptions& options) {
  // The first signer is read with front() below, which is undefined for an empty span.
  if (signers.empty()) return fail(Error::InvalidArgument);
  const RpcClient client = endpoint.client();
  SendResult outcome =
      send_and_confirm(client, instructions, signers.front().pubkey, signers, options);
  // A failed send and a simulation that would fail are failures for the client too.
  const bool failed = outcome.tag == SendResult::Tag::failed ||
                      (outcome.tag == SendResult::Tag::simulated && !outcome.success);
  // A transaction that was sent but is not yet confirmed does not count as failed; its text says
  // that confirmation is pending.
  return ToolReply(format_mcp_send_result(outcome, client.settings_in_use(),
                                          map_rpc_url_to_cluster(endpoint.rpc_url)),
                   failed);
}

// The flag is checked before the key file is read, so a malformed dry_run is reported even when
// the key is missing too. Whatever went wrong with the key, the client sees the caller's
// keypair_failed text and not the cause.
std::expected<ToolSigner, std::string> load_tool_signer(const McpEndpoint& endpoint,
                                                        const Json* arguments,
                                                        std::string_view keypair_failed) {
  auto dry_run = get_mcp_dry_run_arg(arguments);
  if (!dry_run) return std::unexpected(dry_run.error());
  auto signer = load_mcp_keypair_arg(endpoint, arguments);
  if (!signer) return std::unexpected(std::string(keypair_failed));
  return ToolSigner{std::move(*signer), *dry_run};
}

McpToolOutput send_tool_transaction(const McpEndpoint& endpoint,
                                    std::span<const Instruction> instructions,
                                    const ToolSigner& signer, std::span<const Signer> co_signers,
                                    uint32_t compute_units) {
  std::vector<Signer> signers;
  signers.reserve(1 + co_signers.size());
  // The tool's own signer must come first, because send_mcp_transaction passes the first signer's
  // key on separately; co-signers follow in the order given.
  signers.push_back(signer.signer);
  signers.insert(signers.end(), co_signers.begin(), co_signers.end());
  return send_mcp_transaction(endpoint, instructions, signers,
                              mcp_send_options(signer.dry_run, compute_units));
}

McpToolOutput send_tool_instruction(const McpEndpoint& endpoint, const Instruction& ix,
                                    const ToolSigner& signer, uint32_t compute_units) {
  // Wraps the caller's instruction as a span of one without copying it, which is enough because
  // the send finishes before this returns.
  return send_tool_transaction(endpoint, {&ix, 1}, signer, {}, compute_units);
}

std::string format_missing_parameter(std::string_view name) {
  return "Missing required parameter: " + std::string(name);
}
std::string format_invalid_pool_address(std::string_view text) {
  return "Invalid pool address: " + shown_address_word(text);
}
std::string format_invalid_wallet_address(std::string_view text) {
  return "Invalid wallet address: " + shown_address_word(text);
}
std::string format_invalid_mint0(std::string_view text) {
  return "Invalid mint0 address: " + shown_address_word(text);
}
std::string format_invalid_mint1(std::string_view text) {
  return "Invalid mint1 address: " + shown_address_word(text);
}
std::string format_pool_not_found(std::string_view text) {
  return "Pool not found: " + std::string(text);
}
std::string format_not_program_account(const Pubkey& address, const Pubkey& program_id) {
  return not_program_account_text(address, program_id) + ".";
}

Result<std::string> format_amount_line(std::string_view label, double amount, uint64_t raw) {
  std::array<char, kAmountLineBuffer> buf{};
  FixedBufferWriter writer(buf);
  // An error from the writer is passed on, so a caller does not receive a partly written line as a
  // success.
  if (auto r = write_amount_line(writer, label, amount, raw); !r) return fail(r.error());
  return std::string(writer.text());
}

std::string_view token_symbol_or_mint(std::string_view mint_text) {
  // The table's texts are static; the mint text is the caller's.
  if (auto token = find_known_token_by_mint(mint_text)) return token->symbol;
  return mint_text;
}

uint8_t token_decimals_or_default(std::string_view mint_text) {
  if (auto token = find_known_token_by_mint(mint_text)) return token->decimals;
  // Only the known-token table is asked, not the chain. For any other mint an amount scaled with
  // this result is divided by 10^9, so raw 1500000000 reads as 1.5.
  return kUnknownTokenDecimals;
}

// Reduces each failure to one error the tools can tell apart: InvalidAccountData for an account
// the program does not own, AccountNotFound for no account, ParseError for bytes that are not a
// pool, and RpcError for every other failed fetch.
Result<PoolAccount> fetch_and_parse_pool(const McpEndpoint& endpoint, const Pubkey& pool) {
  // Only the program's own accounts are pools, whatever bytes another owner's account holds.
  auto info = rpc_get_program_account(endpoint.client(), pool, endpoint.program_id, std::nullopt);
  if (!info && info.error() == Error::InvalidAccountData) return fail(Error::InvalidAccountData);
  if (!info) return fail(Error::RpcError);
  if (!info->has_value()) return fail(Error::AccountNotFound);
  auto parsed = parse_pool_account((*info)->data);
  if (!parsed) return fail(Error::ParseError);
  return *parsed;
}

std::expected<std::vector<uint8_t>, std::string> fetch_tool_account_data(
    const McpEndpoint& endpoint, const Pubkey& address, std::string_view fetch_failed,
    std::string_view not_found) {
  auto info =
      rpc_get_program_account(endpoint.client(), address, endpoint.program_id, std::nullopt);
  // This test has to stand before the general one, which would otherwise report an account of
  // another owner as a failed fetch.
  if (!info && info.error() == Error::InvalidAccountData) {
    return std::unexpected(format_not_program_account(address, endpoint.program_id));
  }
  if (!info) return std::unexpected(std::string(fetch_failed));
  if (!info->has_value()) return std::unexpected(std::string(not_found));
  return std::move((*info)->data);
}

Result<Pubkey> derive_token_ata(const Pubkey& owner, const Pubkey& mint) {
  // The token program is part of what an associated token address is derived from, so the result
  // applies only to mints that belong to kTokenProgramId.
  return derive_ata(owner, mint, kTokenProgramId);
}

}  // namespace vmr::mcp
