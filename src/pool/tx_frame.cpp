#include "pool/tx_frame.hpp"

#include "core/keypair_file.hpp"
#include "core/next_steps.hpp"
#include "core/output.hpp"

namespace vmr {

FrameOptions frame_options(const ScannedOptions& scanned) {
  return FrameOptions{
      .keypair_path = scanned.value(kKeypairOption.name),
      .priority_fee = scanned.number(kPriorityFeeOption.name),
      .dry_run = scanned.has(kDryRunOption.name),
  };
}

CommandResult frame_missing_arguments(std::string_view error_line, std::string_view usage_line) {
  StderrLock lock;
  lock.write(error_line);
  lock.write(usage_line);
  return fail(Error::MissingArgument);
}

Result<Pubkey> parse_frame_pool(std::string_view text) {
  auto key = pubkey_from_base58(text);
  if (!key) {
    eprint("Error: Invalid pool address '{}'\n", text);
    return fail(Error::InvalidAddress);
  }
  return *key;
}

Result<uint64_t> parse_frame_number(std::string_view text, std::string_view what) {
  auto n = parse_pool_u64(text);
  if (!n) {
    eprint("Error: Invalid {} '{}' - must be a positive integer\n", what, text);
    return fail(Error::InvalidArgument);
  }
  return *n;
}

CommandResult check_frame_nonzero(uint64_t value, std::string_view name) {
  if (value != 0) return {};
  eprint("Error: {} cannot be zero\n", name);
  return fail(Error::ZeroAmount);
}

void print_frame_keypair_load_error(std::string_view path, Error error) {
  eprint("Error: Failed to load keypair from '{}': error.{}\n", path, error_name(error));
}

std::optional<std::string_view> frame_keypair_path(std::optional<std::string_view> option,
                                                   const Config& config) {
  if (option) return option;
  if (config.keypair_path) return std::string_view(*config.keypair_path);
  return std::nullopt;
}

Result<Keypair> load_frame_signer(std::optional<std::string_view> option, const Config& config,
                                  const SignerMessages& messages) {
  auto path = frame_keypair_path(option, config);
  if (!path) {
    stderr_write(messages.no_keypair);
    return fail(Error::InvalidArgument);
  }
  auto keypair = load_keypair_file(*path);
  if (!keypair) {
    auto print =
        messages.load_failed != nullptr ? messages.load_failed : print_frame_keypair_load_error;
    print(*path, keypair.error());
    return fail(Error::InvalidArgument);
  }
  if (messages.print_wallet) eprint("Wallet: {}\n", to_base58(keypair->public_key));
  return keypair;
}

CommandResult finish_frame_send(const SendResult& result, std::string_view network,
                                std::string_view pool_text,
                                std::optional<uint8_t> next_steps_action) {
  print_send_result(result, network);
  if (auto error = send_result_to_error(result)) return fail(*error);
  if (next_steps_action) {
    NextSteps steps;
    steps.args[kSlotPool] = pool_text;
    steps.action = *next_steps_action;
    print_next_steps(steps);
  }
  return {};
}

}  // namespace vmr
