// One finding of the advisor's risk and opportunity scans, and the ring of the last 64 that the
// shared state keeps for the AI panel.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tui/state/ring.hpp"

namespace vmr::tui {

inline constexpr size_t kFindingText = 160;
inline constexpr size_t kFindingsRingSize = 64;

// What a finding suggests the user do.
enum class ScanAction : uint8_t {
  Hold = 0,
  Increase = 1,
  Decrease = 2,
  Enter = 3,
  Exit = 4,
  Rebalance = 5,
};

inline constexpr uint8_t kFindingRisk = 0;
inline constexpr uint8_t kFindingOpportunity = 1;

struct ScanFinding {
  int64_t time = 0;                       // Unix seconds; 0 until the finding is stored in the ring
  uint8_t kind = 0;                       // kFindingRisk or kFindingOpportunity
  uint8_t action = 0;                     // a ScanAction
  std::array<uint8_t, 32> subject{};      // zero in every finding the scans make
  std::array<char, kFindingText> text{};  // zero after text_len
  uint8_t text_len = 0;
  uint8_t confidence = 0;  // 0..100
  uint32_t state = 0;      // low two bits 0: still pending

  std::string_view view() const { return {text.data(), text_len}; }
};

using FindingsRing = Ring<ScanFinding, kFindingsRingSize>;

}  // namespace vmr::tui
