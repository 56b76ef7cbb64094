// A one-byte flag that threads read and write without the state lock (the quit flag, the
// agents-running flag). A reader that misses a change runs one more round, so relaxed order is
// enough. Copying a record that holds one copies the flag's current value.
#pragma once

#include <atomic>

namespace vmr::tui {

class SharedFlag {
 public:
  SharedFlag(bool value = false) : value_(value) {}
  SharedFlag(const SharedFlag& other) : value_(other.load()) {}
  SharedFlag& operator=(const SharedFlag& other) {
    store(other.load());
    return *this;
  }
  bool load() const { return value_.load(std::memory_order_relaxed); }
  void store(bool value) { value_.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<bool> value_;
};

}  // namespace vmr::tui
