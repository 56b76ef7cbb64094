// `vmr registry list`: the pools a registry account lists, one page at a time.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/config.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "pool/args.hpp"
#include "protocol/registry/registry_account.hpp"
#include "protocol/registry/subcommands.hpp"

namespace vmr {
namespace {

// There is no positional word here, so the scan below starts at word 0.
constexpr OptionSpec kRegistryListOptions[] = {{"--registry", OptionKind::Value},
                                               {"--limit", OptionKind::Value},
                                               {"--offset", OptionKind::Value}};
constexpr int64_t kDefaultLimit = 50;
constexpr int64_t kDefaultOffset = 0;

// A signed decimal option; `fallback` when absent or not a number. A negative value has no page
// to show and is refused.
Result<uint64_t> window_option(const ScannedOptions& scanned, std::string_view name,
                               int64_t fallback) {
  int64_t value = fallback;
  // Absent and unreadable text end up the same: no --limit and "--limit abc" both give 50. "-5"
  // does parse, so it reaches the refusal below instead of the fallback.
  if (auto text = scanned.value(name)) value = parse_decimal<int64_t>(*text).value_or(fallback);
  if (value < 0) {
    eprint("Error: {} must not be negative\n", name);
    return fail(Error::InvalidArgument);
  }
  // The value is zero or more by now, so the cast to unsigned keeps it unchanged.
  return static_cast<uint64_t>(value);
}

// The window is cut from the count the account states, while the rows come from the entries it
// stores. With 45 pools, offset 40 and limit 20, start is 40 and end is 45, so the heading reads
// "Showing 41-45 of 45".
void print_page(const PoolRegistryAccount& registry, uint64_t offset, uint64_t limit) {
  const uint64_t count = registry.pool_count;
  const uint64_t start = std::min(offset, count);
  // Limiting the page length before adding keeps a huge --limit from overflowing the sum. The
  // subtraction cannot wrap because start is at most count.
  const uint64_t end = start + std::min(limit, count - start);
  BufferedStderrWriter out;
  out.print("Showing {}-{} of {} pools:\n\n", start + 1, end, count);
  out.print("{:>4} Pool Address\n", "#");
  out.print("{}\n", std::string(50, '-'));
  // Rows keep their slot numbers; empty slots inside the window print nothing.
  for (uint64_t i = start; i < end && i < registry.entries.size(); ++i) {
    const Pubkey& entry = registry.entries[i];
    if (is_zero_pubkey(entry)) continue;
    std::array<char, kPubkeyBase58Max> text;
    out.print("{:>4} {}\n", i + 1, pubkey_to_base58(entry, text));
  }
  // With 120 pools, offset 0 and limit 50 this reports 70 more and suggests --offset 50, since end
  // is the zero-based slot where the next page begins.
  if (count > end) {
    out.print("\n... and {} more. Use --offset {} to see next page.\n", count - end, end);
  }
}

}  // namespace

CommandResult registry_list(const Context& ctx, Args words) {
  auto scanned = scan_options(words, 0, kRegistryListOptions);
  if (!scanned) return fail(scanned.error());
  const auto registry_text = scanned->value("--registry");
  if (!registry_text) {
    stderr_write("Error: Registry address required (--registry <address>)\n");
    stderr_write("Usage: vmr registry list --registry <address>\n");
    return fail(Error::InvalidArgument);
  }
  auto registry = pubkey_from_base58(*registry_text);
  if (!registry) {
    stderr_write("Error: Invalid registry address\n");
    return fail(Error::InvalidAddress);
  }
  // Both window values are checked before the configuration is read or the account fetched, so a
  // bad number fails without a network request.
  auto limit = window_option(*scanned, "--limit", kDefaultLimit);
  if (!limit) return fail(limit.error());
  auto offset = window_option(*scanned, "--offset", kDefaultOffset);
  if (!offset) return fail(offset.error());

  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  stderr_write("Fetching pool registry...\n");
  auto account =
      rpc_get_program_account(ctx.rpc_client(*config), *registry, config->program_id, "confirmed");
  // This one error gets its own message and is returned as it is; it must be tested before the
  // general branch below, which would also catch it.
  if (!account && account.error() == Error::InvalidAccountData) {
    print_not_program_account(*registry, config->program_id);
    return fail(Error::InvalidAccountData);
  }
  if (!account) {
    eprint("Error: Failed to fetch registry: error.{}\n", error_name(account.error()));
    return fail(read_failure_error(account.error(), Error::InvalidArgument));
  }
  const std::string address = to_base58(*registry);
  // The fetch succeeded but found no account. That counts as an answer, so the command prints a
  // hint and returns success.
  if (!account->has_value()) {
    stderr_write("Registry not initialized. Run 'vmr registry init' first.\n");
    eprint("Registry PDA: {}\n", address);
    return {};
  }
  auto parsed = parse_pool_registry_account((*account)->data);
  if (!parsed) {
    stderr_write("Invalid registry data (too small)\n");
    return fail(Error::InvalidArgument);
  }
  eprint("\n=== Pool Registry ===\nRegistry: {}\nAuthority: {}\nTotal Pools: {}\n\n", address,
         to_base58(parsed->authority), parsed->pool_count);
  // Returning here keeps print_page from heading an empty registry with a range that starts at 1.
  if (parsed->pool_count == 0) {
    stderr_write("No pools registered.\n");
    return {};
  }
  print_page(*parsed, *offset, *limit);
  return {};
}

}  // namespace vmr
