// `vmr pump crack`: searches the seeds of the two fee accounts a current PumpFun trade needs
// (positions 16 and 17 of the buy list) by deriving program addresses from every combination of
// a fixed list of seed words and the keys a trade involves, under PumpFun and its fee program.
// Reads nothing from the chain.
#include <array>
#include <optional>
#include <vector>

#include "core/output.hpp"
#include "core/pda.hpp"
#include "trading/pump/accounts.hpp"
#include "trading/pump/commands.hpp"

namespace vmr {
namespace {

struct CrackKey {
  std::string_view name;
  std::optional<Pubkey> key;  // none: no key in the seeds
};

struct CrackProgram {
  std::string_view name;
  Pubkey id;
};

constexpr std::array<CrackProgram, 2> kCrackPrograms = {{
    {"pump", kPumpProgramId},
    {"feeprog", kPumpFeeProgram},
}};

constexpr std::array<std::string_view, 28> kCrackSeedWords = {
    "",
    "fee_vault",
    "fee",
    "user_fee",
    "fee_recipient",
    "recipient",
    "vault",
    "fee_account",
    "fees",
    "volume",
    "user_volume_accumulator",
    "global_volume_accumulator",
    "creator_vault",
    "creator",
    "config",
    "state",
    "fee_config",
    "pump",
    "authority",
    "volume_accumulator",
    "user",
    "global",
    "first_fee",
    "second_fee",
    "fee_state",
    "fee_pool",
    "distributor",
    "escrow",
};

}  // namespace

CommandResult pump_crack(const Context&, Args words) {
  if (words.size() < 5) {
    stderr_write("Usage: vmr pump crack <target16> <target17> <mint> <user> <fee_recipient>\n");
    return fail(Error::MissingArgument);
  }
  std::array<Pubkey, 5> given;
  for (size_t i = 0; i < given.size(); ++i) {
    const auto key = pubkey_from_base58(words[i]);
    if (!key) return fail(Error::InvalidAddress);
    given[i] = *key;
  }
  const auto& [target16, target17, mint, user, fee_recipient] = given;
  std::vector<CrackKey> keys = {
      {"(none)", std::nullopt},
      {"mint", mint},
      {"user", user},
      {"fee_recip", fee_recipient},
      {"fee_config", kPumpFeeConfig},
      {"gva", kPumpGlobalVolumeAccumulator},
      {"pump", kPumpProgramId},
      {"feeprog", kPumpFeeProgram},
  };
  if (words.size() > 5) {
    if (const auto creator_vault = pubkey_from_base58(words[5])) {
      keys.push_back({"creator_vault", *creator_vault});
    }
  }

  bool found16 = false, found17 = false;
  std::string out;
  for (const CrackProgram& program : kCrackPrograms) {
    for (std::string_view word : kCrackSeedWords) {
      for (const CrackKey& a : keys) {
        for (const CrackKey& b : keys) {
          std::vector<PdaSeed> seeds;
          if (!word.empty()) seeds.push_back(PdaSeed::text(word));
          if (a.key) seeds.push_back(PdaSeed::key(*a.key));
          if (b.key) seeds.push_back(PdaSeed::key(*b.key));
          if (seeds.empty()) continue;
          const auto derived = find_program_address(seeds, program.id);
          if (!derived) continue;
          const std::string seen =
              fmt::format("prog={} seed=[\"{}\",{},{}]\n", program.name, word, a.name, b.name);
          if (derived->address == target16) {
            out += "MATCH 16: " + seen;
            found16 = true;
          }
          if (derived->address == target17) {
            out += "MATCH 17: " + seen;
            found17 = true;
          }
        }
      }
    }
  }
  if (!found16) out += "16 NOT cracked\n";
  if (!found17) out += "17 NOT cracked\n";
  stderr_write(out);
  return {};
}

}  // namespace vmr
