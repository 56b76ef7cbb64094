/*
 * Turns tool calls into registry instructions and replies with text. The handlers that change the
 * registry share one path: check the arguments, load the signer, derive the registry address from
 * the endpoint's program id, fill an Instruction and hand it to send_tool_instruction. The listing
 * handler needs no signer and instead asks the RPC node for accounts that start with the registry
 * magic. registry_tools ties each handler to its published name and schema. No state is kept
 * between calls, and a failed step returns a refusal at once, so the order of the checks decides
 * which text a caller sees.
 */
#include "mcp/tools_registry.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/rpc_reads.hpp"
#include "protocol/registry/instructions.hpp"
#include "protocol/registry/registry_account.hpp"

namespace vmr::mcp {
namespace {

constexpr std::string_view kDeriveFailedText = "Failed to derive registry PDA.";
// These two numbers are repeated as literal text in the list_registered_pools schema below, so
// change both places together.
constexpr int64_t kRegistryDefaultLimit = 20;
constexpr int64_t kRegistryMaxLimit = 100;

using PoolBuilder = void (*)(Instruction&, const Pubkey&, const Pubkey&, const Pubkey&,
                             const Pubkey&);

// register_pool and unregister_pool: the pool, the signer, then the registry's address.
McpToolOutput change_pool(const McpEndpoint& endpoint, const Json* arguments, PoolBuilder build) {
  // Presence is checked before the key pair is loaded, but the address is decoded only after it. A
  // call with both a malformed pool and an unreadable key pair therefore gets the key pair's text,
  // and the tests pin that order.
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return refusal(signer.error());
  auto pool = pubkey_from_base58(*pool_text);
  if (!pool) return refusal("Invalid pool address.");
  auto registry = derive_registry_pda(endpoint.program_id);
  if (!registry) return refusal(std::string(kDeriveFailedText));
  Instruction ix;
  // The last four arguments are all Pubkey references, so the compiler cannot catch a swap. The
  // order is program id, registry, pool, signer, and both builders passed in as `build` must
  // follow it.
  build(ix, endpoint.program_id, registry->address, *pool, signer->signer.pubkey);
  // No arguments are passed on here, so what the caller chose beyond the instruction, such as
  // dry_run, has to travel inside the value load_tool_signer returned. The program's own failure
  // comes back as reply text.
  return send_tool_instruction(endpoint, ix, *signer);
}

}  // namespace

McpToolOutput tool_init_registry(const McpEndpoint& endpoint, const Json* arguments) {
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return refusal(signer.error());
  auto registry = derive_registry_pda(endpoint.program_id);
  if (!registry) return refusal(std::string(kDeriveFailedText));
  Instruction ix;
  build_registry_init_ix(ix, endpoint.program_id, registry->address, signer->signer.pubkey);
  return send_tool_instruction(endpoint, ix, *signer);
}

McpToolOutput tool_register_pool(const McpEndpoint& endpoint, const Json* arguments) {
  return change_pool(endpoint, arguments, build_register_pool_ix);
}

McpToolOutput tool_unregister_pool(const McpEndpoint& endpoint, const Json* arguments) {
  return change_pool(endpoint, arguments, build_unregister_pool_ix);
}

McpToolOutput tool_transfer_registry_authority(const McpEndpoint& endpoint, const Json* arguments) {
  auto step = get_mcp_int_arg(arguments, "step");
  if (!step) return refusal(format_missing_parameter("step"));
  // This check also protects the switch below, whose default branch is the cancel: without it,
  // step 3 would build a cancel instruction. It runs before the key pair is loaded, so a bad step
  // is reported first.
  if (*step < 0 || *step > 2) return refusal("step must be 0, 1, or 2");
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedText);
  if (!signer) return refusal(signer.error());
  auto registry = derive_registry_pda(endpoint.program_id);
  if (!registry) return refusal(std::string(kDeriveFailedText));
  // A reference into `signer`, which therefore has to stay alive and unmoved until the instruction
  // is built.
  const Pubkey& me = signer->signer.pubkey;
  Instruction ix;
  switch (*step) {
    // Only this step reads new_authority, and only after the signer and the registry address are
    // in hand, so a missing key pair is reported ahead of a missing new_authority.
    case 0: {
      auto new_text = get_mcp_string_arg(arguments, "new_authority");
      if (!new_text) return refusal(format_missing_parameter("new_authority (for step=0)"));
      auto new_authority = pubkey_from_base58(*new_text);
      if (!new_authority) return refusal("Invalid new_authority address.");
      build_registry_initiate_transfer_ix(ix, endpoint.program_id, registry->address, me,
                                          *new_authority);
      break;
    }
    case 1:
      build_registry_complete_transfer_ix(ix, endpoint.program_id, registry->address, me);
      break;
    default:
      build_registry_cancel_transfer_ix(ix, endpoint.program_id, registry->address, me);
      break;
  }
  return send_tool_instruction(endpoint, ix, *signer);
}

McpToolOutput tool_list_registered_pools(const McpEndpoint& endpoint, const Json* arguments) {
  // An absent limit, or one that is not an integer, becomes 20; 0 and -5 become 1, and 500 becomes
  // 100. The result is at least 1, which keeps the later cast to size_t from wrapping.
  const int64_t limit = std::clamp<int64_t>(
      get_mcp_int_arg(arguments, "limit").value_or(kRegistryDefaultLimit), 1, kRegistryMaxLimit);
  // The filter takes raw bytes, so the magic's characters are viewed as uint8_t. The span only
  // borrows them, and `filters` must outlive the RPC call that reads it.
  const auto magic =
      std::span(reinterpret_cast<const uint8_t*>(kRegistryMagic.data()), kRegistryMagic.size());
  const AccountFilter filters[] = {AccountFilter::memcmp(0, magic)};
  // Only the address and the size of each account are kept, never its data.
  struct Row {
    Pubkey address;
    size_t data_size = 0;
  };
  // The callback returns a Row for every account it is given, so it filters nothing out itself.
  // The limit caps the rows kept but not `listed`: with 101 matching accounts and a limit of 20,
  // listed is 101 and rows holds 20.
  auto listing = rpc_list_program_account_rows<Row>(
      endpoint.client(), endpoint.program_id,
      ProgramAccountsQuery{.filters = std::span<const AccountFilter>(filters)},
      [](const ProgramAccountView& view) -> std::optional<Row> {
        return Row{view.pubkey, view.data.size()};
      },
      static_cast<size_t>(limit));
  if (!listing) return refusal("Failed to fetch registry accounts from RPC.");
  // Finding nothing is an ordinary answer, not a refusal, unlike the failed fetch above.
  if (listing->listed == 0) {
    return std::string(
        "No registry accounts found. The pool registry may not be initialized on this network.");
  }
  const size_t shown = listing->rows.size();
  std::string reply = "Pool Registry (" + std::to_string(listing->listed) +
                      " account(s) found, showing up to " + std::to_string(shown) + ")\n\n";
  for (size_t i = 0; i < shown; ++i) {
    const Row& account = listing->rows[i];
    reply += std::to_string(i + 1) + ". Address: " + to_base58(account.address) +
             " | Data Size: " + std::to_string(account.data_size) + " bytes\n";
  }
  reply += "\nNote: Registry data requires specialized parsing for full pool listing details.";
  return reply;
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> registry_tools() {
  // Static storage keeps the returned span valid after the function ends. The R"~( form is needed
  // where the text itself contains a closing parenthesis followed by a quote, as in "max 100)": a
  // plain R"( literal would end there.
  static constexpr McpTool kTools[] = {
      {"list_registered_pools", "List the accounts of the Velmor pool registry.",
       R"({"type":"object","properties":{)"
       R"("limit":{"type":"integer")"
       R"~(,"description":"Max registry accounts to return (default 20, max 100)")~"
       R"(,"default":20})"
       R"(}})",
       tool_list_registered_pools},
      {"init_registry", "Initialize the Velmor pool registry.",
       R"({"type":"object","properties":{)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(}})",
       tool_init_registry},
      {"register_pool", "Record a pool in the Velmor pool registry.",
       R"({"type":"object","properties":{)"
       R"("pool":{"type":"string","description":"Base58 pool address"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["pool"]})",
       tool_register_pool},
      {"unregister_pool", "Remove a pool from the Velmor pool registry.",
       R"({"type":"object","properties":{)"
       R"("pool":{"type":"string","description":"Base58 pool address"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["pool"]})",
       tool_unregister_pool},
      {"transfer_registry_authority",
       "Hand over the authority of the Velmor pool registry: step 0 starts, 1 completes, 2 "
       "cancels.",
       R"({"type":"object","properties":{)"
       R"("step":{"type":"integer")"
       R"(,"description":"0 = start, 1 = complete (signed by the new authority), 2 = cancel")"
       R"(,"enum":[0,1,2]},)"
       R"("new_authority":{"type":"string")"
       R"~(,"description":"Base58 address of the new authority (step 0)"},)~"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["step"]})",
       tool_transfer_registry_authority},
  };
  return kTools;
}

}  // namespace vmr::mcp
