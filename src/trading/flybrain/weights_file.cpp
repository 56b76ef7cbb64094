/*
 * Names, reads and writes weights files. The path builder refuses coin and interval texts that
 * fail the letters-and-digits check, which also backs the command-line message. Saving and loading
 * follow one field order, so a change to either must be matched in the other. Only the weight rows
 * are stored; the projection is recomputed on load.
 */
#include "trading/flybrain/weights_file.hpp"

#include <bit>
#include <filesystem>
#include <span>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "core/self_exe.hpp"
#include "core/settings.hpp"

namespace vmr {

bool flybrain_market_text_ok(std::string_view text) {
  if (text.empty() || text.size() > 16) return false;
  for (char c : text) {
    // Explicit ranges keep the test independent of the locale and refuse the bytes of non-ASCII
    // letters.
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

CommandResult check_flybrain_market_text(std::string_view option, std::string_view text) {
  if (flybrain_market_text_ok(text)) return {};
  eprint("Error: invalid {} '{}' (1 to 16 ASCII letters and digits)\n", option, shown_word(text));
  return fail(Error::InvalidArgument);
}

Result<std::string> flybrain_weights_path(std::string_view coin, std::string_view interval) {
  if (!flybrain_market_text_ok(coin) || !flybrain_market_text_ok(interval)) {
    return fail(Error::InvalidArgument);
  }
  std::string path = "./.config/velmor/flybrain-";
  path += coin;
  path += '-';
  path += interval;
  path += ".weights";
  return path;
}

Result<std::optional<FlyModel>> flybrain_load_weights(const std::string& path) {
  auto bytes = read_whole_file(path, kFlyWeightsReadMax);
  if (!bytes) {
    if (bytes.error() == Error::FileNotFound) return std::optional<FlyModel>();
    return fail(bytes.error());
  }
  const ByteReader r(*bytes);
  // The size is tested first, so the fixed-offset reads after it stay inside the data. Bytes past
  // kFlyWeightsSize are accepted and ignored.
  if (r.size() < kFlyWeightsSize || r.u32(0) != kFlyWeightsMagic || r.u32(16) != kFlyInputs ||
      r.u32(20) != kFlyCells || r.u32(24) != kFlyActiveCells || r.u32(28) != kFlyOutputs) {
    return fail(Error::CorruptWeights);
  }
  FlyModel model = flybrain_init_projection(r.u64(8));
  size_t at = kFlyWeightsHeaderSize;
  for (auto& row : model.weights) {
    for (float& w : row) {
      // The bits are copied unchanged, with no check for NaN or infinity.
      w = std::bit_cast<float>(r.u32(at));
      at += sizeof(float);
    }
  }
  return std::optional<FlyModel>(model);
}

Result<void> flybrain_save_weights(const FlyModel& model, const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  std::vector<uint8_t> out;
  out.reserve(kFlyWeightsSize);
  put_u32(out, kFlyWeightsMagic);
  put_u32(out, kFlyWeightsVersion);
  // The seed is the constant, not taken from the model, so the weights must belong to a projection
  // built from kFlySeed.
  put_u64(out, kFlySeed);
  put_u32(out, kFlyInputs);
  put_u32(out, kFlyCells);
  put_u32(out, kFlyActiveCells);
  put_u32(out, kFlyOutputs);
  for (const auto& row : model.weights) {
    for (float w : row) put_u32(out, std::bit_cast<uint32_t>(w));
  }
  return write_file_atomically(path, std::span<const uint8_t>(out));
}

}  // namespace vmr
