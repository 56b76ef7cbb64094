/*
 * Computes the two addresses a pair's pool could have, one with each mint as token0, and prints
 * them with their bumps. It reads no account, so it cannot tell which of them exists. Equal mints
 * are refused before the configuration is read for the program id, and a failed derivation ends
 * the command.
 */
#include "pool/derive.hpp"

#include <array>
#include <string_view>

#include "core/config.hpp"
#include "core/console.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "pool/mint_pair.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

constexpr std::string_view kDeriveUsage = "Usage: vmr pool derive <mint0> <mint1>\n";
constexpr std::string_view kDeriveHeading =
    "=== DERIVED POOL PDAs ===\n"
    "Note: Velmor pools use seeds [\"pool\", token0_mint]\n"
    "Order matters! Both orderings are shown below.\n\n";

}  // namespace

CommandResult pool_derive(const Context& ctx, Args words) {
  auto pair = read_mint_pair(words, kDeriveUsage);
  if (!pair) return fail(pair.error());
  const auto& [mint0, mint1, text0, text1] = *pair;
  if (mint0 == mint1) {
    print_text(
        "Error: Cannot create pool with same token for both sides\n"
        "mint0 and mint1 must be different tokens\n");
    return fail(Error::InvalidArgument);
  }

  const auto& config = ctx.config();
  if (!config) return fail(config.error());

  print_text(kDeriveHeading);
  // Refers to the key inside `pair` instead of copying it, so it must not outlive `pair`.
  struct Ordering {
    const Pubkey& token0;
    std::string_view text;
  };
  const std::array<Ordering, 2> orderings = {{{mint0, text0}, {mint1, text1}}};
  for (size_t i = 0; i < orderings.size(); ++i) {
    // Only token0 enters the derivation: mint1 has no effect on the address of ordering 1, and
    // swapping the arguments swaps the two results.
    auto derived = derive_pool_pda(config->program_id, orderings[i].token0);
    if (!derived) {
      eprint("Error deriving PDA: error.{}\n", error_name(derived.error()));
      return fail(Error::CommandFailed);
    }
    eprint("Ordering {}: {} as token0\n", i + 1, orderings[i].text);
    print_field("  Pool PDA:", 12, to_base58(derived->address));
    print_field("  Bump:", 12, derived->bump);
    print_newline();
  }
  eprint("Use 'vmr pool find {} {}' to check which pool exists on-chain.\n", text0, text1);
  return {};
}

}  // namespace vmr
