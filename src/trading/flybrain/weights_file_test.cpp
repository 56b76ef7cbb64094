/*
 * Checks the weights path, the text check and the file format against real files in temporary
 * folders. One helper builds file contents byte by byte without the save function, so loading is
 * tested separately from saving. The expected sizes and header values are written as literals, so
 * a changed layout constant fails here instead of moving the expectation along with it.
 */
#include "trading/flybrain/weights_file.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/little_endian.hpp"
#include "support/captured_stderr.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

// Truncates on open, so one path can serve several cases without bytes left over from a longer
// earlier one.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A weights file laid out field by field: header words, then `weights` f32 values of `fill`.
std::vector<uint8_t> weights_bytes(uint32_t version, uint64_t seed, size_t total_size,
                                   uint32_t magic = 0x464C5942, uint32_t cells = 640) {
  std::vector<uint8_t> out;
  put_u32(out, magic);
  put_u32(out, version);
  put_u64(out, seed);
  // Input, cell, active-cell and output counts, in the order the loader checks them.
  put_u32(out, 16);
  put_u32(out, cells);
  put_u32(out, 32);
  put_u32(out, 3);
  // Whole floats are written while four more bytes fit: 7712 gives 1920 values, i = 0 to 1919. For
  // 7711 only 1919 fit, and the resize below pads the last 3 bytes with zeros.
  for (uint32_t i = 0; out.size() + 4 <= total_size; ++i) {
    put_u32(out, std::bit_cast<uint32_t>(static_cast<float>(i) * 0.001f));
  }
  out.resize(total_size, 0);
  return out;
}

TEST(FlyWeightsPath, CoinAndIntervalOrRefused) {
  EXPECT_EQ(flybrain_weights_path("ETH", "4h"), "./.config/velmor/flybrain-ETH-4h.weights");
  EXPECT_EQ(flybrain_weights_path("BTC", "1h"), "./.config/velmor/flybrain-BTC-1h.weights");
  // Sixteen characters is the longest text accepted; the refused list below holds the same text
  // with one more digit.
  EXPECT_EQ(flybrain_weights_path("abcdefghij123456", "15m").value(),
            "./.config/velmor/flybrain-abcdefghij123456-15m.weights");
  // Each pair has one bad half, so both arguments are shown to be checked: path steps, empty
  // texts, excess length, a quote, a dash, a space and a non-ASCII letter.
  for (auto [coin, interval] :
       std::vector<std::pair<std::string, std::string>>{{"../../x", "1h"},
                                                        {"BTC", "1h/../../y"},
                                                        {"", "1h"},
                                                        {"BTC", ""},
                                                        {"abcdefghij1234567", "1h"},
                                                        {"B\"TC", "1h"},
                                                        {"BTC-1", "1h"},
                                                        {"BTC", "1 h"},
                                                        {"B\xc3\xa9", "1h"}}) {
    SCOPED_TRACE(coin + " " + interval);
    EXPECT_EQ(flybrain_weights_path(coin, interval), fail(Error::InvalidArgument));
  }
  testing::CapturedStderr err;
  // The escape byte must come out as the visible text \x1b, so that an argument cannot send
  // control sequences to the terminal. The accepted SOL adds nothing to the captured text.
  EXPECT_EQ(check_flybrain_market_text("--coin", "a\x1b[2Jb"), fail(Error::InvalidArgument));
  EXPECT_EQ(check_flybrain_market_text("--coin", "SOL"), CommandResult{});
  EXPECT_EQ(err.text, "Error: invalid --coin 'a\\x1b[2Jb' (1 to 16 ASCII letters and digits)\n");
}

TEST(FlyWeightsFile, SaveWritesTheLayoutAndLoadReadsItBack) {
  const std::string dir = testing::make_temp_dir();
  const std::string path = dir + "/a/b/model.weights";  // parents made on save
  FlyModel model = flybrain_init_projection(kFlySeed);
  // The values touch all three rows, including the last cell of the last row, so a wrong row order
  // or offset shows up. The tiny 1e-30f would be lost if weights were rounded on the way.
  model.weights[0][0] = 1.0f;
  model.weights[1][7] = 0.123f;
  model.weights[2][300] = -0.456f;
  model.weights[2][639] = 1e-30f;
  ASSERT_TRUE(flybrain_save_weights(model, path).has_value());

  const std::string bytes = testing::read_file(path);
  ASSERT_EQ(bytes.size(), 7712u);
  // Little-endian words: magic, version 1, the 8-byte seed, then 16, 640 (80 02 is 0x0280), 32 and
  // 3. The length is passed because the literal contains zero bytes, at which a plain C string
  // would end.
  const std::string header(
      "\x42\x59\x4c\x46\x01\x00\x00\x00\x17\xda\xab\xf1\x00\x00\x00\x00"
      "\x10\x00\x00\x00\x80\x02\x00\x00\x20\x00\x00\x00\x03\x00\x00\x00",
      32);
  EXPECT_EQ(bytes.substr(0, 32), header);
  EXPECT_EQ(bytes.substr(32, 4), std::string("\x00\x00\x80\x3f", 4));  // HOLD cell 0: 1.0f

  const auto loaded = flybrain_load_weights(path);
  // Two layers are checked: the outer one says the read succeeded, the inner one that a file was
  // there.
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  EXPECT_EQ((*loaded)->weights, model.weights);
  EXPECT_EQ((*loaded)->projection, model.projection);

  // Saving again replaces the file whole.
  model.weights[1][7] = 2.0f;
  ASSERT_TRUE(flybrain_save_weights(model, path).has_value());
  EXPECT_EQ((**flybrain_load_weights(path)).weights[1][7], 2.0f);
}

TEST(FlyWeightsFile, LoadAcceptsAndRefusesBySizeAndHeader) {
  const std::string dir = testing::make_temp_dir();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<Error> error;  // none: loads
  };
  // The sizes sit on both sides of each limit: 7711 and 7712 around the layout's size, 7728 and
  // 7729 around the read limit. Version 2 loads because the version is not compared.
  const std::vector<Case> cases = {
      {"exactly 7,712 bytes of version 2", weights_bytes(2, kFlySeed, 7712), std::nullopt},
      {"the longest readable file", weights_bytes(1, kFlySeed, 7728), std::nullopt},
      {"one byte short", weights_bytes(1, kFlySeed, 7711), Error::CorruptWeights},
      {"one byte past the read limit", weights_bytes(1, kFlySeed, 7729), Error::FileTooBig},
      {"empty", {}, Error::CorruptWeights},
      {"another magic", weights_bytes(1, kFlySeed, 7712, 0x464C5943), Error::CorruptWeights},
      {"another cell count", weights_bytes(1, kFlySeed, 7712, 0x464C5942, 641),
       Error::CorruptWeights},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/w";
    write_bytes(path, c.bytes);
    const auto loaded = flybrain_load_weights(path);
    if (c.error) {
      EXPECT_EQ(loaded.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    EXPECT_EQ((*loaded)->weights[0][1], 0.001f);
    // Row 2, cell 639 is value 2 x 640 + 639 = 1919 of the fill, so this checks the row stride up
    // to the last float.
    EXPECT_EQ((*loaded)->weights[2][639], static_cast<float>(1919) * 0.001f);
  }

  // The projection comes from the file's seed.
  write_bytes(dir + "/seeded", weights_bytes(1, 7, 7712));
  EXPECT_EQ((**flybrain_load_weights(dir + "/seeded")).projection,
            flybrain_init_projection(7).projection);

  const auto missing = flybrain_load_weights(dir + "/none.weights");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
  // Any other failure to read is returned, not taken for a missing file.
  EXPECT_EQ(flybrain_load_weights(dir), fail(Error::IsDir));
}

}  // namespace
}  // namespace vmr
