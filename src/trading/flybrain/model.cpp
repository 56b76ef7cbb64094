/*
 * Turns a seed into a fixed random wiring, a feature vector into a tag through that wiring, and a
 * tag into an action through the weights. Learning and deciding meet in the weights:
 * `mbon_reinforce` writes them at a tag's cells and `flybrain_decide` reads them at the cells
 * `fly_hash` picks. A tag therefore has meaning only with the projection that produced it, and
 * learned weights must be used with that same projection.
 */
#include "trading/flybrain/model.hpp"

#include <cmath>
#include <limits>

#include "core/output.hpp"

namespace vmr {

uint64_t SplitMix64::next() {
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

Xoshiro256pp Xoshiro256pp::seeded(uint64_t seed) {
  SplitMix64 mix{seed};
  Xoshiro256pp g{};
  // Four successive SplitMix64 states are distinct and the mix is one-to-one, so at most one word
  // is 0. An all-zero state would make the generator return 0 for ever.
  for (uint64_t& word : g.s) word = mix.next();
  return g;
}

uint64_t Xoshiro256pp::next() {
  const auto rotl = [](uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
  // The output is taken from the old state, and `t` keeps the old `s[1]`. The steps below read
  // words that earlier steps have changed, so their order is part of the algorithm.
  const uint64_t result = rotl(s[0] + s[3], 23) + s[0];
  const uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 45);
  return result;
}

std::string_view fly_action_name(FlyAction action) {
  switch (action) {
    case FlyAction::Buy:
      return "BUY";
    case FlyAction::Sell:
      return "SELL";
    // Leaves the switch for the final return, which also catches a value outside the enum.
    case FlyAction::Hold:
      break;
  }
  return "HOLD";
}

FlyModel flybrain_init_projection(uint64_t seed) {
  FlyModel model;
  Xoshiro256pp g = Xoshiro256pp::seeded(seed);
  // Draw order fixes the wiring: changing it would give the same seed other cells, and weights
  // learned before would no longer fit.
  for (auto& cell : model.projection) {
    for (uint16_t& input : cell) {
      // Keeps the top four bits of the low 32, which gives 0 to 15 and so fits 16 inputs exactly.
      // A low word of 0xfce00178 gives 15.
      input = static_cast<uint16_t>(static_cast<uint32_t>(g.next()) >> 28);
    }
  }
  return model;
}

FlyTag fly_hash(const FlyModel& model, const FlyFeatures& features) {
  float sum = 0;
  for (float x : features) sum += x;
  // 0.0625 is 1/16 and must change along with `kFlyInputs`.
  const float mean = sum * 0.0625f;
  float squares = 0;
  for (float x : features) squares += (x - mean) * (x - mean);
  const float variance = squares * 0.0625f;
  // The small term keeps equal features from dividing by 0; their z-scores all become 0.
  const float scale = std::sqrt(variance) + 1e-6f;
  FlyFeatures z;
  for (size_t i = 0; i < kFlyInputs; ++i) z[i] = (features[i] - mean) / scale;

  std::array<float, kFlyCells> activation;
  for (size_t j = 0; j < kFlyCells; ++j) {
    float a = 0;
    // An input listed twice in a cell counts twice.
    for (uint16_t input : model.projection[j]) a += z[input];
    activation[j] = a;
  }

  std::array<bool, kFlyCells> chosen{};
  FlyTag tag{};
  for (uint16_t& slot : tag) {
    float best = -std::numeric_limits<float>::infinity();
    size_t pick = 0;  // NaN activations beat nothing: cell 0 stands in
    for (size_t j = 0; j < kFlyCells; ++j) {
      // `chosen` stops a cell from winning twice. If every activation is NaN nothing passes this
      // test, each slot gets cell 0, and the tag is no longer distinct.
      if (!chosen[j] && activation[j] > best) {
        best = activation[j];
        pick = j;
      }
    }
    chosen[pick] = true;
    slot = static_cast<uint16_t>(pick);
  }
  return tag;
}

float tag_overlap(const FlyTag& a, const FlyTag& b) {
  unsigned shared = 0;
  for (uint16_t cell : a) {
    for (uint16_t other : b) {
      if (cell == other) {
        ++shared;
        // Counts a cell of `a` once even if `b` repeats it.
        break;
      }
    }
  }
  return static_cast<float>(shared) * (1.0f / static_cast<float>(kFlyActiveCells));
}

void mbon_reinforce(FlyModel& model, const FlyTag& tag, FlyAction action, float strength,
                    float rate) {
  auto& row = model.weights[static_cast<size_t>(action)];
  const float delta = strength * rate;
  for (uint16_t cell : tag) row[cell] += delta;
}

FlyDecision flybrain_decide(const FlyModel& model, const FlyFeatures& features) {
  FlyDecision d;
  d.tag = fly_hash(model, features);
  std::array<float, kFlyOutputs> sums{};
  for (size_t c = 0; c < kFlyOutputs; ++c) {
    float s = 0;
    for (uint16_t cell : d.tag) s += model.weights[c][cell];
    sums[c] = s;
  }
  size_t best = 0;
  for (size_t c = 1; c < kFlyOutputs; ++c) {
    if (sums[c] > sums[best]) best = c;
  }
  const float top = sums[best];
  float total = 0;
  // With the top sum subtracted, no exponent is above 0 and the winner's term is 1. Large finite
  // sums cannot overflow, and confidence stays between 1/3 and 1.
  for (float s : sums) total += std::exp(s - top);
  d.confidence = 1.0f / total;
  float second = -3.4028235e38f;
  for (size_t c = 0; c < kFlyOutputs; ++c) {
    if (c != best && sums[c] > second) second = sums[c];
  }
  // 0.03125 is 1/32, the tag size: sums of 48 and 0 give a margin of 1.5.
  d.margin = (top - second) * 0.03125f;
  d.action = static_cast<FlyAction>(best);
  return d;
}

void print_flybrain_verdict(std::string_view prefix, const FlyDecision& decision) {
  const float m = decision.margin;
  const std::string_view strength = m < 0.005f  ? "none"
                                    : m < 0.02f ? "weak"
                                    : m < 0.08f ? "moderate"
                                                : "strong";
  eprint("{}{}  margin {:.4f}/cell ({})  [softmax {:.1f}% — saturates, do not size on it]\n",
         prefix, fly_action_name(decision.action), m, strength, decision.confidence * 100.0f);
}

}  // namespace vmr
