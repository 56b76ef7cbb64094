/*
 * Passes one question to the one-shot advisor and returns its result unchanged.
 */
#include "tui/app/one_shot.hpp"
#include "tui/tui.hpp"

namespace vmr {

CommandResult run_advisor_question(const Context& ctx, std::string_view question) {
  return tui::run_one_shot_advisor(ctx, question);
}

}  // namespace vmr
