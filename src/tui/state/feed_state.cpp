/*
 * Supplies the feed state's start image and the two operations of a post that need more than a
 * field read: cutting its text to fit and telling who wrote it.
 */
#include "tui/state/feed_state.hpp"

#include <algorithm>
#include <memory>

#include "core/strings.hpp"

namespace vmr::tui {

namespace {

constexpr std::array<std::string_view, 7> kDefaultBoards = {
    "/defi/", "/quant/", "/crypto/", "/meme/", "/nft/", "/alpha/", "/scam/"};

}  // namespace

void FeedItem::set_text(std::string_view t) {
  t = utf8_prefix(t, kFeedItemText);
  text_length = static_cast<uint16_t>(t.size());
  std::copy_n(t.data(), text_length, text.data());
  // Two posts with the same text hold the same bytes, whatever a reused item held before.
  std::fill(text.begin() + text_length, text.end(), '\0');
}

const FeedState& default_feed_state() {
  // Built once, on the heap: the record is too large for a thread's stack.
  static const std::unique_ptr<const FeedState> image = [] {
    auto feed = std::make_unique<FeedState>();
    for (std::string_view name : kDefaultBoards) {
      feed->boards[feed->board_count++].name.assign(name);
    }
    return std::unique_ptr<const FeedState>(std::move(feed));
  }();
  return *image;
}

PostAuthor post_author_kind(const FeedItem& item) {
  // Only the low two bits count: a role of 7 reads as 3, matches no case and goes on to the
  // source, where kSourceRelay ends as OtherAgent.
  switch (item.role & 3) {
    case kRoleUser:
      return PostAuthor::User;
    case kRolePeer:
      return PostAuthor::Peer;
    case kRoleSystem:
      return PostAuthor::System;
    default:
      break;
  }
  switch (item.source) {
    case kSourceRisk:
      return PostAuthor::RiskAgent;
    case kSourceScout:
      return PostAuthor::ScoutAgent;
    case kSourceLocal:
      return PostAuthor::LocalAgent;
    case kSourceSystem:
      return PostAuthor::SystemAgent;
    default:
      return PostAuthor::OtherAgent;
  }
}

}  // namespace vmr::tui
