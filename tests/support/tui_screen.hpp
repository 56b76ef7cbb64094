// Terminal-application panels in tests: reading one row of an in-memory screen, states holding
// as many pools as a case needs, and the filled state with its screen record.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/account_fixtures.hpp"
#include "support/tui_state_fixture.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/pool_map.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/term/screen.hpp"

namespace vmr::testing {

// Row `row` of `screen` as UTF-8 text, one code point per cell.
inline std::string tui_screen_row(const tui::Screen& screen, int row) {
  std::string out;
  for (int col = 0; col < screen.cols(); ++col)
    tui::append_utf8(out, tui::cell_at(screen, row, col).ch);
  return out;
}

// `length` cells of row `row` from column `col` as text.
inline std::string tui_screen_text_at(const tui::Screen& screen, int row, int col, int length) {
  std::string out;
  for (int c = col; c < col + length; ++c) tui::append_utf8(out, tui::cell_at(screen, row, c).ch);
  return out;
}

// An expected row `width` cells wide: blanks with each text placed at its column, cut at the
// row's end.
inline std::string tui_row_cells(std::initializer_list<std::pair<size_t, std::string>> cells,
                                 size_t width) {
  std::string row(width, ' ');
  for (const auto& [col, text] : cells) {
    if (col < width)
      row.replace(col, std::min(text.size(), width - col), text.substr(0, width - col));
  }
  return row;
}

// Every row of `screen` against `rows` (each without its trailing blanks); rows past the list
// must be blank.
inline void tui_expect_screen_rows(const tui::Screen& screen,
                                   const std::vector<std::string>& rows) {
  for (int row = 0; row < screen.rows(); ++row) {
    std::string text = tui_screen_row(screen, row);
    text.erase(text.find_last_not_of(' ') + 1);
    const size_t index = static_cast<size_t>(row);
    EXPECT_EQ(text, index < rows.size() ? rows[index] : std::string()) << "row " << row;
  }
}

// Stores `fields` as the pool at `address`.
inline void tui_put_pool(tui::AppState& state, const Pubkey& address, const PoolFields& fields) {
  tui::StateLock held(state);
  EXPECT_TRUE(tui::pool_map_upsert(held, state.pool_map, address, pool_account(fields).bytes()));
}

// `count` pools with distinct addresses (from key 0x40 up) and falling TVL, the first the
// largest; their mints are the fixture's defaults, so they all show one pair label.
inline void tui_put_pools(tui::AppState& state, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    PoolFields fields;
    fields.balance0 = 1'000'000'000ull * (count - i);
    fields.balance1 = 0;
    Pubkey address = fixture_key(0x40);
    address.bytes[30] = static_cast<uint8_t>(i >> 8);
    address.bytes[31] = static_cast<uint8_t>(i);
    tui_put_pool(state, address, fields);
  }
}

// The fixture's filled state and a screen record that points at it.
struct TuiFilledUi {
  std::unique_ptr<tui::AppState> state = filled_tui_state();
  tui::UiState ui;
  TuiFilledUi() { ui.app = state.get(); }
};

}  // namespace vmr::testing
