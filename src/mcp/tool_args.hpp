// The frame every MCP tool handler shares: the handler signature, the readers of its arguments,
// the key-pair loader, the one opening of the transaction tools with their send and its outcome
// text, and small routines several tool groups use. Readers never fail: a missing argument, or one
// of the wrong JSON kind, is absent, and the tool decides what to reply.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"
#include "core/json_util.hpp"
#include "core/pda.hpp"
#include "core/rpc.hpp"
#include "core/send_engine.hpp"
#include "core/send_result.hpp"
#include "core/signer.hpp"

namespace vmr::mcp {

// A handler's reply text, and whether it reports a refusal or a failure (bad or missing
// arguments, absent accounts, failed reads, a failed or failing transaction), which the client
// sees as "isError": true. A text alone is an ordinary reply; refusal() marks one.
struct ToolReply {
  std::string text;
  bool is_error = false;

  ToolReply() = default;
  ToolReply(std::string reply) : text(std::move(reply)) {}  // NOLINT: an ordinary reply
  ToolReply(const char* reply) : text(reply) {}             // NOLINT
  ToolReply(std::string_view reply) : text(reply) {}        // NOLINT
  ToolReply(std::string reply, bool error) : text(std::move(reply)), is_error(error) {}

  friend bool operator==(const ToolReply& r, std::string_view s) { return r.text == s; }
  friend std::ostream& operator<<(std::ostream& os, const ToolReply& r) { return os << r.text; }
};

// The reply of a refusal or failure: `text` with "isError" set.
inline ToolReply refusal(std::string text) { return ToolReply(std::move(text), true); }

// What a handler answers: its reply, or the error for which it could produce no text at all (the
// server then replies "Tool handler error: " + the error's name).
using McpToolOutput = Result<ToolReply>;

// What every tool works against, fixed at start-up: the server's own chain endpoint (from its
// options, not the configuration) and the configured program id and verbose switch.
struct McpEndpoint {
  std::string network;  // as typed; shown in the banner
  std::string rpc_url;
  Pubkey program_id;  // the protocol program the tools read under and address
  bool verbose = false;
  // The key pair file a sending tool signs with when the call names none (the tool server
  // keypair setting); empty: the default key file.
  std::string keypair_path;
  Seams seams;  // the clock, sleeper and random source of the server's Context
  // The server's Context's settings (the RPC time-outs, the CA file, the explorer of the send
  // reply); unset, the installed snapshot.
  std::shared_ptr<const Settings> settings;

  RpcClient client() const { return RpcClient{rpc_url, verbose, false, seams, settings}; }
};

// The one signature of all tool handlers. `endpoint` is the server's; `arguments` is the call's
// "arguments" object, or null when the call carried none (or something else than an object).
// Both live until the request's line is done.
using ToolHandler = McpToolOutput (*)(const McpEndpoint& endpoint, const Json* arguments);

// A tool as the tool list publishes it. Each tool group exports its rows beside its handlers
// (tools_<group>.hpp); the tool table puts the groups in the published order.
struct McpTool {
  std::string_view name;
  std::string_view description;
  std::string_view input_schema;  // one compact JSON object: what the handler reads
  ToolHandler handler;
};

// ---- Argument readers -------------------------------------------------------------------------

// A JSON string only (any length, empty included, not trimmed).
std::optional<std::string_view> get_mcp_string_arg(const Json* arguments, std::string_view name);
// get_mcp_string_arg of "address".
std::optional<std::string_view> get_mcp_address_arg(const Json* arguments);
// A JSON integer within the signed 64-bit range; a string of digits, a number with a fraction or
// exponent, a number outside that range, true/false and null are absent. Negative values pass.
std::optional<int64_t> get_mcp_int_arg(const Json* arguments, std::string_view name);
// A boolean argument: nothing when absent, its value when a JSON boolean. Anything else ("true",
// "yes", 1, null) is refused with format_not_boolean(name) as the reply, so a call never acts on
// a guessed yes or no.
std::expected<std::optional<bool>, std::string> get_mcp_bool_arg(const Json* arguments,
                                                                 std::string_view name);
// "Invalid parameter: " + name + " must be true or false (a JSON boolean)."
std::string format_not_boolean(std::string_view name);
// The string "wallet"; when absent, the public key of the default keypair file as base58 text;
// absent when that file does not load.
std::optional<std::string> get_mcp_wallet_arg(const Json* arguments);

// "dry_run" of a transaction tool, read by get_mcp_bool_arg; absent is false. The tools read it
// through load_tool_signer.
std::expected<bool, std::string> get_mcp_dry_run_arg(const Json* arguments);

// ---- Key pairs --------------------------------------------------------------------------------

// "~/.config/solana/id.json" under HOME; absent when HOME is unset or empty.
std::optional<std::string> mcp_default_keypair_path();

// The signer of a transaction tool: the file named by "keypair", else by VELMOR_KEYPAIR, else the
// default keypair file. The core loader's errors (and its message on standard error) pass through;
// no path at all is FileNotFound.
Result<Signer> load_mcp_keypair_arg(const McpEndpoint& endpoint, const Json* arguments);

// The three replies of a tool whose key pair does not load; each tool group names its own.
inline constexpr std::string_view kKeypairFailedEnvVarText =
    "Failed to load keypair. Provide 'keypair' path or set VELMOR_KEYPAIR env var.";
inline constexpr std::string_view kKeypairFailedVarText =
    "Failed to load keypair. Provide 'keypair' path or set VELMOR_KEYPAIR.";
inline constexpr std::string_view kKeypairFailedText = "Failed to load keypair.";

// ---- Sending ----------------------------------------------------------------------------------

// The send options of every transaction tool: no priority fee, 200,000 compute units unless the
// tool names its own (carried, not prepended, since no fee is set), 30 s confirmation, 3 attempts,
// pre-flight on; `dry_run` simulates only.
inline constexpr uint32_t kMcpComputeUnitLimit = 200000;
SendOptions mcp_send_options(bool dry_run, uint32_t compute_unit_limit = kMcpComputeUnitLimit);

// The cluster name of explorer links, by the first of "mainnet", "devnet", "testnet",
// "localhost", "127.0.0.1" found in the URL; "devnet" when none is.
std::string_view map_rpc_url_to_cluster(std::string_view rpc_url);

// The reply text of every transaction tool for a send outcome; its explorer link is that of
// `settings`.
std::string format_mcp_send_result(const SendResult& result, const Settings& settings,
                                   std::string_view cluster);

// The common tail of a transaction tool: sends `instructions` with `signers[0]` as fee payer and
// replies the outcome text. A failed transaction is a reply, never the handler's error.
McpToolOutput send_mcp_transaction(const McpEndpoint& endpoint,
                                   std::span<const Instruction> instructions,
                                   std::span<const Signer> signers, const SendOptions& options);

// ---- The opening and the send of a transaction tool -----------------------------------------

// The signer of one call and whether the call only simulates.
struct ToolSigner {
  Signer signer;
  bool dry_run = false;
};

// The one opening of every transaction tool, once its own arguments are checked: reads "dry_run"
// (a value other than a JSON boolean is refused with format_not_boolean, so a call is never sent
// or simulated on a guess), then loads the call's key pair (load_mcp_keypair_arg). On failure the
// reply text: `keypair_failed`, the tool group's own of the three texts, when the key pair does
// not load.
std::expected<ToolSigner, std::string> load_tool_signer(const McpEndpoint& endpoint,
                                                        const Json* arguments,
                                                        std::string_view keypair_failed);

// Sends `instructions` with the tool send options (`compute_units` carried), the call's signer as
// fee payer and first signer and `co_signers` (the accounts the transaction creates) after it, and
// replies the outcome text.
McpToolOutput send_tool_transaction(const McpEndpoint& endpoint,
                                    std::span<const Instruction> instructions,
                                    const ToolSigner& signer,
                                    std::span<const Signer> co_signers = {},
                                    uint32_t compute_units = kMcpComputeUnitLimit);

// send_tool_transaction of one instruction that the call's signer signs alone.
McpToolOutput send_tool_instruction(const McpEndpoint& endpoint, const Instruction& ix,
                                    const ToolSigner& signer,
                                    uint32_t compute_units = kMcpComputeUnitLimit);

// The amplification the pool tools accept.
inline constexpr int64_t kMinAmp = 1;
inline constexpr int64_t kMaxAmp = 100000;
// A list tool's "limit": its default and its cap.
inline constexpr int64_t kDefaultListLimit = 10;
inline constexpr int64_t kMaxListLimit = 50;
// A list tool's "limit": a JSON integer kept within 1..kMaxListLimit; anything else (or nothing)
// is kDefaultListLimit.
int64_t mcp_list_limit(const Json* arguments);

// ---- Reply pieces -----------------------------------------------------------------------------

// "Missing required parameter: " + name.
std::string format_missing_parameter(std::string_view name);
// "Invalid <what> address: " + the text as shown_address_word shows it.
std::string format_invalid_pool_address(std::string_view text);
std::string format_invalid_wallet_address(std::string_view text);
std::string format_invalid_mint0(std::string_view text);
std::string format_invalid_mint1(std::string_view text);
std::string format_pool_not_found(std::string_view text);
// "Account <address> is not owned by the program <program_id>.": the reply for a protocol account
// read at an address whose owner is another program (its bytes are not the program's state).
std::string format_not_program_account(const Pubkey& address, const Pubkey& program_id);
// The core's amount line ("  label: value (raw raw)\n") within 256 bytes; NoSpaceLeft otherwise.
Result<std::string> format_amount_line(std::string_view label, double amount, uint64_t raw);

// The known token's symbol for a mint text, else the mint text itself.
std::string_view token_symbol_or_mint(std::string_view mint_text);
// The known token's decimals for a mint text, else 9.
uint8_t token_decimals_or_default(std::string_view mint_text);

// ---- Shared reads and addresses ---------------------------------------------------------------

// A two-token pool read without a commitment: RpcError when the request fails, AccountNotFound,
// ParseError when the data is no pool account.
Result<PoolAccount> fetch_and_parse_pool(const McpEndpoint& endpoint, const Pubkey& pool);

// The data of the protocol account at `address`, read without a commitment from its owner only;
// otherwise the reply: `fetch_failed` when the request fails, `not_found` when no account lives
// there, format_not_program_account when another program owns it.
std::expected<std::vector<uint8_t>, std::string> fetch_tool_account_data(
    const McpEndpoint& endpoint, const Pubkey& address, std::string_view fetch_failed,
    std::string_view not_found);

// The owner's SPL Token associated account for `mint` (Token-2022 accounts are not derived here).
Result<Pubkey> derive_token_ata(const Pubkey& owner, const Pubkey& mint);

}  // namespace vmr::mcp
