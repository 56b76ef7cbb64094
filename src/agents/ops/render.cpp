/*
 * Turns a snapshot of the fleet into one frame of text. ops_render writes the header and then
 * either an explanation, when there are no agents to show or the fleet is unknown, or one block
 * for each agent followed by a feed of their merged actions. Every writer appends to the same
 * string, so the order of calls is the layout. The current time is passed in, which makes a frame
 * depend on its arguments alone. Text from the service is cut or shortened, then sanitized, and
 * padded last, so that columns are measured on what is shown.
 */
#include "agents/ops/render.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/sanitize.hpp"
#include "core/service_endpoints.hpp"
#include "core/settings.hpp"

namespace vmr::ops {
namespace {

// Five minutes; a running agent whose last tick is older is marked STALE.
constexpr int64_t kStaleAfterMs = 300'000;
constexpr size_t kFeedLines = 12;

// There is no default case, so compilers can warn when a new status is not handled. Unknown shares
// the final return with values outside the enumeration.
std::string_view status_glyph(OpsAgentStatus status) {
  switch (status) {
    case OpsAgentStatus::Running:
      return "●";
    case OpsAgentStatus::Paused:
      return "‖";
    case OpsAgentStatus::Stopped:
      return "○";
    case OpsAgentStatus::Unreachable:
      return "?";
    case OpsAgentStatus::Unknown:
      break;
  }
  return "✗";
}

struct KindLook {
  std::string_view glyph;
  std::string_view label;
};

KindLook kind_look(OpsActionKind kind) {
  switch (kind) {
    case OpsActionKind::Open:
      return {"▲", "open"};
    case OpsActionKind::Add:
      return {"+", "add"};
    case OpsActionKind::Exit:
      return {"▼", "exit"};
    case OpsActionKind::Skip:
      return {"·", "skip"};
    case OpsActionKind::Error:
      return {"✗", "err"};
    case OpsActionKind::Info:
      break;
  }
  return {"i", "info"};
}

// Outside text cut to `cap` bytes, then made safe to show.
std::string shown(std::string_view text, size_t cap = std::string_view::npos) {
  // The cut counts bytes and may split a UTF-8 character, so sanitizing has to come after it.
  return sanitize_outside_line(text.substr(0, cap));
}

std::string shown_address(std::string_view text) {
  return sanitize_outside_line(ops_shorten_address(text));
}

// "+" for a value of 0 or more; a negative value carries its own minus sign. A negative zero
// prints as zero.
std::string signed_fixed(double x, int decimals) {
  // Negative zero equals 0 and also passes the x >= 0 test, so without this line it would print as
  // "+-0.0000".
  if (x == 0) x = 0;
  return fmt::format("{}{:.{}f}", x >= 0 ? "+" : "", x, decimals);
}

std::string no_key_message(const Settings& settings) {
  return "no API key on this host -- the fleet is UNKNOWN, not empty.\n  fix: vmr agent login " +
         shown_word(settings.value(Setting::ApiKeyPrefix)) + "...   (or: export VELMOR_KEY=...)";
}

std::string unreachable_message(const Settings& settings) {
  return "could not reach " + settings.service_host_name() + std::string(kServiceAgentsPath) +
         " -- the fleet is UNKNOWN, not empty.\n"
         "  fix: check connectivity, then re-run. Do NOT read this as zero agents.";
}

std::string zero_message(const Settings& settings) {
  return "0 agents registered to this key. This is a real, healthy zero.\n  spawn one: POST " +
         redact_url(settings.service_address(kServiceAgentsPath)) + "  (max 20 per owner)";
}

void write_fleet_line(std::string& out, const OpsSnapshot& snapshot) {
  const size_t n = snapshot.agents.size();
  out += fmt::format(" vmr ops · Velmor trading agents · {} agent(s)", n);
  if (n > 0) {
    const auto running = std::ranges::count_if(
        snapshot.agents, [](const OpsAgent& a) { return a.status == OpsAgentStatus::Running; });
    out += fmt::format(" · {} running · net {} SOL", running,
                       signed_fixed(ops_total_pnl(snapshot), 4));
    const uint32_t trades = ops_total_trades(snapshot);
    // Without any trades the win count is left out, as "0/0 win" would say nothing.
    if (trades != 0) {
      uint32_t wins = 0;
      for (const OpsAgent& a : snapshot.agents) wins += a.wins;
      out += fmt::format(" · {}/{} win", wins, trades);
    }
  }
  if (std::ranges::any_of(snapshot.agents, ops_agent_is_live)) out += "  ** LIVE MONEY **";
  out += '\n';
}

void write_agent(std::string& out, const OpsAgent& a, int64_t now_ms) {
  out += "\n ";
  out += status_glyph(a.status);
  out += ' ';
  // Each cap is smaller than its column (14 bytes in 15, a 12-character address in 14, 10 in 11),
  // which leaves a gap before the next field.
  ops_write_padded(out, shown(a.name, 14), 15);
  ops_write_padded(out, shown_address(a.wallet), 14);
  ops_write_padded(out, shown(a.strategy, 10), 11);
  ops_write_padded(out, ops_agent_is_live(a) ? "LIVE" : "paper", 6);
  double deployed = 0;
  for (const OpsPosition& p : a.positions) deployed += p.cost;
  // The bar shows the share of the budget held in positions: costs of 0.2 and 0.3 against a budget
  // of 1 fill five of ten cells. A budget of 0 gives an empty bar instead of a division by zero.
  write_fraction_bar(out, a.budget > 0 ? deployed / a.budget : 0);
  out += fmt::format(" {} SOL", signed_fixed(a.pnl, 4));
  if (a.trades > 0) {
    const float rate = static_cast<float>(a.wins) * 100.0f / static_cast<float>(a.trades);
    out += fmt::format("  {}/{} {:.0f}%", a.wins, a.trades, rate);
  }
  // Applies to running agents, since a paused or stopped one is not expected to tick. An age of
  // exactly 300'000 ms is not yet stale.
  if (a.status == OpsAgentStatus::Running &&
      (a.last_tick_at == 0 || now_ms - a.last_tick_at > kStaleAfterMs)) {
    out += "  STALE";
  }
  out += '\n';
  // The format supplies the minus sign of the stop, so its absolute value is passed and -20 and 20
  // both print as "-20%".
  out += fmt::format(
      "     goal    budget {:.3f} SOL · target +{:.0f}% · stop -{:.0f}% · trail {:.0f}% · max {} "
      "pos\n",
      a.budget, a.target, std::fabs(a.stop), a.trail, a.max_positions);
  out +=
      fmt::format("     memory  {} trades · {} action(s) · last tick ", a.trades, a.actions.size());
  if (a.last_tick_at == 0) {
    out += "never";
  } else {
    format_age_ms(out, now_ms - a.last_tick_at);
    out += " ago";
  }
  out += '\n';
  const double stop = std::fabs(a.stop);
  const double span = std::fabs(a.target) + stop;
  for (const OpsPosition& p : a.positions) {
    out += "     hold    ";
    ops_write_padded(out, shown_address(p.mint), 14);
    out += fmt::format("{:.4f} SOL  {}%  ", p.cost, signed_fixed(p.peak, 1));
    // Places the peak on a scale from the stop (empty) to the target (full). With target 50, stop
    // -20 and peak 15 this is (15 + 20) / 70 = 0.5, five cells. A zero span would divide by zero.
    write_fraction_bar(out, span == 0 ? 0 : (p.peak + stop) / span);
    out += "  ";
    format_age_ms(out, now_ms - p.opened_at);
    out += '\n';
  }
}

void write_time_of_day(std::string& out, int64_t t_ms) {
  if (t_ms <= 0) {
    out += "  --:--  ";
    return;
  }
  // Seconds since midnight UTC: 1'700'000'000'000 ms leaves 80'000 s, printed as 22:13:20.
  const int64_t s = (t_ms / 1000) % 86'400;
  out += fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

// Refers to an action by its indexes in the snapshot, so sorting moves small entries and copies no
// text.
struct FeedEntry {
  int64_t t;
  size_t agent;
  size_t action;
};

void write_feed(std::string& out, const OpsSnapshot& snapshot, uint16_t w) {
  out += '\n';
  ops_write_rule(out, "─", w);
  out += " LIVE FEED  (newest first, UTC)\n";
  ops_write_rule(out, "─", w);
  std::vector<FeedEntry> feed;
  for (size_t i = 0; i < snapshot.agents.size(); ++i) {
    const auto& actions = snapshot.agents[i].actions;
    for (size_t j = 0; j < actions.size(); ++j) feed.push_back({actions[j].t, i, j});
  }
  if (feed.empty()) {
    out += " no actions recorded yet\n";
    return;
  }
  // The stable sort keeps actions with equal times in the order of the agents and of their lists,
  // so redraws do not shuffle them.
  std::ranges::stable_sort(feed, [](const FeedEntry& a, const FeedEntry& b) { return a.t > b.t; });
  for (size_t k = 0; k < std::min(feed.size(), kFeedLines); ++k) {
    const OpsAgent& agent = snapshot.agents[feed[k].agent];
    const OpsAction& action = agent.actions[feed[k].action];
    const KindLook look = kind_look(action.kind);
    out += ' ';
    write_time_of_day(out, action.t);
    out += "  ";
    ops_write_padded(out, shown(agent.name, 12), 13);
    out += look.glyph;
    out += ' ';
    ops_write_padded(out, look.label, 5);
    if (action.mint) {
      ops_write_padded(out, shown_address(*action.mint), 14);
    } else {
      // Fills the address column so that the detail text stays aligned.
      out.append(14, ' ');
    }
    out += shown(action.detail, 46);
    if (action.pnl) out += "  " + signed_fixed(*action.pnl, 4);
    out += '\n';
  }
  if (feed.size() > kFeedLines) {
    out += fmt::format(" … {} older action(s) not shown\n", feed.size() - kFeedLines);
  }
}

}  // namespace

uint16_t ops_frame_width(uint16_t width) { return width <= 80 ? 80 : width; }

void ops_write_rule(std::string& out, std::string_view glyph, size_t n) {
  out.reserve(out.size() + glyph.size() * n + 1);
  for (size_t i = 0; i < n; ++i) out += glyph;
  out += '\n';
}

// The short form takes 6 + 2 + 4 = 12 characters, so a text of up to 12 is returned whole.
std::string ops_shorten_address(std::string_view text) {
  if (text.size() <= 12) return std::string(text);
  return std::string(text.substr(0, 6)) + ".." + std::string(text.substr(text.size() - 4));
}

// Counts the bytes that do not continue a UTF-8 character, so "—" is one column, not three. Longer
// text is written uncut.
void ops_write_padded(std::string& out, std::string_view text, size_t columns) {
  out += text;
  const size_t width = static_cast<size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  if (width < columns) out.append(columns - width, ' ');
}

void write_fraction_bar(std::string& out, double x) {
  if (!(x > 0)) x = 0;  // NaN too
  // Keeps n at 10 or below; a larger value would draw a bar longer than ten cells.
  if (x > 1) x = 1;
  const auto n = static_cast<size_t>(std::round(x * 10));
  out += '[';
  for (size_t i = 0; i < n; ++i) out += "█";
  for (size_t i = n; i < 10; ++i) out += "░";
  out += ']';
}

// Shows at most two units, rounded down: 61'000 gives "1m01s", 3'660'000 gives "1h01m" and
// 90'000'000 gives "1d".
void format_age_ms(std::string& out, int64_t ms) {
  if (ms < 0) {
    out += "just now";
  } else if (ms < 60'000) {
    out += fmt::format("{}s", ms / 1000);
  } else if (ms < 3'600'000) {
    out += fmt::format("{}m{:02}s", ms / 60'000, ms / 1000 % 60);
  } else if (ms < 86'400'000) {
    out += fmt::format("{}h{:02}m", ms / 3'600'000, ms / 60'000 % 60);
  } else {
    out += fmt::format("{}d", ms / 86'400'000);
  }
}

std::string ops_render(const Settings& settings, const OpsSnapshot& snapshot, int64_t now_ms,
                       uint16_t width) {
  const uint16_t w = ops_frame_width(width);
  std::string out;
  ops_write_rule(out, "═", w);
  write_fleet_line(out, snapshot);
  ops_write_rule(out, "═", w);
  std::string explanation;
  // The order matters: the list of agents may also be empty because the fleet could not be read,
  // so "a real, healthy zero" is claimed just after both failures are ruled out.
  if (!snapshot.key_accepted) {
    explanation = no_key_message(settings);
  } else if (!snapshot.reached) {
    explanation = unreachable_message(settings);
  } else if (snapshot.agents.empty()) {
    explanation = zero_message(settings);
  }
  if (!explanation.empty()) {
    out += "\n  " + explanation + "\n\n";
    ops_write_rule(out, "═", w);
    return out;
  }
  for (const OpsAgent& agent : snapshot.agents) write_agent(out, agent, now_ms);
  write_feed(out, snapshot, w);
  ops_write_rule(out, "═", w);
  return out;
}

}  // namespace vmr::ops
