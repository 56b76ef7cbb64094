/*
 * Gathers the reads and checks for sending subcommands that do not go through the common frame.
 * Each step that can fail prints its own message and then gives an error, so a caller only passes
 * the error on. The two pool readers share read_pool_account and differ in what follows: one
 * decodes the account, the other checks its length and hands over raw bytes for raw_key_at. Option
 * values are checked by a walk over the scanned words, with number_option_check supplying the
 * test.
 */
#include "pool/unframed_steps.hpp"

#include <algorithm>

#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "pool/pool_read.hpp"
#include "pool/printers.hpp"

namespace vmr {

namespace {

// Fits the two-argument load_failed slot and drops the path, so the line shows the error alone.
void print_keypair_load_failed_without_path(std::string_view, Error error) {
  print_error_keypair_load_failed(error);
}

void print_raw_pool_keypair_load_failed(std::string_view, Error error) {
  print_keypair_load_failed(error);
}

}  // namespace

const SignerMessages kLoanRouteSignerMessages{.no_keypair = print_error_no_keypair_hint,
                                              .load_failed = print_keypair_load_failed_without_path,
                                              .print_wallet = false};

const SignerMessages kRawPoolSignerMessages{.no_keypair = print_error_no_keypair,
                                            .load_failed = print_raw_pool_keypair_load_failed,
                                            .print_wallet = false};

Result<Config> load_config_naming_keypair(std::optional<std::string_view> keypair_option) {
  auto config = load_config();
  if (!config) return fail(config.error());
  // Used only as a test that some path is named; the path is not kept, and the configuration is
  // returned unchanged.
  if (!frame_keypair_path(keypair_option, *config)) {
    kLoanRouteSignerMessages.no_keypair();
    return fail(Error::InvalidArgument);
  }
  return config;
}

Result<Pubkey> parse_raw_pool_address(std::string_view text) {
  auto pool = pubkey_from_base58(text);
  if (!pool) {
    print_invalid_pool_address(text);
    return fail(Error::InvalidArgument);
  }
  return *pool;
}

Result<std::vector<uint8_t>> fetch_raw_pool_data(const RpcClient& client, const Pubkey& program_id,
                                                 const Pubkey& pool, size_t min_size,
                                                 void (*print_too_small)()) {
  // The lambda drops the Error, so this message carries no error name, unlike the one in
  // fetch_unchecked_pool.
  auto info = read_pool_account(
      client, program_id, pool, [](Error) { print_error_fetch_pool_account_failed(); },
      Error::InvalidArgument);
  if (!info) return fail(info.error());
  // Two layers are tested: a failed Result is a read error, while an empty optional inside a good
  // Result means no account.
  if (!info->has_value()) {
    print_error_pool_account_not_found();
    return fail(Error::InvalidArgument);
  }
  if ((*info)->data.size() < min_size) {
    print_too_small();
    return fail(Error::InvalidArgument);
  }
  return std::move((*info)->data);
}

Pubkey raw_key_at(std::span<const uint8_t> data, size_t offset) {
  Pubkey key;
  // No bounds check here: with 32-byte keys, offset 8 reads bytes 8 to 39, so the data needs at
  // least 40.
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), key.bytes.size(),
              key.bytes.begin());
  return key;
}

Result<PoolAccount> fetch_unchecked_pool(const RpcClient& client, const Pubkey& program_id,
                                         const Pubkey& pool, std::string_view not_found_line) {
  auto info = read_pool_account(client, program_id, pool, print_error_fetch_pool_failed,
                                Error::InvalidArgument);
  if (!info) return fail(info.error());
  if (!info->has_value()) {
    stderr_write(not_found_line);
    return fail(Error::InvalidArgument);
  }
  auto decoded = parse_pool_account((*info)->data);
  if (!decoded) {
    print_error_invalid_pool_data();
    return fail(Error::InvalidArgument);
  }
  return decoded;
}

CommandResult check_scanned_words(const ScannedOptions& scanned, const ScannedWordCheck& check) {
  for (const ScannedWord& w : scanned.in_line_order()) {
    if (auto r = check(w.option, w.word); !r) return r;
  }
  return {};
}

ScannedWordCheck number_option_check(const OptionSpec& option,
                                     void (*print_refusal)(std::string_view value)) {
  // Copies the name member and the function pointer instead of keeping a reference to the
  // OptionSpec.
  return [name = option.name, print_refusal](std::string_view opt,
                                             std::string_view word) -> CommandResult {
    // The name is compared first, so words of other options are never parsed as numbers.
    if (opt == name && !parse_pool_u64(word)) {
      print_refusal(word);
      return fail(Error::InvalidArgument);
    }
    return {};
  };
}

uint64_t scan_always_priority_fee(const ScannedOptions& scanned) {
  auto text = scanned.value("--priority-fee");
  if (!text) return 0;
  // The 32-bit parse sets the limit: 4294967295 is kept, while 4294967296 fails to parse and
  // becomes 0, not a clamped maximum.
  return parse_decimal<uint32_t>(*text).value_or(0);
}

}  // namespace vmr
