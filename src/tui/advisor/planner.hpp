// The advisor's local planner: answers a question in plain language without the model. A keyword
// classifier picks what the question is about; a short plan of actions runs over the loaded data,
// each action posting its tool line and text to the chat log; the findings add insights and
// further steps; and one composed answer ends the task with a score, the wallet's budget tier,
// how fresh the data is and a verdict.
#pragma once

#include <span>
#include <string_view>

#include "tui/advisor/advisor_context.hpp"
#include "tui/advisor/advisor_task.hpp"

namespace vmr::tui {

// The classifier reads at most this many bytes of a question.
inline constexpr size_t kClassifyBytes = 256;

// What `text` asks about. `address_found` says whether the question names a pool address, which
// the pool-analysis keywords need.
AdvisorIntent advisor_classify_intent(std::string_view text, bool address_found);

// Whether any of `keywords` occurs in `text` as written.
bool first_keyword_in(std::string_view text, std::span<const std::string_view> keywords);

// Sets the task's stable, tvl and paused fields from `pool`, stores the pool's address as the
// advisor's last analysed pool, and takes has_farm and farm_apr from the first farm of that pool
// (the APR only when it has stake). Takes the state lock itself, twice; the caller must not
// hold it.
void fill_pool_analysis(AppState& state, AdvisorTask& task, const PoolInfo& pool);

// Classifies `text` and answers it with the planner; the pool address is the first base58 token
// of the whole text.
void advisor_ask_planner(AdvisorContext& context, std::string_view text);

// Plans the task's intent, runs the steps and posts the composed answer. Takes the state lock
// itself as each step needs it; the caller must not hold it.
void advisor_run_plan(AdvisorContext& context, AdvisorTask& task);

// Runs one action on the task: its tool line, its text and what it records.
void advisor_run_action(AdvisorContext& context, AdvisorAction action, AdvisorTask& task);

// Posts the task's answer: header, score, tier, freshness, insights and verdict. Nothing when the
// answer is empty, nor for a status question without insights.
void advisor_compose_answer(AdvisorContext& context, const AdvisorTask& task);

// The fixed text of the memecoin launch guide.
extern const std::string_view kLaunchGuideText;

}  // namespace vmr::tui
