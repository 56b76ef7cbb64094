#include "protocol/ml/options.hpp"

#include <algorithm>

namespace vmr {
namespace {

struct Switch {
  std::string_view word;
  std::optional<bool> MlOptions::*field;
  bool value;
};

constexpr Switch kSwitches[] = {
    {"--stable", &MlOptions::stable, true},         {"--volatile", &MlOptions::stable, false},
    {"--enable", &MlOptions::enabled, true},        {"--disable", &MlOptions::enabled, false},
    {"--auto-apply", &MlOptions::auto_apply, true}, {"--manual", &MlOptions::auto_apply, false},
};

bool contains(std::span<const std::string_view> names, std::string_view word) {
  return std::find(names.begin(), names.end(), word) != names.end();
}

}  // namespace

std::optional<std::string_view> MlOptions::value(std::string_view name) const {
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    if (it->first == name) return it->second;
  }
  return std::nullopt;
}

MlOptions scan_ml_options(Args words, size_t start,
                          std::span<const std::string_view> value_options) {
  MlOptions out;
  for (size_t i = start; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (!out.weight_option && contains(kMlWeightOptions, word)) out.weight_option = word;
    if (contains(value_options, word)) {
      if (i + 1 < words.size()) out.values.emplace_back(word, words[++i]);
      continue;
    }
    if (word == "--dry-run") {
      out.dry_run = true;
      continue;
    }
    for (const Switch& s : kSwitches) {
      if (word == s.word) out.*(s.field) = s.value;
    }
  }
  return out;
}

}  // namespace vmr
