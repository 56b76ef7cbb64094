// `vmr account <address>`: what kind of account an address is, told by the program that owns it.
#include <string>

#include "core/args.hpp"
#include "core/commands/commands.hpp"
#include "core/config.hpp"
#include "core/console.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

constexpr Pubkey kRaydiumAmmProgramId =
    pubkey_literal("675kPX9MHTjS2zt1qfr1NYHuzeLXfQM9H24wFSUt1Mp8");
constexpr Pubkey kOrcaWhirlpoolProgramId =
    pubkey_literal("whirLbMiicVdio4qvUfM5KAg6Ct8VwpYzGff3uctyCc");

// Data sizes of the SPL Token program's mint and token account layouts. That program owns both
// kinds, so the exact size is what tells them apart.
constexpr size_t kSplMintSize = 82;
constexpr size_t kSplTokenAccountSize = 165;

constexpr std::string_view kAccountUsage =
    "Usage: vmr account <address>\n"
    "  Classify a Solana account by its owner program:\n"
    "  Velmor pool / Raydium / Orca / token mint / token account / wallet / program.\n";
constexpr std::string_view kTradableLine =
    "  -> tradable pool (cross-network: look for an Velmor pool on the same tokens)\n";

// The flag stays false unless a rule sets it, and decides whether the extra pool line is printed.
struct AccountKind {
  std::string_view text;
  bool tradable_pool = false;
};

// The first rule that matches wins. The protocol's pools are recognised by the built-in program
// id only, so the answer does not change with a `--program-id` override.
AccountKind classify_account(const AccountInfo& a) {
  // Tested before the owner, because a program's account is itself owned by a loader and would
  // otherwise fall through to "unknown".
  if (a.executable) return {"program"};
  if (a.owner == default_program_id()) return {"Velmor pool", true};
  if (a.owner == kRaydiumAmmProgramId) return {"Raydium pool", true};
  if (a.owner == kOrcaWhirlpoolProgramId) return {"Orca whirlpool", true};
  if (a.owner == kTokenProgramId) {
    if (a.data.size() == kSplMintSize) return {"token mint"};
    if (a.data.size() == kSplTokenAccountSize) return {"token account"};
    return {"unknown"};
  }
  // Decided by the owner alone: Token-2022 extensions make account sizes vary, so the exact size
  // tests above would not carry over.
  if (a.owner == kToken2022ProgramId) return {"Token-2022"};
  if (a.owner == kSystemProgramId) return {"wallet"};
  return {"unknown"};
}

}  // namespace

CommandResult run_account_command(const Context& ctx, Args args) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    stderr_write(kAccountUsage);
    return {};
  }
  auto address = required_address_word(
      args, {.usage = kAccountUsage,
             .missing_error = std::nullopt,
             .invalid = {"Error: invalid address: {word}\n", Error::InvalidAddress}});
  if (!address) return address.error();
  // Indexing here relies on the address step above having returned early when no word was given.
  const std::string_view arg = args[0];
  // The configuration is first needed here, so help and a bad address are answered even when it
  // did not resolve.
  const auto& config = ctx.config();
  if (!config) return fail(config.error());

  const RpcClient client = ctx.rpc_client(*config);
  auto account = rpc_get_account_info(client, *address, "confirmed");
  // Two layers are unpacked in turn: the outer result says whether the request worked, the inner
  // optional whether the account exists. A failed request is an error, while a missing account is
  // a valid answer and the command succeeds.
  if (!account) {
    print_error_fetching_account(account.error());
    return fail(Error::RpcError);
  }
  if (!account->has_value()) {
    eprint("Account {} does not exist on this network.\n", arg);
    return {};
  }
  const AccountInfo& info = **account;
  const AccountKind kind = classify_account(info);
  eprint(
      "Account {}\n  kind:       {}\n  owner:      {}\n  size:       {} bytes\n"
      "  lamports:   {}\n  executable: {}\n",
      arg, kind.text, to_base58(info.owner), info.data.size(), info.lamports,
      info.executable ? "true" : "false");
  if (kind.tradable_pool) stderr_write(kTradableLine);
  return {};
}

}  // namespace vmr
