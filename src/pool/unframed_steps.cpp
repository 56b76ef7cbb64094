#include "pool/unframed_steps.hpp"

#include "core/chain.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "pool/printers.hpp"

namespace vmr {

Result<PoolAccount> fetch_unchecked_pool(const RpcClient& client, const Pubkey& pool,
                                         std::string_view not_found_line) {
  auto info = rpc_get_account_info(client, pool, "confirmed");
  if (!info) {
    print_error_fetch_pool_failed(info.error());
    return fail(Error::InvalidArgument);
  }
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

CommandResult check_scanned_words(Args words, size_t start, std::span<const OptionSpec> specs,
                                  const ScannedWordCheck& check) {
  for (size_t i = start; i < words.size(); ++i) {
    const std::string_view word = words[i];
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : specs) {
      if (word == s.name || (!s.alias.empty() && word == s.alias)) {
        spec = &s;
        break;
      }
    }
    if (spec != nullptr && spec->kind == OptionKind::Flag) continue;
    // A value option takes the next word; one that stands last is a positional word.
    const bool takes_value = spec != nullptr && i + 1 < words.size();
    const CommandResult r = takes_value ? check(spec->name, words[++i]) : check({}, word);
    if (!r) return r;
  }
  return {};
}

ScannedWordCheck number_option_check(const OptionSpec& option,
                                     void (*print_refusal)(std::string_view value)) {
  return [name = option.name, print_refusal](std::string_view opt,
                                             std::string_view word) -> CommandResult {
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
  return parse_decimal<uint32_t>(*text).value_or(0);
}

}  // namespace vmr
