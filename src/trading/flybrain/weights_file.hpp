// The flybrain's weights file: a 32-byte header (magic, version, projection seed and the four
// sizes) and the three weight rows as little-endian f32, 7,712 bytes in all. `train` writes one
// per coin and interval under the working directory; `decide --coin` and `strategy run --brain`
// read it back from the same place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command.hpp"
#include "core/error.hpp"
#include "trading/flybrain/model.hpp"

namespace vmr {

inline constexpr uint32_t kFlyWeightsMagic = 0x464C5942;  // bytes "BYLF"
inline constexpr uint32_t kFlyWeightsVersion = 1;
inline constexpr size_t kFlyWeightsHeaderSize = 32;
inline constexpr size_t kFlyWeightsSize =
    kFlyWeightsHeaderSize + kFlyOutputs * kFlyCells * sizeof(float);
// Longer files are refused when read (FileTooBig).
inline constexpr size_t kFlyWeightsReadMax = 7728;

// "./.config/velmor/flybrain-<coin>-<interval>.weights", relative to the working directory.
// InvalidArgument unless both texts pass flybrain_market_text_ok (a `../` or a quote would lead
// the path elsewhere).
Result<std::string> flybrain_weights_path(std::string_view coin, std::string_view interval);

// Whether a coin or interval text is 1 to 16 ASCII letters and digits: such texts go into the
// weights path and the candle request.
bool flybrain_market_text_ok(std::string_view text);

// Success when flybrain_market_text_ok accepts `text`; otherwise "Error: invalid <option> '<text>'
// (1 to 16 ASCII letters and digits)\n" and InvalidArgument.
CommandResult check_flybrain_market_text(std::string_view option, std::string_view text);

// The model saved at `path`: none when the file does not exist; CorruptWeights for content that
// is too short, or whose magic or sizes are wrong (the version is not read); FileTooBig past
// kFlyWeightsReadMax bytes; the open or read error otherwise. The projection is rebuilt from the
// file's seed.
Result<std::optional<FlyModel>> flybrain_load_weights(const std::string& path);

// Writes `model`'s weights to `path` (version 1, seed kFlySeed), replacing the file whole; the
// parent folders are made first where missing. Errors: those of writing the file.
Result<void> flybrain_save_weights(const FlyModel& model, const std::string& path);

}  // namespace vmr
