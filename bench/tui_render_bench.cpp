// Cost of putting the terminal application's screen on the terminal: time and bytes of a whole
// 200 x 60 frame, of a frame with one changed cell, and of a frame where every cell changed.
// The bytes go to a writer that only counts them.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "tui/term/renderer.hpp"

namespace {

using vmr::Result;
using vmr::tui::Colour;
using vmr::tui::Renderer;
using vmr::tui::Screen;
using vmr::tui::Style;
using vmr::tui::TermWriter;

constexpr int kRows = 60;
constexpr int kCols = 200;

class CountingSink final : public vmr::Writer {
 public:
  Result<void> write(std::string_view bytes) override {
    bytes_ += bytes.size();
    return {};
  }
  uint64_t bytes_ = 0;
};

// A screen like a tiled dashboard: bordered panels, text in a few colours, a chart of braille
// cells. `shift` changes every cell's character and colour.
Screen dashboard(int shift) {
  Screen screen(kRows, kCols);
  const Style border{Colour::hex(0x5c6370), Colour::hex(0x1e2127), false};
  const Style text{Colour::hex(0xabb2bf + static_cast<uint32_t>(shift)), Colour::hex(0x1e2127),
                   false};
  const Style value{Colour::hex(0x98c379), Colour::hex(0x1e2127), true};
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const bool edge = r % 15 == 0 || c % 50 == 0;
      const uint32_t ch = edge               ? (r % 15 == 0 ? '-' : '|')
                          : (r + c) % 7 == 0 ? 0x2800 + static_cast<uint32_t>((r * c + shift) % 256)
                                             : 'a' + static_cast<uint32_t>((r + c + shift) % 26);
      screen.at(r, c) = {ch, edge ? border : ((c / 10) % 2 ? value : text)};
    }
  }
  return screen;
}

void BM_RenderWholeFrame(benchmark::State& state) {
  const Screen screen = dashboard(0);
  CountingSink sink;
  TermWriter out(sink);
  Renderer renderer;
  for (auto _ : state) {
    renderer.invalidate();
    if (!renderer.render(screen, out)) state.SkipWithError("render failed");
  }
  state.counters["bytes"] =
      static_cast<double>(sink.bytes_) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RenderWholeFrame);

void BM_RenderOneChangedCell(benchmark::State& state) {
  Screen screen = dashboard(0);
  CountingSink sink;
  TermWriter out(sink);
  Renderer renderer;
  (void)renderer.render(screen, out);
  sink.bytes_ = 0;
  uint32_t flip = 0;
  for (auto _ : state) {
    screen.at(30, 100).ch = 'x' + (flip ^= 1);
    if (!renderer.render(screen, out)) state.SkipWithError("render failed");
  }
  state.counters["bytes"] =
      static_cast<double>(sink.bytes_) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RenderOneChangedCell);

void BM_RenderEveryCellChanged(benchmark::State& state) {
  const Screen frames[2] = {dashboard(0), dashboard(1)};
  CountingSink sink;
  TermWriter out(sink);
  Renderer renderer;
  (void)renderer.render(frames[0], out);
  sink.bytes_ = 0;
  int next = 1;
  for (auto _ : state) {
    if (!renderer.render(frames[next], out)) state.SkipWithError("render failed");
    next ^= 1;
  }
  state.counters["bytes"] =
      static_cast<double>(sink.bytes_) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RenderEveryCellChanged);

}  // namespace
