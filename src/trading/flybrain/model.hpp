// The flybrain predictor: a small classifier after the mushroom body of the fruit fly. Sixteen
// input features are z-scored and projected at random into 640 Kenyon cells of six inputs each;
// the 32 most active cells form a sparse tag (a locality-sensitive hash: similar inputs share most
// of their tag). Three output neurons, one per action, sum a learned weight over the tag's cells,
// and the largest sum is the action. Learning raises or lowers the weights of one action's row
// over a tag. All arithmetic is f32 in a fixed order, so a seed and its inputs give the same
// decisions on every machine (the library is built without FMA contraction).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vmr {

inline constexpr size_t kFlyInputs = 16;
inline constexpr size_t kFlyCells = 640;
inline constexpr size_t kFlyInputsPerCell = 6;
inline constexpr size_t kFlyActiveCells = 32;
inline constexpr size_t kFlyOutputs = 3;
// The projection seed of every model that is trained, saved or used for a live decision.
inline constexpr uint64_t kFlySeed = 0xF1ABDA17;
// 100 - 100 * 32 / 640, as the reports print it.
inline constexpr int kFlySparsityPercent = 95;

using FlyFeatures = std::array<float, kFlyInputs>;
// Cell indices in the order they were chosen.
using FlyTag = std::array<uint16_t, kFlyActiveCells>;

enum class FlyAction : uint8_t { Hold = 0, Buy = 1, Sell = 2 };

// "HOLD", "BUY" or "SELL".
std::string_view fly_action_name(FlyAction action);

struct FlyModel {
  // Row 0 HOLD, row 1 BUY, row 2 SELL.
  std::array<std::array<float, kFlyCells>, kFlyOutputs> weights{};
  // The input indices (0 to 15) of each cell; they may repeat within a cell.
  std::array<std::array<uint16_t, kFlyInputsPerCell>, kFlyCells> projection{};
};

struct FlyDecision {
  float confidence = 0;  // the softmax probability of the chosen action
  float margin = 0;      // the gap to the runner-up, per active cell
  FlyTag tag{};
  FlyAction action = FlyAction::Hold;
};

// A model whose projection is drawn from `seed` (xoshiro256++ seeded by SplitMix64), with all
// weights 0.
FlyModel flybrain_init_projection(uint64_t seed);

// The 32 most active cells for `features`, ties to the lower index.
FlyTag fly_hash(const FlyModel& model, const FlyFeatures& features);

// The share of a's cells that also occur in b (0 to 1).
float tag_overlap(const FlyTag& a, const FlyTag& b);

// Adds strength x rate to the weight of `action` at every cell of `tag`; a negative strength
// depresses.
void mbon_reinforce(FlyModel& model, const FlyTag& tag, FlyAction action, float strength,
                    float rate);

// The action whose row sums highest over the tag of `features` (ties to the lower action, so an
// untrained model answers HOLD), with its softmax confidence and per-cell margin.
FlyDecision flybrain_decide(const FlyModel& model, const FlyFeatures& features);

// The verdict as one line on standard error: `prefix`, the action, its margin and strength word,
// and the confidence.
void print_flybrain_verdict(std::string_view prefix, const FlyDecision& decision);

// ---- The generators behind the projection (exposed for their tests).

struct SplitMix64 {
  uint64_t state;
  uint64_t next();
};

struct Xoshiro256pp {
  std::array<uint64_t, 4> s;
  // State words from the first four outputs of SplitMix64 started at `seed`.
  static Xoshiro256pp seeded(uint64_t seed);
  uint64_t next();
};

}  // namespace vmr
