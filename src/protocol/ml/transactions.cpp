// The `ml` subcommands that send: init, config, train and apply.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/accounts/ml_account.hpp"
#include "core/console.hpp"
#include "core/keypair_source.hpp"
#include "core/next_steps.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/send_session.hpp"
#include "core/settings.hpp"
#include "pool/args.hpp"
#include "pool/printers.hpp"
#include "protocol/ml/instructions.hpp"
#include "protocol/ml/options.hpp"
#include "protocol/ml/printers.hpp"
#include "protocol/ml/subcommands.hpp"

namespace vmr {
namespace {

// Compute-unit limits of the sending subcommands.
constexpr uint32_t kMlInitComputeUnits = 200'000;
constexpr uint32_t kMlConfigComputeUnits = 100'000;
constexpr uint32_t kMlTrainComputeUnits = 300'000;
constexpr uint32_t kMlApplyComputeUnits = 150'000;

// The label column of the previews.
constexpr size_t kFieldWidth = 12;

constexpr uint8_t kNextStepsInit = 47;
constexpr uint8_t kNextStepsConfig = 48;
constexpr uint8_t kNextStepsTrain = 49;

// The value of option `name` read as T; `fallback` when absent or not a number of T's range.
template <class T>
T number_or(const MlOptions& options, std::string_view name, T fallback) {
  auto text = options.value(name);
  if (!text) return fallback;
  return parse_decimal<T>(*text).value_or(fallback);
}

// An address option; unset when absent or not an address, without a message.
std::optional<Pubkey> address_option(const MlOptions& options, std::string_view name) {
  auto text = options.value(name);
  if (!text) return std::nullopt;
  auto key = pubkey_from_base58(*text);
  if (!key) return std::nullopt;
  return *key;
}

// Core's session for the signer of --keypair (else the configured one), no priority fee.
Result<SendSession> open_ml_session(const Context& ctx, const MlOptions& options) {
  const SendFlags flags{
      .keypair_path = options.value("--keypair"),
      .priority_fee = std::nullopt,
      .dry_run = options.dry_run,
  };
  return open_send_session(ctx, flags);
}

NextSteps ml_next_steps(uint8_t action, std::string_view brain,
                        std::optional<std::string_view> pool) {
  NextSteps steps;
  steps.args[kSlotMl] = brain;
  steps.args[kSlotPool] = pool;
  steps.action = action;
  return steps;
}

// The words of the action table, by code.
std::optional<uint8_t> action_code(std::string_view word) {
  for (uint8_t code = 0; code < kMlActions; ++code) {
    if (ml_action_word(code) == word) return code;
  }
  return std::nullopt;
}

constexpr std::string_view kActionWords = "hold, fee+, fee-, amp+, amp-, farm+, farm-, lot+, lot-";

}  // namespace

CommandResult ml_init(const Context& ctx, Args args) {
  auto pool = required_address_word(args, pool_wording("Usage: vmr ml init <pool> [options]\n"));
  if (!pool) return pool.error();
  static constexpr OptionSpec kOptions[] = {kMlStableOption,
                                            kMlVolatileOption,
                                            {"--min-fee", OptionKind::Value},
                                            {"--max-fee", OptionKind::Value},
                                            {"--min-amp", OptionKind::Value},
                                            {"--max-amp", OptionKind::Value},
                                            {"--fee-step", OptionKind::Value},
                                            {"--amp-step", OptionKind::Value},
                                            kKeypairOption,
                                            kDryRunOption};
  auto scanned = scan_ml_options(args, 1, kOptions, "vmr ml init");
  if (!scanned) return fail(scanned.error());
  const MlOptions& options = *scanned;
  MlBrainBounds bounds;
  bounds.is_stable = options.stable.value_or(true);
  bounds.min_fee = number_or(options, "--min-fee", bounds.min_fee);
  bounds.max_fee = number_or(options, "--max-fee", bounds.max_fee);
  bounds.min_amp = number_or(options, "--min-amp", bounds.min_amp);
  bounds.max_amp = number_or(options, "--max-amp", bounds.max_amp);
  bounds.fee_step = number_or(options, "--fee-step", bounds.fee_step);
  bounds.amp_step = number_or(options, "--amp-step", bounds.amp_step);

  auto session = open_ml_session(ctx, options);
  if (!session) return fail(session.error());
  auto brain = generate_keypair();
  if (!brain) return fail(brain.error());
  const std::string brain_text = to_base58(brain->pubkey);

  stderr_write("\n=== INITIALIZE ML BRAIN ===\n");
  print_field("Pool:", kFieldWidth, args[0]);
  print_field("Brain:", kFieldWidth, brain_text);
  print_field("Type:", kFieldWidth, bounds.is_stable ? "Stable Pool" : "Volatile Pool");
  print_field("Fee Range:", kFieldWidth,
              fmt::format("{}-{} bps (step: {})", bounds.min_fee, bounds.max_fee, bounds.fee_step));
  print_field("Amp Range:", kFieldWidth,
              fmt::format("{}-{} (step: {})", bounds.min_amp, bounds.max_amp, bounds.amp_step));
  print_preview_end(options.dry_run, kFieldWidth);

  std::array<Instruction, 1> ixs;
  build_ml_init_ix(ixs[0], session->program_id(), brain->pubkey, *pool, session->signer.public_key,
                   bounds);
  const std::array<Signer, 1> fresh = {*brain};
  const SendResult result = send_in_session(*session, ixs, kMlInitComputeUnits, fresh);
  if (auto reported = report_send(*session, result); !reported) return reported;
  // A simulation creates no brain, so there is no address to keep and nothing to do next.
  if (result.tag == SendResult::Tag::sent) {
    eprint(
        "\nML Brain Address: {}\n"
        "Save this address - you'll need it to configure and train the brain.\n",
        brain_text);
    print_next_steps(ml_next_steps(kNextStepsInit, brain_text, args[0]));
  }
  return {};
}

CommandResult ml_config(const Context& ctx, Args args) {
  if (args.size() < 2) {
    stderr_write(
        "Error: Brain and pool addresses required\n"
        "Usage: vmr ml config <brain> <pool> [options]\n");
    return fail(Error::MissingArgument);
  }
  auto brain = parse_address_word(args[0], kBrainAddressRefusal);
  if (!brain) return fail(brain.error());
  auto pool = parse_pool_word(args[1]);
  if (!pool) return fail(pool.error());
  static constexpr OptionSpec kOptions[] = {
      kMlEnableOption,     kMlDisableOption,    kMlAutoApplyOption,  kMlManualOption,
      kMlWeightOptions[0], kMlWeightOptions[1], kMlWeightOptions[2], kMlWeightOptions[3],
      kMlWeightOptions[4], kKeypairOption,      kDryRunOption};
  auto scanned = scan_ml_options(args, 2, kOptions, "vmr ml config");
  if (!scanned) return fail(scanned.error());
  const MlOptions& options = *scanned;
  // The config instruction carries only the two switches: weights given here would be shown as
  // set and never reach the brain.
  if (options.weight_given) {
    stderr_write("Error: reward weights cannot be set by this instruction\n");
    return fail(Error::InvalidArgument);
  }
  if (!options.enabled && !options.auto_apply) {
    stderr_write(
        "Error: Specify at least one option (--enable/--disable/--auto-apply/--manual/--w-*)\n");
    return fail(Error::InvalidArgument);
  }

  auto session = open_ml_session(ctx, options);
  if (!session) return fail(session.error());
  stderr_write("\n=== CONFIGURE ML BRAIN ===\n");
  print_field("Brain:", kFieldWidth, args[0]);
  print_field("Pool:", kFieldWidth, args[1]);
  if (options.enabled) print_field("Enabled:", kFieldWidth, *options.enabled ? "Yes" : "No");
  if (options.auto_apply) {
    print_field("Auto Apply:", kFieldWidth,
                *options.auto_apply ? "Yes (automatic)" : "No (manual)");
  }
  print_preview_end(options.dry_run, kFieldWidth);

  std::array<Instruction, 1> ixs;
  build_ml_config_ix(ixs[0], session->program_id(), *brain, *pool, session->signer.public_key,
                     options.enabled.value_or(true), options.auto_apply.value_or(false));
  return send_and_report(*session, ixs, kMlConfigComputeUnits,
                         ml_next_steps(kNextStepsConfig, args[0], std::nullopt));
}

CommandResult ml_train(const Context& ctx, Args args) {
  auto brain = required_address_word(args, {.missing = kBrainAddressRequiredLine,
                                            .usage = "Usage: vmr ml train <brain> [options]\n",
                                            .invalid = kBrainAddressRefusal});
  if (!brain) return brain.error();
  static constexpr OptionSpec kOptions[] = {{"--pool", OptionKind::Value},
                                            {"--farm", OptionKind::Value},
                                            {"--lottery", OptionKind::Value},
                                            kKeypairOption,
                                            kDryRunOption};
  auto scanned = scan_ml_options(args, 1, kOptions, "vmr ml train");
  if (!scanned) return fail(scanned.error());
  const MlOptions& options = *scanned;
  // The value must match the deployed program's; a bad setting stops here, before any send.
  auto train_constant = setting_u64(Setting::MlTrainConstant);
  if (!train_constant) return fail(train_constant.error());

  auto session = open_ml_session(ctx, options);
  if (!session) return fail(session.error());
  stderr_write("\n=== TRAIN ML BRAIN ===\n");
  print_field("Brain:", kFieldWidth, args[0]);
  print_field("Note:", kFieldWidth, "Batch Q-learning will process recent observations");
  print_preview_end(options.dry_run, kFieldWidth);

  std::array<Instruction, 1> ixs;
  build_ml_train_ix(ixs[0], session->program_id(), *brain, address_option(options, "--pool"),
                    session->signer.public_key, address_option(options, "--farm"),
                    address_option(options, "--lottery"), *train_constant);
  return send_and_report(*session, ixs, kMlTrainComputeUnits,
                         ml_next_steps(kNextStepsTrain, args[0], std::nullopt));
}

CommandResult ml_apply(const Context& ctx, Args args) {
  if (args.size() < 2) {
    eprint(
        "Error: Brain address and action required\n"
        "Usage: vmr ml apply <brain> <action>\n"
        "Actions: {}\n",
        kActionWords);
    return fail(Error::MissingArgument);
  }
  auto brain = parse_address_word(args[0], kBrainAddressRefusal);
  if (!brain) return fail(brain.error());
  auto code = action_code(args[1]);
  if (!code) {
    eprint(
        "Error: Unknown action '{}'\n"
        "Valid actions: {}\n",
        args[1], kActionWords);
    return fail(Error::InvalidArgument);
  }
  static constexpr OptionSpec kOptions[] = {
      {"--pool", OptionKind::Value}, kKeypairOption, kDryRunOption};
  auto scanned = scan_ml_options(args, 2, kOptions, "vmr ml apply");
  if (!scanned) return fail(scanned.error());
  const MlOptions& options = *scanned;

  auto session = open_ml_session(ctx, options);
  if (!session) return fail(session.error());
  stderr_write("\n=== APPLY ML ACTION ===\n");
  print_field("Brain:", kFieldWidth, args[0]);
  print_field("Action:", kFieldWidth, fmt::format("{} (code: {})", args[1], *code));
  print_preview_end(options.dry_run, kFieldWidth);

  std::array<Instruction, 1> ixs;
  build_ml_apply_ix(ixs[0], session->program_id(), *brain, address_option(options, "--pool"),
                    session->signer.public_key, *code);
  return send_and_report(*session, ixs, kMlApplyComputeUnits);
}

}  // namespace vmr
