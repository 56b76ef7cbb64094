// Steps shared by the sending subcommands that stand outside the common frame (flash loans,
// multi-hop routes, migration swaps, N-token pools, single-sided deposits): their pool reads, which
// take a pool as it is (no paused check) with their own messages, their signer's messages, their
// always-present priority fee, and the in-order check of values that must be numbers. The common
// frame's steps are in tx_frame.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/command.hpp"
#include "core/config.hpp"
#include "core/error.hpp"
#include "core/rpc.hpp"
#include "pool/args.hpp"
#include "pool/tx_frame.hpp"

namespace vmr {

// Reads and decodes the two-token pool at `pool`. Messages: "Error: Failed to fetch pool:
// error.<Name>\n" for an RPC failure, `not_found_line` (a whole line) when no account lives there,
// "Error: Invalid pool data\n" when the data is not a pool. Every failure gives InvalidArgument,
// except those read_pool_account keeps (a network failure, another owner).
Result<PoolAccount> fetch_unchecked_pool(const RpcClient& client, const Pubkey& program_id,
                                         const Pubkey& pool, std::string_view not_found_line);

// How flash loans, multi-hop routes and migration swaps word the signer's failures: "Error: No
// keypair specified. Use --keypair or set in config.\n", "Error: Failed to load keypair:
// error.<Name>\n" (no path), and no "Wallet: " line after a load.
extern const SignerMessages kLoanRouteSignerMessages;

// How N-token pools and single-sided deposits word the signer's failures: "Error: No keypair
// specified.\n", "Failed to load keypair: error.<Name>\n", and no "Wallet: " line after a load.
extern const SignerMessages kRawPoolSignerMessages;

// Loads the configuration and checks that a keypair file is named, by `keypair_option` or else by
// the configuration; when none is, prints the no-keypair line of kLoanRouteSignerMessages and gives
// InvalidArgument. A load_config error is given unchanged. The file itself is loaded later, so that
// the checks a subcommand makes in between keep their place.
Result<Config> load_config_naming_keypair(std::optional<std::string_view> keypair_option);

// Decodes the pool address of an N-token pool or a single-sided deposit. Failure: "Invalid pool
// address: <text>\n", InvalidArgument.
Result<Pubkey> parse_raw_pool_address(std::string_view text);

// Reads the account at `pool` (commitment "confirmed") as raw data of at least `min_size` bytes.
// Messages: "Error: Failed to fetch pool account\n", "Error: Pool account not found\n", and
// `print_too_small` for shorter data. Every failure gives InvalidArgument, except those
// read_pool_account keeps (a network failure, another owner).
Result<std::vector<uint8_t>> fetch_raw_pool_data(const RpcClient& client, const Pubkey& program_id,
                                                 const Pubkey& pool, size_t min_size,
                                                 void (*print_too_small)());

// The key stored at `offset` of raw account data; the caller has checked that it fits.
Pubkey raw_key_at(std::span<const uint8_t> data, size_t offset);

// The `--priority-fee` of a multi-hop route or a migration swap, read as an unsigned 32-bit
// decimal: these transactions always carry the compute-budget instructions, so a value that is
// absent, not a number or above 4294967295 is a price of 0.
uint64_t scan_always_priority_fee(const ScannedOptions& scanned);

// Called for each word a scan gave meaning to (see ScannedWord). A refusal (after its message) ends
// the walk.
using ScannedWordCheck =
    std::function<CommandResult(std::string_view option, std::string_view word)>;

// Hands the scan's option values and positional words to `check` in the order they stand on the
// line. Lets a subcommand refuse the first bad value where it stands, as a left-to-right scan does.
// Gives the first refusal, else success.
CommandResult check_scanned_words(const ScannedOptions& scanned, const ScannedWordCheck& check);

// A check for check_scanned_words: a value of `option` that is not a pool number is refused with
// `print_refusal` and InvalidArgument; every other word passes.
ScannedWordCheck number_option_check(const OptionSpec& option,
                                     void (*print_refusal)(std::string_view value));

}  // namespace vmr
