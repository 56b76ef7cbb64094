#include "tui/state/feed_state.hpp"

#include <memory>

namespace vmr::tui {

const FeedState& default_feed_state() {
  // Built once, on the heap: the record is too large for a thread's stack.
  static const std::unique_ptr<const FeedState> image = std::make_unique<const FeedState>();
  return *image;
}

}  // namespace vmr::tui
