/*
 * Builds a `vmr migrate` command line for the pool picked in the migration view, and counts the
 * panel flags that are on. The hint text and its time are written together, after both the lookup
 * and the formatting have succeeded, so an early return leaves the previous hint standing.
 */
#include "tui/keys/migration_hint.hpp"

#include <array>

#include "core/fixed_format.hpp"

namespace vmr::tui {

void migration_command_hint(UiState& ui, uint8_t action) {
  MigrationView& view = ui.migration_view;
  if (!view.selected || ui.app == nullptr) return;
  // Held until the function returns, because `pool` points into the locked list and its paused
  // flag is read while formatting.
  StateLock held(*ui.app);
  const MigrationPool* pool = nullptr;
  for (const auto& entry : ui.app->migrations.used()) {
    if (entry.address == view.selected_address) {
      pool = &entry.account;
      break;
    }
  }
  if (pool == nullptr) return;
  const std::string address = to_base58_or(view.selected_address, "?");
  std::array<char, decltype(view.command_hint)::capacity()> buffer;
  Result<std::string_view> text;
  switch (action & 3) {
    case 0:
      text = format_fixed(buffer, "vmr migrate deposit {} <amount> --keypair <path>", address);
      break;
    case 1:
      text = format_fixed(buffer, "vmr migrate {} {} --keypair <path>",
                          pool->paused != 0 ? "unpause" : "pause", address);
      break;
    default:
      text = format_fixed(buffer, "vmr migrate close {} --keypair <path>", address);
      break;
  }
  if (!text) return;
  view.command_hint.assign(*text);
  view.command_hint_time = ui.app->seams.now_unix_seconds();
}

uint8_t count_visible_panels(const UiState& ui) {
  unsigned count = 0;
  for (bool visible : ui.panel_visible) count += visible ? 1 : 0;
  // With all 16 flags set the count wraps to 0.
  return static_cast<uint8_t>(count % 16);
}

}  // namespace vmr::tui
