// The `ml` subcommands that send: init, config, train and apply.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/accounts/ml_account.hpp"
#include "core/args.hpp"
#include "core/console.hpp"
#include "core/keypair_source.hpp"
#include "core/next_steps.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/send_session.hpp"
#include "core/settings.hpp"
#include "pool/args.hpp"
#include "pool/printers.hpp"
#include "protocol/ml/brain_report.hpp"
#include "protocol/ml/instructions.hpp"
#include "protocol/ml/printers.hpp"
#include "protocol/ml/subcommands.hpp"

namespace vmr {
namespace {

// Compute-unit limits of the sending subcommands.
constexpr uint32_t kMlInitComputeUnits = 200'000;
constexpr uint32_t kMlConfigComputeUnits = 100'000;
constexpr uint32_t kMlTrainComputeUnits = 300'000;
constexpr uint32_t kMlApplyComputeUnits = 150'000;

// Where a brain keeps its enabled byte; the auto-apply byte follows it.
constexpr size_t kMlBrainEnabledAt = 72;
// One past the auto-apply byte: 72 + 2 = 74, the smallest data size from which both switches, at
// 72 and 73, can be read.
constexpr size_t kMlBrainSwitchesEnd = kMlBrainEnabledAt + 2;

// The label column of the previews.
constexpr size_t kMlFieldWidth = 12;

// These three codes go into NextSteps::action and select the hints shown after a send. ml_apply
// has no such code and sends without next steps.
constexpr uint8_t kNextStepsInit = 47;
constexpr uint8_t kNextStepsConfig = 48;
constexpr uint8_t kNextStepsTrain = 49;

// The switch pairs; a subcommand lists in its table only the ones it reads, and of a pair the last
// one given wins.
constexpr OptionSpec kStableOption{"--stable", OptionKind::Flag};
constexpr OptionSpec kVolatileOption{"--volatile", OptionKind::Flag};
constexpr OptionSpec kEnableOption{"--enable", OptionKind::Flag};
constexpr OptionSpec kDisableOption{"--disable", OptionKind::Flag};
constexpr OptionSpec kAutoApplyOption{"--auto-apply", OptionKind::Flag};
constexpr OptionSpec kManualOption{"--manual", OptionKind::Flag};

// The reward weights, which the config instruction cannot carry.
constexpr OptionSpec kWeightOptions[] = {
    {"--w-stability", OptionKind::Value}, {"--w-volume", OptionKind::Value},
    {"--w-traders", OptionKind::Value},   {"--w-tvl", OptionKind::Value},
    {"--w-fees", OptionKind::Value},
};

// Of a switch pair, which one was given last: true for `on`, false for `off`.
std::optional<bool> switch_value(const ScannedOptions& scanned, const OptionSpec& on,
                                 const OptionSpec& off) {
  // For "--enable --disable" the last name is "--disable", so the result is false. With neither
  // given it stays unset, which ml_config needs to tell a switch left out from one turned off.
  auto last = scanned.last_of({on.name, off.name});
  if (!last) return std::nullopt;
  return *last == on.name;
}

// The value of the StrictNumber option `name` (checked by the scan), else `fallback`.
template <class T>
T number_or(const ScannedOptions& scanned, std::string_view name, T fallback) {
  // T is deduced from the fallback, in ml_init a field of MlBrainBounds. It should be the type
  // that the option's row checks with reads_as_number, or a word the scan accepted might not be
  // readable as T here.
  return scanned.number_as<T>(name).value_or(fallback);
}

// An address option; unset when absent. A value that is no address is refused by name ("Error:
// Invalid <option> address '<word>'\n", InvalidAddress), never sent as the brain in its place.
Result<std::optional<Pubkey>> ml_address_option(const ScannedOptions& scanned,
                                                std::string_view name) {
  auto text = scanned.value(name);
  // Absence is a success holding an empty optional, so callers test the outer result for a bad
  // address and pass the inner optional on.
  if (!text) return std::optional<Pubkey>();
  // The text is filled in two passes. The doubled braces come out of this call as {word}, the
  // placeholder of a WordRefusal, so for "--farm" the refusal reads "Error: Invalid --farm address
  // '{word}'" until parse_address_word handles it.
  const std::string refusal = fmt::format("Error: Invalid {} address '{{word}}'\n", name);
  auto key = parse_address_word(*text, {refusal, Error::InvalidAddress});
  if (!key) return fail(key.error());
  return std::optional<Pubkey>(*key);
}

// Core's session for the signer of --keypair (else the configured one); no table of the family
// has --priority-fee, so no priority fee.
Result<SendSession> open_ml_session(const Context& ctx, const ScannedOptions& scanned) {
  return open_send_session(ctx, send_flags(scanned));
}

// The brain's stored enabled and auto-apply switches (bytes 72 and 73 of an "MLBRAIN!" account).
Result<std::pair<bool, bool>> read_brain_switches(const SendSession& session, const Pubkey& brain) {
  auto account = read_brain_account(session.client, session.program_id(), brain);
  // The message is already printed by read_brain_account; printing here would report the failure
  // twice.
  if (!account) return fail(account.error());
  const std::vector<uint8_t>& data = account->data;
  // The size test has to come first: with 73 bytes or fewer the || stops there, and neither the
  // magic comparison nor the reads of bytes 72 and 73 touch data that is not present.
  if (data.size() < kMlBrainSwitchesEnd ||
      !std::equal(kMlBrainMagic.begin(), kMlBrainMagic.end(), data.begin())) {
    stderr_write("Error: Not a valid ML brain account\n");
    return fail(Error::InvalidArgument);
  }
  // Any non-zero byte counts as on.
  return std::pair{data[kMlBrainEnabledAt] != 0, data[kMlBrainEnabledAt + 1] != 0};
}

// Packs the brain and pool words with the action code for the hints. ml_init is the caller that
// supplies a pool; ml_config and ml_train pass nullopt.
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
  // Walks the codes from 0 and returns the first whose word matches exactly, so "fee+" is found
  // and "FEE+" is not. kMlActions must stay at 255 or below, as the uint8_t counter would
  // otherwise wrap round and an unknown word would loop without end.
  for (uint8_t code = 0; code < kMlActions; ++code) {
    if (ml_action_word(code) == word) return code;
  }
  return std::nullopt;
}

// Written by hand for the messages of ml_apply, while action_code searches ml_action_word. A new
// action has to be added here and in the usage text as well.
constexpr std::string_view kActionWords = "hold, fee+, fee-, amp+, amp-, farm+, farm-, lot+, lot-";

}  // namespace

// Creates a brain for a pool at the address of a generated keypair. All words and options are
// checked before the session is opened, so a typing error is reported without needing a signer.
// The brain's address is known before the send and appears in the preview, but it is offered for
// keeping after a real send alone.
CommandResult ml_init(const Context& ctx, Args args) {
  auto pool = required_address_word(args, pool_wording("Usage: vmr ml init <pool> [options]\n"));
  if (!pool) return pool.error();
  // Each number is checked against the type it is stored in, so --fee-step takes at most 255 and
  // 256 is refused by the scan rather than cut down to 0. The fees and --amp-step stop at 65535.
  static constexpr OptionSpec kOptions[] = {
      kStableOption,
      kVolatileOption,
      {"--min-fee", OptionKind::StrictNumber, {}, reads_as_number<uint16_t>},
      {"--max-fee", OptionKind::StrictNumber, {}, reads_as_number<uint16_t>},
      {"--min-amp", OptionKind::StrictNumber, {}, reads_as_number<uint32_t>},
      {"--max-amp", OptionKind::StrictNumber, {}, reads_as_number<uint32_t>},
      {"--fee-step", OptionKind::StrictNumber, {}, reads_as_number<uint8_t>},
      {"--amp-step", OptionKind::StrictNumber, {}, reads_as_number<uint16_t>},
      kKeypairOption,
      kDryRunOption};
  // Starts at word 1, past the pool; ml_config and ml_apply have two positional words and start at
  // 2.
  auto options = scan_send_options(args, 1, kOptions, {"vmr ml init"});
  if (!options) return fail(options.error());
  // Starts out with the struct's own defaults, and each line below passes the field's current
  // value as its fallback. An option left out therefore leaves its field as it was.
  MlBrainBounds bounds;
  bounds.is_stable = switch_value(*options, kStableOption, kVolatileOption).value_or(true);
  bounds.min_fee = number_or(*options, "--min-fee", bounds.min_fee);
  bounds.max_fee = number_or(*options, "--max-fee", bounds.max_fee);
  bounds.min_amp = number_or(*options, "--min-amp", bounds.min_amp);
  bounds.max_amp = number_or(*options, "--max-amp", bounds.max_amp);
  bounds.fee_step = number_or(*options, "--fee-step", bounds.fee_step);
  bounds.amp_step = number_or(*options, "--amp-step", bounds.amp_step);

  auto session = open_ml_session(ctx, *options);
  if (!session) return fail(session.error());
  // Generated before the preview, which shows the address, and used again below as a signer of the
  // transaction.
  auto brain = generate_keypair(ctx.seams());
  if (!brain) return fail(brain.error());
  const std::string brain_text = to_base58(brain->pubkey);

  stderr_write("\n=== INITIALIZE ML BRAIN ===\n");
  print_field("Pool:", kMlFieldWidth, args[0]);
  print_field("Brain:", kMlFieldWidth, brain_text);
  print_field("Type:", kMlFieldWidth, bounds.is_stable ? "Stable Pool" : "Volatile Pool");
  print_field("Fee Range:", kMlFieldWidth,
              fmt::format("{}-{} bps (step: {})", bounds.min_fee, bounds.max_fee, bounds.fee_step));
  print_field("Amp Range:", kMlFieldWidth,
              fmt::format("{}-{} (step: {})", bounds.min_amp, bounds.max_amp, bounds.amp_step));
  print_preview_end(options->has(kDryRunOption.name), kMlFieldWidth);

  std::array<Instruction, 1> ixs;
  build_ml_init_ix(ixs[0], session->program_id(), brain->pubkey, *pool, session->signer.public_key,
                   bounds);
  // The brain's key goes along as an extra signer next to the session's. The other three
  // subcommands name a brain by address and have no key for it.
  const std::array<Signer, 1> fresh = {*brain};
  const SendResult result = send_in_session(*session, ixs, kMlInitComputeUnits, fresh);
  // Sending and reporting are separate steps here, unlike in the other subcommands, because the
  // tag of the result is still needed below. A reported failure ends the command with that same
  // result.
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

// Sets the enabled and auto-apply switches of a brain. The instruction carries both values, so
// when one is left out the brain is read first and its stored value is sent back. For example,
// --enable on a brain stored as disabled with auto-apply on sends true and true.
CommandResult ml_config(const Context& ctx, Args args) {
  // Both words are tested at once, before args[0] and args[1] are read.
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
  static constexpr OptionSpec kOptions[] = {kEnableOption,     kDisableOption,    kAutoApplyOption,
                                            kManualOption,     kWeightOptions[0], kWeightOptions[1],
                                            kWeightOptions[2], kWeightOptions[3], kWeightOptions[4],
                                            kKeypairOption,    kDryRunOption};
  auto options = scan_send_options(args, 2, kOptions, {"vmr ml config"});
  if (!options) return fail(options.error());
  // The config instruction carries only the two switches: weights given here would be shown as
  // set and never reach the brain.
  if (std::ranges::any_of(kWeightOptions,
                          [&](const OptionSpec& w) { return options->has(w.name); })) {
    stderr_write("Error: reward weights cannot be set by this instruction\n");
    return fail(Error::InvalidArgument);
  }
  const std::optional<bool> enabled_given = switch_value(*options, kEnableOption, kDisableOption);
  const std::optional<bool> auto_apply_given =
      switch_value(*options, kAutoApplyOption, kManualOption);
  // --keypair and --dry-run do not count as a change, so a line with nothing else stops here,
  // before any session is opened.
  if (!enabled_given && !auto_apply_given) {
    stderr_write(
        "Error: Specify at least one option (--enable/--disable/--auto-apply/--manual/--w-*)\n");
    return fail(Error::InvalidArgument);
  }

  auto session = open_ml_session(ctx, *options);
  if (!session) return fail(session.error());
  // A switch left out keeps the brain's stored setting rather than a default that would turn it
  // over unasked.
  bool enabled = enabled_given.value_or(false);
  // The two false values are placeholders: with both switches given they are not used, and
  // otherwise the block below assigns both variables again.
  bool auto_apply = auto_apply_given.value_or(false);
  // With both switches given nothing has to be filled in, so the account is not read.
  if (!enabled_given || !auto_apply_given) {
    auto stored = read_brain_switches(*session, *brain);
    if (!stored) return fail(stored.error());
    // The word on the command line still wins; the stored value fills the gap.
    enabled = enabled_given.value_or(stored->first);
    auto_apply = auto_apply_given.value_or(stored->second);
  }
  stderr_write("\n=== CONFIGURE ML BRAIN ===\n");
  print_field("Brain:", kMlFieldWidth, args[0]);
  print_field("Pool:", kMlFieldWidth, args[1]);
  // The preview lists the switches named on the command line. A setting carried over from the
  // brain is sent but not shown.
  if (enabled_given) print_field("Enabled:", kMlFieldWidth, *enabled_given ? "Yes" : "No");
  if (auto_apply_given) {
    print_field("Auto Apply:", kMlFieldWidth,
                *auto_apply_given ? "Yes (automatic)" : "No (manual)");
  }
  print_preview_end(options->has(kDryRunOption.name), kMlFieldWidth);

  std::array<Instruction, 1> ixs;
  build_ml_config_ix(ixs[0], session->program_id(), *brain, *pool, session->signer.public_key,
                     enabled, auto_apply);
  return send_and_report(*session, ixs, kMlConfigComputeUnits,
                         ml_next_steps(kNextStepsConfig, args[0], std::nullopt));
}

// Sends one training instruction for a brain, with pool, farm and lottery as optional addresses.
// Every word and the training constant are checked before the session is opened and the heading
// printed.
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
  auto options = scan_send_options(args, 1, kOptions, {"vmr ml train"});
  if (!options) return fail(options.error());
  // The three are read in the order pool, farm, lottery, and the first bad one ends the command,
  // so one refusal is printed even when several are wrong.
  auto pool = ml_address_option(*options, "--pool");
  if (!pool) return fail(pool.error());
  auto farm = ml_address_option(*options, "--farm");
  if (!farm) return fail(farm.error());
  auto lottery = ml_address_option(*options, "--lottery");
  if (!lottery) return fail(lottery.error());
  // The value must match the deployed program's; a bad setting stops here, before any send.
  auto train_constant = ctx.settings().u64(Setting::MlTrainConstant);
  if (!train_constant) return fail(train_constant.error());

  auto session = open_ml_session(ctx, *options);
  if (!session) return fail(session.error());
  stderr_write("\n=== TRAIN ML BRAIN ===\n");
  print_field("Brain:", kMlFieldWidth, args[0]);
  print_field("Note:", kMlFieldWidth, "Batch Q-learning will process recent observations");
  print_preview_end(options->has(kDryRunOption.name), kMlFieldWidth);

  std::array<Instruction, 1> ixs;
  // The star on pool, farm and lottery unwraps the Result alone. What the builder receives is
  // still an optional, so it can tell an address left out from one given.
  build_ml_train_ix(ixs[0], session->program_id(), *brain, *pool, session->signer.public_key, *farm,
                    *lottery, *train_constant);
  return send_and_report(*session, ixs, kMlTrainComputeUnits,
                         ml_next_steps(kNextStepsTrain, args[0], std::nullopt));
}

// Sends one chosen action to a brain. The action word becomes its code before the options are
// scanned, so with both an unknown action and a bad option the action is the one reported.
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
        shown_word(args[1]), kActionWords);
    return fail(Error::InvalidArgument);
  }
  static constexpr OptionSpec kOptions[] = {
      {"--pool", OptionKind::Value}, kKeypairOption, kDryRunOption};
  auto options = scan_send_options(args, 2, kOptions, {"vmr ml apply"});
  if (!options) return fail(options.error());
  auto pool = ml_address_option(*options, "--pool");
  if (!pool) return fail(pool.error());

  auto session = open_ml_session(ctx, *options);
  if (!session) return fail(session.error());
  stderr_write("\n=== APPLY ML ACTION ===\n");
  print_field("Brain:", kMlFieldWidth, args[0]);
  // Shows the typed word beside the code that is sent, for example "fee+ (code: 1)".
  print_field("Action:", kMlFieldWidth, fmt::format("{} (code: {})", args[1], *code));
  print_preview_end(options->has(kDryRunOption.name), kMlFieldWidth);

  std::array<Instruction, 1> ixs;
  build_ml_apply_ix(ixs[0], session->program_id(), *brain, *pool, session->signer.public_key,
                    *code);
  // No next steps are passed, so the report of the send closes the command.
  return send_and_report(*session, ixs, kMlApplyComputeUnits);
}

}  // namespace vmr
