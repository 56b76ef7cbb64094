#include "tui/term/capabilities.hpp"

namespace vmr::tui {

bool Capabilities::detecting() const {
  std::lock_guard lock(mutex_);
  return !features_.primary_attributes;
}

void Capabilities::on_mode_report(unsigned mode, unsigned value) {
  // 0 is "not recognised" and 4 "permanently reset": the terminal cannot do it.
  const bool known = value != 0 && value != 4;
  std::lock_guard lock(mutex_);
  switch (mode) {
    case 1016:
      features_.pixel_mouse = known;
      break;
    case 2027:
      features_.grapheme_width = known;
      break;
    case 2031:
      features_.colour_scheme_reports = known;
      break;
    default:
      break;
  }
}

void Capabilities::on_cursor_report(unsigned /*row*/, unsigned col) {
  std::lock_guard lock(mutex_);
  // Both probes start at the home position: the first wrote one blank at width 1, the second
  // one blank at scale 2. A terminal that ignores the sequence leaves the cursor at column 1.
  ++cursor_reports_;
  if (cursor_reports_ == 1) features_.explicit_width = col == 2;
  if (cursor_reports_ == 2) features_.scaled_text = col == 3;
}

void Capabilities::on_keyboard_flags(unsigned flags) {
  std::lock_guard lock(mutex_);
  features_.keyboard_protocol = true;
  features_.keyboard_flags = static_cast<uint8_t>(flags);
}

void Capabilities::on_graphics_reply(std::string_view body) {
  // "Gi=1;OK" for the query; an error text otherwise.
  const size_t semi = body.find(';');
  const bool ok = semi != std::string_view::npos && body.substr(semi + 1) == "OK";
  std::lock_guard lock(mutex_);
  features_.graphics = ok;
}

void Capabilities::on_in_band_resize() {
  std::lock_guard lock(mutex_);
  features_.in_band_resize = true;
}

void Capabilities::on_colour_scheme(unsigned value) {
  std::lock_guard lock(mutex_);
  features_.colour_scheme = value == 1   ? ColourScheme::Dark
                            : value == 2 ? ColourScheme::Light
                                         : ColourScheme::Unknown;
}

void Capabilities::on_primary_attributes() {
  {
    std::lock_guard lock(mutex_);
    features_.primary_attributes = true;
  }
  arrived_.notify_all();
}

void Capabilities::on_status_report() {
  {
    std::lock_guard lock(mutex_);
    ++status_reports_;
  }
  arrived_.notify_all();
}

unsigned Capabilities::status_reports() const {
  std::lock_guard lock(mutex_);
  return status_reports_;
}

bool Capabilities::wait_for_status_report(unsigned seen, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] { return status_reports_ > seen; });
}

bool Capabilities::wait_for_primary_attributes(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, limit, [this] { return features_.primary_attributes; });
}

TerminalFeatures Capabilities::features() const {
  std::lock_guard lock(mutex_);
  return features_;
}

}  // namespace vmr::tui
