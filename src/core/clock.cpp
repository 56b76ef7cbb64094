/*
 * Supplies the wall clock and a sleeper whose waits can be scaled. The two share an offset under a
 * mutex: a shortened sleep adds the time it left out, and now_ms adds the offset to the system
 * time. The factor is looked up at each sleep, with an installed value going before the settings.
 */
#include "core/clock.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "core/settings.hpp"

namespace vmr {
namespace {

std::mutex g_mutex;
int64_t g_skipped_ms = 0;  // time that scaled sleeps did not really wait

// Below 0: none installed.
std::atomic<double> g_installed_scale{-1.0};

double wait_scale() {
  const double installed = g_installed_scale.load(std::memory_order_relaxed);
  if (installed >= 0.0) return installed;
  static const double from_snapshot = wait_scale_of(current_settings());
  return from_snapshot;
}

}  // namespace

double wait_scale_of(const Settings& settings) {
  const std::string text = settings.value(Setting::WaitScale);
  char* end = nullptr;
  double d = std::strtod(text.c_str(), &end);
  // Written as !(d >= 0.0) so that NaN, which fails every ordered comparison, is refused too; the
  // end checks refuse empty text and trailing characters as in "2x".
  if (end == text.c_str() || *end != '\0' || !(d >= 0.0) || !std::isfinite(d)) return 1.0;
  return d;
}

void install_wait_scale(double scale) {
  g_installed_scale.store(scale >= 0.0 && std::isfinite(scale) ? scale : 1.0,
                          std::memory_order_relaxed);
}

int64_t now_ms() {
  using namespace std::chrono;
  int64_t real = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  std::lock_guard<std::mutex> lock(g_mutex);
  return real + g_skipped_ms;
}

int64_t now_unix_seconds() { return now_ms() / 1000; }

void sleep_ms(uint64_t ms) {
  double scaled = static_cast<double>(ms) * wait_scale();
  // At scale 0.25, a sleep of 1000 waits 250 ms and moves the clock on by 750; a scale of 1 or
  // more adds nothing.
  if (scaled < static_cast<double>(ms)) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_skipped_ms += static_cast<int64_t>(static_cast<double>(ms) - scaled);
  }
  if (scaled <= 0.0) return;
  std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(scaled * 1000.0)));
}

}  // namespace vmr
