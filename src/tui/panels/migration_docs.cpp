#include "tui/panels/migration_docs.hpp"

#include <algorithm>

#include "core/fixed_format.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/numbers.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

using Lines = std::span<const std::string_view>;

// Indexed by section, in the same order as kSectionHeadings, kSectionLines, kMigrationDocAnchors
// and the function list in draw_migration_docs, so a section that moves has to move in all of
// them. These names go into the fixed header row, while the headings scroll with the text.
constexpr std::array<std::string_view, kMigrationDocSections> kSectionTabs = {
    "1. Overview",           "2. Migration Types", "3. Quick Reference", "4. Tutorials",
    "5. Strategy Templates", "6. Referral System", "7. Error Reference"};
constexpr std::array<std::string_view, kMigrationDocSections> kSectionHeadings = {
    "== 1. Overview ==",       "== 2. Migration Types ==",    "== 3. Quick Reference ==",
    "== 4. Tutorials ==",      "== 5. Strategy Templates ==", "== 6. Referral System ==",
    "== 7. Error Reference =="};

// ---- Section 1 ----

constexpr std::array<std::string_view, 10> kLifecycle = {
    "Migration Pool Lifecycle:",
    "",
    "  CREATE --> DEPOSIT --> [START] --> ACTIVE --> [END] --> CLOSE",
    "    |          |           |          |          |         |",
    "    |          |           |          |          |         +- Reclaim tokens",
    "    |          |           |          |          +- No more swaps",
    "    |          |           |          +- Users swap old -> new",
    "    |          |           +- Swaps begin",
    "    |          +- Authority deposits new tokens",
    "    +- Authority creates pool (type, flags, params, times)"};

// One row fills one line, with its three texts at columns 2, 21 and 42.
struct FeatureRow {
  std::string_view feature, dex, migration;
};
// The ten rows are part of the 27 lines of section 1: 2 for the heading, 10 of lifecycle, 1 blank,
// 3 of table titles, 10 rows and 1 blank. One more row moves the later sections down by one line.
constexpr std::array<FeatureRow, 10> kFeatures = {{
    {"Price", "Dynamic (supply/demand)", "Fixed (authority-set)"},
    {"Slippage", "Yes (size-dependent)", "No (constant rate)"},
    {"Liquidity", "Both sides deposited", "Only new tokens"},
    {"Duration", "Permanent", "Time-bounded"},
    {"Direction", "Bidirectional", "One-way (old->new)"},
    {"Vesting", "No", "Types 3, 10, 11"},
    {"Caps", "No", "Types 7, 9"},
    {"Access ctrl", "Open to all", "Whitelist (Type 8)"},
    {"Referrals", "No", "Multi-level system"},
    {"Old tokens", "Stay in pool", "Vault or burned"},
}};

// ---- Section 2 ----

struct TypeEntry {
  // `flags` holds "--" for a type without a flag of its own. `description` and `use_case` get a
  // line each, so they should stay short enough for one row: the window's edge cuts them.
  std::string_view name, difficulty, flags, description, use_case;
};
// The position is the type number: doc_types prints the index, [0] to [12]. Reordering the entries
// would renumber the types on screen, while kQuickRows, kTemplates and the tutorials carry their
// type numbers as written text.
constexpr std::array<TypeEntry, 13> kTypes = {{
    {"Simple 1:1", "Beginner", "--", "Swap old tokens for new tokens at a 1:1 ratio.",
     "Token rebrands, simple migrations with matching supply."},
    {"Fixed Ratio", "Beginner", "--", "Convert at a fixed ratio (e.g., 100:1 or 1:50).",
     "Denominations, token splits, mergers."},
    {"Ratio + Fee", "Beginner", "--", "Fixed ratio with a fee deducted (in basis points).",
     "Revenue-generating migrations, protocol fees."},
    {"Vesting", "Intermediate", "VEST", "Tokens vest over time with periodic claim intervals.",
     "Prevent dumps, align incentives long-term."},
    {"Time-Decay Bonus", "Intermediate", "DECAY",
     "Bonus starts high and decays to zero by end_time.",
     "Early bird incentives, time-sensitive migrations."},
    {"Burn-and-Mint", "Intermediate", "BURN",
     "Old tokens are burned (not stored), new tokens minted.",
     "Supply reduction, deflationary migrations."},
    {"Multi-Token Merge", "Advanced", "--", "Merge 2 old tokens into 1 new token.",
     "Token consolidation, multi-chain merges."},
    {"Capped (FCFS)", "Intermediate", "--", "First-come-first-served with total migration cap.",
     "Limited supply, exclusive access events."},
    {"Gated (Whitelist)", "Intermediate", "GATED", "Authority must co-sign each swap transaction.",
     "KYC, partner-only, verified holder migrations."},
    {"Per-Wallet Cap", "Beginner", "WLCAP", "Each wallet has a maximum migration amount.",
     "Fair distribution, anti-whale measures."},
    {"Vest + Bonus", "Advanced", "VEST+DECAY", "Early bonus that decays, plus vesting schedule.",
     "Complex incentives combining early + long-term."},
    {"Burn + Vest", "Advanced", "BURN+VEST", "Old tokens burned, new tokens vest over time.",
     "Deflationary + vesting combination."},
    {"SOL-for-Token", "Intermediate", "SOL", "Send SOL, receive tokens at a fixed rate.",
     "Token launches, SOL-denominated sales."},
}};

// ---- Section 3 ----

struct QuickRow {
  // `after` is what the user still has to do once the swap is through: nothing, or claiming for
  // the types that vest.
  std::string_view label, command, after, flag;
};
// The two command texts are shared by most rows. The --min-out form stands at type 4, where the
// bonus falls with time, and at type 7, where the cap can run out.
constexpr std::string_view kSwapCommand = "vmr migrate swap <pool> <amt>";
constexpr std::string_view kSwapMinOut = "vmr migrate swap <pool> <amt> --min-out";
// The type numbers are typed into the labels, so the order has to be kept equal to kTypes by hand.
// Thirteen rows give the section 2 + 2 + 13 + 1 = 18 lines.
constexpr std::array<QuickRow, 13> kQuickRows = {{
    {"0 (1:1)", kSwapCommand, "Nothing", "--"},
    {"1 (Ratio)", kSwapCommand, "Nothing", "--"},
    {"2 (Ratio+Fee)", kSwapCommand, "Nothing", "--"},
    {"3 (Vest)", kSwapCommand, "claim periodically", "VEST"},
    {"4 (Decay)", kSwapMinOut, "Nothing", "DECAY"},
    {"5 (Burn)", kSwapCommand, "Nothing", "BURN"},
    {"6 (Merge)", kSwapCommand, "Nothing (per pool)", "--"},
    {"7 (Capped)", kSwapMinOut, "Nothing", "--"},
    {"8 (Gated)", "Requires auth co-sign", "Nothing", "GATED"},
    {"9 (WlCap)", kSwapCommand, "Nothing", "WLCAP"},
    {"10 (V+Bonus)", kSwapCommand, "claim periodically", "VEST+DECAY"},
    {"11 (Burn+V)", kSwapCommand, "claim periodically", "BURN+VEST"},
    {"12 (SOL)", "vmr migrate swap <pool> <lamports>", "Nothing", "SOL"},
}};

// ---- Section 4: the tutorials' step lines ----

constexpr std::string_view kErrPaused = "  ERR_PAUSED (6000) Pool is paused by authority";
// Shared by the three tutorials whose new tokens vest: 4, 11 and 12. Like kErrPaused it is an
// ordinary element of their arrays and counts in their sizes.
constexpr std::string_view kErrLock = "  ERR_LOCK (6012)  Nothing to claim yet (wait for interval)";

// The step lines use a small markup that step_style reads: a leading "#" makes a sub-heading, two
// blanks and "$" make a command, and an empty string is a blank line. The written array size
// counts in the line numbers. Too many texts do not compile, but too few leave empty strings at
// the end, which still take up lines.
constexpr std::array<std::string_view, 21> kTutorial1 = {
    "Swap old tokens for new tokens at a fixed 1:1 ratio.",
    "Every old token you send returns exactly one new token.",
    "",
    "## Steps",
    "  1. Find the pool:",
    "  $ vmr migrate list",
    "  2. Check its type, times and remaining supply:",
    "  $ vmr migrate show <pool>",
    "  3. Swap your old tokens:",
    "  $ vmr migrate swap <pool> <amt>",
    "",
    "## Expected Output",
    "  Old In:  1000 OLD",
    "  New Out: 1000 NEW",
    "",
    "## Key Details",
    "  - Output = amount (decimals are converted between the mints)",
    "  - The pool must be active: started, not ended, not paused",
    "",
    "## Common Errors",
    kErrPaused};

// Rounding down is what leads to ERR_ZERO: with p0 = 1 and p1 = 100, an amount of 99 base units
// gives 99 / 100, which becomes 0 (leaving decimals aside).
constexpr std::array<std::string_view, 18> kTutorial2 = {
    "Convert old tokens to new ones at a fixed ratio p0:p1.",
    "",
    "## Steps",
    "  1. Find the pool and read its ratio:",
    "  $ vmr migrate show <pool>",
    "  2. Swap your old tokens:",
    "  $ vmr migrate swap <pool> <amt>",
    "  3. Calculate output: amount * p0 / p1",
    "     Example: 5000 * 1 / 100 = 50 NEW tokens",
    "",
    "## Key Details",
    "  - p0 and p1 are set by the authority at creation",
    "  - Output is rounded down to whole base units",
    "  - A ratio of 1:50 multiplies, 100:1 divides",
    "",
    "## Common Errors",
    "  ERR_ZERO (6003)   Output rounds down to zero",
    kErrPaused};

// The ratio comes first and the fee is taken from its result. For the example, 1000 * 1 / 1 = 1000
// and 1000 * (10000 - 250) / 10000 = 975.
constexpr std::array<std::string_view, 17> kTutorial3 = {
    "Fixed ratio conversion with a fee kept by the pool.",
    "The fee (p2) is in basis points of the output.",
    "",
    "## Steps",
    "  1. Check the ratio and the fee:",
    "  $ vmr migrate show <pool>",
    "  2. Swap your old tokens:",
    "  $ vmr migrate swap <pool> <amt>",
    "  3. Calculate: (amount * p0 / p1) * (10000 - fee) / 10000",
    "",
    "## Example",
    "  1:1 ratio, fee 250 bps: 1000 OLD -> 975 NEW",
    "  The 25 NEW fee is counted in the pool's fees collected",
    "",
    "## Common Errors",
    "  ERR_ZERO (6003)   Amount too small after the fee",
    kErrPaused};

// The example has 30 / 10 = 3 intervals of 1000 * 10 / 30 = 333 tokens. Three claims make 999, and
// the 1 lost to rounding is the rest that is paid at the end.
constexpr std::array<std::string_view, 22> kTutorial4 = {
    "New tokens are not paid at once: they vest over a duration",
    "and are claimed in equal parts, one per interval.",
    "",
    "## Steps",
    "  1. Check the vest duration (p2) and interval (p3):",
    "  $ vmr migrate show <pool>",
    "  2. Swap; your new tokens start vesting:",
    "  $ vmr migrate swap <pool> <amt>",
    "  3. Claim each time an interval has passed:",
    "  $ vmr migrate claim <pool>",
    "",
    "## Math",
    "  Intervals = duration / interval",
    "  Per claim = total * interval / duration",
    "",
    "## Example",
    "  1000 NEW over 30 days, 10-day interval:",
    "  333 NEW after days 10, 20 and 30 (the rest at the end)",
    "",
    "## Common Errors",
    kErrLock,
    kErrPaused};

// In these formulas `remaining` is a fraction that runs from 1 at the start to 0 at the end. With
// a quarter left, the example's bonus is 1000 * 2000 * 0.25 / 10000 = 50, so the output is 1050. A
// user who expected the 1100 of the half-way point is covered by --min-out.
constexpr std::array<std::string_view, 20> kTutorial5 = {
    "Early migrators get a bonus that shrinks to zero by end_time.",
    "",
    "## Steps",
    "  1. Check the bonus (p2, in bps) and the end time:",
    "  $ vmr migrate show <pool>",
    "  2. Swap early, with a minimum output:",
    "  $ vmr migrate swap <pool> <amt> --min-out <min>",
    "  3. Output = base_output + bonus, where",
    "     remaining = (end_time - now) / (end_time - start_time)",
    "     bonus = base_output * bonus_bps * remaining / 10000",
    "",
    "## Example",
    "  Bonus 2000 bps, half the window left, 1000 OLD:",
    "  1000 + 1000 * 2000 * 0.5 / 10000 = 1100 NEW",
    "",
    "## Key Details",
    "  - The bonus falls every second: always set --min-out",
    "",
    "## Common Errors",
    "  ERR_SLIP (6004)  Below --min-out (bonus decayed)"};

constexpr std::array<std::string_view, 18> kTutorial6 = {
    "Old tokens are burned instead of kept in a vault.",
    "New tokens are paid from the pool's deposit.",
    "",
    "## Steps",
    "  1. Check that the pool has the BURN flag:",
    "  $ vmr migrate show <pool>",
    "  2. Swap; your old tokens are burned:",
    "  $ vmr migrate swap <pool> <amt>",
    "",
    "## Key Difference",
    "  - Old supply shrinks with every swap",
    "  - The authority cannot reclaim old tokens",
    "  - Output follows the pool's ratio",
    "",
    "## Common Errors",
    "  ERR_ZERO (6003)   Amount is zero",
    kErrPaused,
    "  ERR_MIG (6031)    Pool ended or not started"};

// The token index selects both the ratio and the vault: 0 uses p0:p1 and 1 uses p2:p3, which is
// why a mismatch ends in ERR_VAULT.
constexpr std::array<std::string_view, 20> kTutorial7 = {
    "Two old tokens merge into one new token,",
    "each with its own ratio (p0:p1 and p2:p3).",
    "",
    "## Steps",
    "  1. Check both ratios:",
    "  $ vmr migrate show <pool>",
    "  2. Swap the first old token:",
    "     $ vmr migrate swap <pool> <amt> --token-idx 0",
    "  3. Swap the second old token:",
    "     $ vmr migrate swap <pool> <amt> --token-idx 1",
    "",
    "## Math",
    "  Token 0: amount * p0 / p1",
    "  Token 1: amount * p2 / p3",
    "",
    "## Key Details",
    "  - Each old token goes to its own vault",
    "",
    "## Common Errors",
    "  ERR_VAULT (6007) Wrong vault for token index"};

// The cap is counted in new tokens over the whole pool. In the example 1,000,000 - 990,000 =
// 10,000 are left, and a swap worth 10,001 is refused as a whole and not cut down.
constexpr std::array<std::string_view, 19> kTutorial8 = {
    "First come, first served: the pool stops once a total cap",
    "of new tokens (p2) has been paid out.",
    "",
    "## Steps",
    "  1. Check the cap and what is left:",
    "  $ vmr migrate show <pool>",
    "  2. Swap before the cap is reached:",
    "  $ vmr migrate swap <pool> <amt> --min-out <min>",
    "",
    "## Key Details",
    "  - A swap that would pass the cap is refused",
    "  - Remaining = cap - new tokens paid",
    "  - Swap early; there is no waiting list",
    "",
    "## Example",
    "  Cap 1,000,000 NEW, 990,000 paid: at most 10,000 left",
    "",
    "## Common Errors",
    "  ERR_CAP (6032)   Migration cap reached"};

constexpr std::array<std::string_view, 22> kTutorial9 = {
    "Only approved wallets may migrate: the pool authority",
    "co-signs every swap transaction.",
    "",
    "## Steps",
    "  1. Check that the pool has the GATED flag:",
    "  $ vmr migrate show <pool>",
    "  2. Ask the authority for approval (KYC, partner list)",
    "  3. Build the swap and have the authority co-sign it:",
    "  $ vmr migrate swap <pool> <amt>",
    "  4. Send the transaction with both signatures",
    "",
    "## Key Details",
    "  - Without the co-signature the swap is refused",
    "  - The authority decides who is on the list",
    "  - Ratio and times work as for other pools",
    "",
    "## Expected Output",
    "  Old In:  1000 OLD   New Out: 1000 NEW",
    "",
    "## Common Errors",
    "  ERR_AUTH (6010)   Missing authority co-sign",
    kErrPaused};

// Here p2 limits one wallet, whereas in tutorial 8 it limits the whole pool. Reaching the limit
// exactly is allowed: 3,000 + 2,000 = 5,000 works, and just the swap after that fails.
constexpr std::array<std::string_view, 18> kTutorial10 = {
    "Each wallet may migrate at most p2 new tokens.",
    "",
    "## Steps",
    "  1. Check the per-wallet maximum:",
    "  $ vmr migrate show <pool>",
    "  2. Swap up to your limit:",
    "  $ vmr migrate swap <pool> <amt>",
    "",
    "## Key Details",
    "  - The limit counts every swap of your wallet",
    "  - Larger swaps are refused, not cut",
    "  - Spreads a migration over many holders",
    "",
    "## Example",
    "  Max 5,000 NEW: 3,000 then 2,000 work, a third swap fails",
    "",
    "## Common Errors",
    "  ERR_CAP (6032)   Per-wallet limit reached"};

// The bonus takes p2, so the vest duration and interval move to p3 and p4. In tutorials 4 and 12,
// which have no bonus, they are p2 and p3.
constexpr std::array<std::string_view, 19> kTutorial11 = {
    "A decaying early bonus, and the total vests over time.",
    "",
    "## Steps",
    "  1. Check bonus (p2), vest (p3) and interval (p4):",
    "  $ vmr migrate show <pool>",
    "  2. Swap; the total starts vesting:",
    "  $ vmr migrate swap <pool> <amt>",
    "  3. Claim after each interval:",
    "  $ vmr migrate claim <pool>",
    "",
    "## Math",
    "  total = base + base * bonus_bps * remaining_pct / 10000",
    "  per_claim = total * interval / vest_duration",
    "",
    "## Key Details",
    "  - Swapping early raises the total, not the speed",
    "",
    "## Common Errors",
    kErrLock};

constexpr std::array<std::string_view, 19> kTutorial12 = {
    "Old tokens are burned and the new tokens vest over time.",
    "",
    "## Steps",
    "  1. Check vest (p2) and interval (p3):",
    "  $ vmr migrate show <pool>",
    "  2. Swap; old tokens burn, new tokens start vesting:",
    "  $ vmr migrate swap <pool> <amt>",
    "  3. Claim after each interval:",
    "  $ vmr migrate claim <pool>",
    "",
    "## Key Difference",
    "  - Burned old tokens cannot come back",
    "  - Vesting works as in type 3",
    "",
    "## Math",
    "  Per claim = total * interval / duration",
    "",
    "## Common Errors",
    kErrLock};

// The amount is in lamports and the rate is per SOL: 500000000 / 10^9 = 0.5 SOL, and 0.5 * 1000 =
// 500 tokens.
constexpr std::array<std::string_view, 19> kTutorial13 = {
    "Send SOL and receive new tokens at a fixed rate (p0 per SOL),",
    "up to a cap (p2).",
    "",
    "## Steps",
    "  1. Check the rate and the cap:",
    "  $ vmr migrate show <pool>",
    "  2. Swap SOL for tokens:",
    "  $ vmr migrate swap <pool> <lamports>",
    "     Note: amount is in lamports (1 SOL = 1e9 lamports)",
    "",
    "## Example",
    "  Rate 1000/SOL, 0.5 SOL (500000000 lamports):",
    "  500 NEW tokens",
    "",
    "## Key Details",
    "  - The SOL goes to the pool's vault",
    "",
    "## Common Errors",
    "  ERR_CAP (6032)   Sale cap reached"};

// Each level is a share of the level before it and not of the swap. So L3 in the example is 30
// percent of 300, or 90 tokens, which is 0.9 percent of the 10,000 swapped; the three rewards add
// up to 890. The same formulas and numbers stand in kReferralText and have to change with these.
constexpr std::array<std::string_view, 30> kTutorial14 = {
    "Pools with the REF flag pay referrers a share of each swap,",
    "over up to three levels of referrers.",
    "",
    "## Steps",
    "  1. Create your referral link for the pool:",
    "  $ vmr migrate ref-init <pool>",
    "  2. Share your wallet address; others swap with it:",
    "  $ vmr migrate swap <pool> <amt> --referrer <pubkey>",
    "  3. See what you have earned:",
    "  $ vmr migrate ref-show <pool>",
    "  4. Claim your rewards:",
    "  $ vmr migrate ref-claim <pool>",
    "",
    "## How It Works",
    "  L1: swap output * ref_fee_bps / 10000",
    "  L2: L1 reward * decay[0] / 100",
    "  L3: L2 reward * decay[1] / 100",
    "",
    "## Example",
    "  500 bps, 3 levels, decay 60/30/0, swap of 10,000 tokens:",
    "  L1 referrer: 10,000 * 500 / 10000 = 500 tokens",
    "  L2 referrer: 500 * 60 / 100 = 300 tokens",
    "  L3 referrer: 300 * 30 / 100 = 90 tokens",
    "",
    "## Key Details",
    "  - You cannot refer yourself",
    "  - Rewards come from the pool's new-token vault",
    "",
    "## Common Errors",
    "  ERR_AUTH (6010)   Referral link missing or invalid"};

// The hand-over takes two steps because the new wallet has to sign as well, so the authority
// cannot pass to a key that nobody is able to sign with.
constexpr std::array<std::string_view, 27> kTutorial15 = {
    "The pool authority creates, funds, pauses and closes a pool,",
    "and can hand the authority to another wallet.",
    "",
    "## Steps",
    "  1. Create the pool (type, flags, params, times):",
    "  $ vmr migrate create <old> <new>",
    "  2. Deposit the new tokens users will receive:",
    "  $ vmr migrate deposit <pool> <amt>",
    "  3. Pause or resume swaps at any time:",
    "  $ vmr migrate pause <pool>",
    "  $ vmr migrate unpause <pool>",
    "  4. After end_time, close and reclaim tokens:",
    "  $ vmr migrate close <pool>",
    "",
    "## Authority Transfer",
    "  1. The current authority offers it to a new one:",
    "  $ vmr migrate auth-transfer <pool> <new_auth>",
    "  2. The new authority accepts (it signs):",
    "  $ vmr migrate auth-complete <pool>",
    "  3. Or the current authority withdraws the offer:",
    "  $ vmr migrate auth-cancel <pool>",
    "",
    "## Common Errors",
    "  ERR_AUTH (6010)   Signer is not the authority",
    "  ERR_PAUSED (6000) Pool is already paused",
    "  ERR_ZERO (6003)   Deposit amount is zero",
    "  ERR_EXP (6008)    Cannot close before end_time"};

// `steps` is a view of one of the arrays above, which lets tutorials of different lengths share
// one table. Those arrays must keep static storage, since the view does not hold the text itself.
struct Tutorial {
  std::string_view title, difficulty;
  Lines steps;
};
// The order fixes the line on which each tutorial starts, which tutorial_lines_hold compares with
// kMigrationTutorialLines. Tutorials 1 to 13 follow types 0 to 12, so the tutorial number is the
// type plus one; 14 and 15 cover referrals and the authority's work.
constexpr std::array<Tutorial, 15> kTutorials = {{
    {"Tutorial 1: Simple 1:1 Migration", "Beginner", kTutorial1},
    {"Tutorial 2: Fixed Ratio Migration", "Beginner", kTutorial2},
    {"Tutorial 3: Ratio + Fee Migration", "Beginner", kTutorial3},
    {"Tutorial 4: Vesting Migration", "Intermediate", kTutorial4},
    {"Tutorial 5: Time-Decay Bonus", "Intermediate", kTutorial5},
    {"Tutorial 6: Burn-and-Mint Migration", "Intermediate", kTutorial6},
    {"Tutorial 7: Multi-Token Merge", "Advanced", kTutorial7},
    {"Tutorial 8: Capped FCFS Migration", "Intermediate", kTutorial8},
    {"Tutorial 9: Gated Whitelist Migration", "Intermediate", kTutorial9},
    {"Tutorial 10: Per-Wallet Cap Migration", "Beginner", kTutorial10},
    {"Tutorial 11: Vest + Bonus Migration", "Advanced", kTutorial11},
    {"Tutorial 12: Burn + Vest Migration", "Advanced", kTutorial12},
    {"Tutorial 13: SOL-for-Token Migration", "Intermediate", kTutorial13},
    {"Tutorial 14: Referral System", "Intermediate", kTutorial14},
    {"Tutorial 15: Authority Operations", "Advanced", kTutorial15},
}};

// ---- Section 5 ----

struct Template {
  std::string_view name, type_label, flags;
  // The referral share in basis points: 500 is 5 percent of the swap output and 1500 is 15
  // percent. `decay` is text that is shown as it stands, so nothing checks it against `levels`.
  uint16_t bps;
  uint8_t levels;
  std::string_view decay, description;
};
// The numbers on screen come from the position, 1 to 20. Each template takes two lines, which
// gives the section 4 + 2 * 20 + 1 = 45 lines.
constexpr std::array<Template, 20> kTemplates = {{
    {"Basic Referral", "Type 0 (1:1)", "REF", 500, 1, "100/0/0",
     "Simple 1:1 with single-level referral"},
    {"Tiered Affiliate", "Type 0 (1:1)", "REF", 500, 3, "60/30/0",
     "3-tier MLM-style referral chain"},
    {"Squad Migrate", "Type 0 (1:1)", "REF", 800, 3, "50/25/0", "High reward for community squads"},
    {"Leaderboard", "Type 0 (1:1)", "REF", 1000, 1, "100/0/0",
     "10% reward, single-level competition"},
    {"Cross-DEX LP", "Type 1 (Ratio)", "REF", 500, 1, "100/0/0",
     "Ratio conversion with referral for LP migration"},
    {"Diamond Hands", "Type 3 (Vest)", "VEST+REF", 500, 2, "50/25/0",
     "Vesting + 2-tier referral for committed holders"},
    {"Referral Farming", "Type 3 (Vest)", "VEST+REF", 500, 2, "50/0/0",
     "Vest tokens while earning referral rewards"},
    {"Quest Chain", "Type 3 (Vest)", "VEST+REF", 300, 2, "50/0/0",
     "Low referral with vesting for quest completions"},
    {"Staking Direct", "Type 3 (Vest)", "VEST+REF", 500, 1, "100/0/0",
     "Single-level referral with vesting"},
    {"Early Bird", "Type 4 (Decay)", "DECAY+REF", 300, 1, "100/0/0",
     "Decaying bonus + referral for early adopters"},
    {"Flash Window", "Type 4 (Decay)", "DECAY+REF", 500, 1, "100/0/0",
     "High-urgency decaying bonus migration"},
    {"Burn & Premium", "Type 5 (Burn)", "BURN+REF", 500, 2, "50/0/0",
     "Deflationary burn with referral rewards"},
    {"Multi-Merge", "Type 6 (Merge)", "REF", 500, 2, "50/0/0", "Token merge with 2-tier referral"},
    {"Lottery Migration", "Type 7 (FCFS)", "REF", 300, 1, "100/0/0",
     "Capped first-come with referral bonus"},
    {"KOL Boost", "Type 8 (Gated)", "GATED+REF", 1000, 2, "50/0/0",
     "Gated access for KOLs with high referral"},
    {"Vote-to-Migrate", "Type 8 (Gated)", "GATED+REF", 300, 1, "100/0/0",
     "Governance-gated with basic referral"},
    {"Ambassador", "Type 8 (Gated)", "GATED+REF", 1500, 3, "60/30/0",
     "15% reward for ambassador programs"},
    {"Whale Cap", "Type 9 (WlCap)", "WLCAP+REF", 300, 1, "100/0/0",
     "Fair distribution with per-wallet cap"},
    {"LP Bootstrap", "Type 12 (SOL)", "SOL+REF", 500, 2, "50/0/0",
     "SOL sale with 2-tier referral for LP"},
    {"SOL Pairing", "Type 12 (SOL)", "SOL+REF", 300, 2, "50/25/0",
     "SOL-denominated with 3-level decay"},
}};

// ---- Section 6 ----

constexpr std::array<std::string_view, 28> kReferralText = {
    "Referral System — On-Chain Multi-Level Rewards",
    "",
    "  Enabled by REF flag (0x40) on a migration pool.",
    "  RefLink PDAs (128 bytes) track per-referrer stats.",
    "",
    "## Creating a Referral Link",
    "  $ vmr migrate ref-init <pool>",
    "  Address seeds: \"reflink\", the pool key, the wallet key",
    "",
    "## Reward Calculation (up to 3 levels)",
    "  L1 = swap_output * ref_fee_bps / 10000",
    "  L2 = L1_reward * decay[0] / 100",
    "  L3 = L2_reward * decay[1] / 100",
    "",
    "## Example: 500 bps, 3 levels, decay 60/30/0",
    "  Swap of 10,000 tokens:",
    "  L1: 10,000 * 500 / 10000 = 500 tokens",
    "  L2: 500 * 60 / 100 = 300 tokens",
    "  L3: 300 * 30 / 100 = 90 tokens",
    "",
    "## Claim & View",
    "  $ vmr migrate ref-claim <pool>",
    "  $ vmr migrate ref-show <pool>",
    "",
    "## Security",
    "  - Self-referral prevented (referrer != migrator)",
    "  - Max reward: 2000 bps (20%)",
    "  - Vault sufficiency checked before crediting"};

// ---- Section 7 ----

struct ErrorEntry {
  // Four digits fit the layout: the code starts at column 2 and the name at column 8.
  uint16_t code;
  std::string_view name, hint;
};
// The tutorials repeat some of these codes and names inside their own text, so a changed code has
// to be changed there too.
constexpr std::array<ErrorEntry, 7> kErrors = {{
    {6000, "ERR_PAUSED", "Pool is paused by authority. Wait for unpause."},
    {6003, "ERR_ZERO", "Amount is zero. Provide a non-zero swap amount."},
    {6010, "ERR_AUTH", "Unauthorized. Wrong authority or missing co-sign."},
    {6015, "ERR_DISC", "Invalid discriminator. Account is not a migration pool."},
    {6031, "ERR_MIG", "Migration error: pool ended, not started, or wrong type."},
    {6032, "ERR_CAP", "Migration cap exceeded (total or per-wallet limit)."},
    {6033, "ERR_CLOSED", "Migration pool is already closed."},
}};

// ---- Line counts: the key handling jumps to these anchors ----

constexpr size_t tutorial_lines() {
  size_t n = 0;
  // The 4 stands for the title, the difficulty, the blank line before the steps and the one after
  // them. The fifteen tutorials have 309 step lines, so the sum is 309 + 15 * 4 = 369.
  for (const Tutorial& t : kTutorials) n += t.steps.size() + 4;
  return n;
}
// Each entry repeats by hand what the matching drawing function prints: 27, 67, 18, 371, 45, 31
// and 17 lines, 576 together. Whoever adds a doc_line or doc_cells call to a section must change
// its formula here as well, because the checks below compare these formulas with the anchors and
// do not look at the drawing.
constexpr std::array<size_t, kMigrationDocSections> kSectionLines = {
    2 + kLifecycle.size() + 1 + 3 + kFeatures.size() + 1,
    2 + 5 * kTypes.size(),
    4 + kQuickRows.size() + 1,
    2 + tutorial_lines(),
    4 + 2 * kTemplates.size() + 1,
    2 + kReferralText.size() + 1,
    2 + 2 * kErrors.size() + 1};
// A running sum gives the line where each section has to start: 0, 27, 94, 112, 483, 528 and 559.
// After the last section it must equal the total of 576, so a change in the final section is
// noticed too.
constexpr bool anchors_hold() {
  size_t line = 0;
  for (size_t s = 0; s < kMigrationDocSections; ++s) {
    if (line != kMigrationDocAnchors[s]) return false;
    line += kSectionLines[s];
  }
  return line == kMigrationDocLines;
}
// Without this check, a text line added to a table would leave later section jumps landing off
// their headings.
static_assert(anchors_hold());
constexpr bool tutorial_lines_hold() {
  // The first tutorial starts below the section's heading and blank line, at 112 + 2 = 114. The
  // next ones follow at 114 + 21 + 4 = 139 and 139 + 18 + 4 = 161.
  size_t line = kMigrationDocAnchors[3] + 2;
  for (size_t i = 0; i < kTutorials.size(); ++i) {
    if (line != kMigrationTutorialLines[i]) return false;
    line += kTutorials[i].steps.size() + 4;
  }
  return true;
}
static_assert(tutorial_lines_hold());

// ---- Drawing ----

Style doc_style(PaletteSlot slot, bool bold = false) {
  Style style = palette_style(slot);
  // Set in both directions, so a palette style that is bold by itself becomes normal unless bold
  // is asked for.
  style.bold = bold;
  return style;
}

// `text` at `col` of `row`, cut at the window's right edge.
void doc_put(const Window& win, int row, int col, std::string_view text, const Style& style) {
  // The child window is one row high, so whatever the length of the text, it cannot reach the rows
  // below.
  print(win.child(0, row, win.width(), 1), 0, col, text, style);
}

// `text` is a view, so a number formatted into a local buffer needs that buffer to live until
// doc_cells returns. Cells are printed in list order, and a later one covers an earlier one where
// they meet.
struct DocCell {
  int col;
  std::string_view text;
  Style style;
};

// Takes the next line and prints the cells on its row, if it has one.
void doc_cells(DocWriter& w, std::initializer_list<DocCell> cells) {
  // The line is taken before it is known to be visible; leaving early without counting it would
  // shift everything that follows. However many cells there are, they use up a single line.
  const auto row = doc_next_row(w);
  if (!row) return;
  for (const DocCell& cell : cells) doc_put(w.win, *row, cell.col, cell.text, cell.style);
}

// The limit itself is not drawn on: it is the footer's row. Once this is true it stays true for
// the rest of the draw, since next_row does not go back.
bool doc_full(const DocWriter& w) { return w.next_row >= w.row_limit; }

// Takes two lines, the heading and a blank one, which are the 2 contained in every entry of
// kSectionLines.
void doc_heading(DocWriter& w, size_t section) {
  doc_line(w, kSectionHeadings[section], doc_style(PaletteSlot::Text, true));
  doc_line(w, "", palette_style(PaletteSlot::Text));
}

void doc_overview(DocWriter& w) {
  const Style text = palette_style(PaletteSlot::Text);
  const Style dim = palette_style(PaletteSlot::Dim);
  doc_heading(w, 0);
  for (std::string_view line : kLifecycle) doc_line(w, line, text);
  doc_line(w, "", text);
  doc_line(w, "  DEX Pool vs Migration Pool", doc_style(PaletteSlot::Text, true));
  doc_line(w, "  Feature          DEX Pool            Migration Pool", dim);
  doc_line(w, "  -------          --------            --------------", dim);
  for (const FeatureRow& row : kFeatures) {
    doc_cells(w, {{2, row.feature, text}, {21, row.dex, dim}, {42, row.migration, text}});
  }
  doc_line(w, "", text);
}

void doc_types(DocWriter& w) {
  const Style text = palette_style(PaletteSlot::Text);
  const Style dim = palette_style(PaletteSlot::Dim);
  doc_heading(w, 1);
  for (size_t type = 0; type < kTypes.size(); ++type) {
    const TypeEntry& entry = kTypes[type];
    // Five characters are just enough for "[12] ". The buffer is declared in the loop body so that
    // tag_text, which points into it, is still valid when the cells are printed.
    std::array<char, 5> tag_buf;
    const auto tag = format_fixed(tag_buf, "[{}] ", type);
    const std::string_view tag_text = tag ? *tag : "? ";
    // The name follows the tag whatever its width: column 6 after "[0] " and column 7 after "[10]
    // ". The difficulty comes one blank after the name, so for "Simple 1:1" it starts at 6 + 10 +
    // 1 = 17.
    const int name_col = 2 + static_cast<int>(tag_text.size());
    doc_cells(w, {{2, tag_text, palette_style(PaletteSlot::Highlight)},
                  {name_col, entry.name, doc_style(PaletteSlot::Text, true)},
                  {name_col + static_cast<int>(entry.name.size()) + 1, entry.difficulty, dim}});
    // With the title line above, these four lines make the 5 per type that kSectionLines counts.
    doc_cells(w, {{4, entry.description, text}});
    doc_cells(w, {{4, "Flags: ", dim}, {11, entry.flags.empty() ? "(none)" : entry.flags, text}});
    doc_cells(w, {{4, entry.use_case, dim}});
    doc_line(w, "", text);
  }
}

void doc_quick_reference(DocWriter& w) {
  const Style text = palette_style(PaletteSlot::Text);
  const Style dim = palette_style(PaletteSlot::Dim);
  doc_heading(w, 2);
  doc_line(w, "  Type             Swap Command                  After        Flag", dim);
  doc_line(w, "  ----             ------------                  -----  ", dim);
  for (const QuickRow& row : kQuickRows) {
    // The cells have fixed columns, so the flags stay in line at column 65 whatever the length of
    // the label.
    doc_cells(
        w,
        {{2, row.label, text}, {21, row.command, dim}, {52, row.after, dim}, {65, row.flag, text}});
  }
  doc_line(w, "", text);
}

// The style of a tutorial's step line, chosen by how it starts: commands stand out, "#" lines
// are sub-headings.
Style step_style(std::string_view line) {
  // The start position is held to the length of the line because substr throws when it lies past
  // the end, and blank step lines have length 0. The "$" has to follow exactly two blanks to
  // match.
  if (line.starts_with("  $") || line.substr(std::min<size_t>(line.size(), 2), 3) == "vmr") {
    return palette_style(PaletteSlot::Highlight);
  }
  // The style changes but the text does not: the "##" marks are printed as well.
  if (line.starts_with("#")) return doc_style(PaletteSlot::Text, true);
  return palette_style(PaletteSlot::Text);
}

void doc_tutorials(DocWriter& w) {
  const Style text = palette_style(PaletteSlot::Text);
  doc_heading(w, 3);
  // The title, the difficulty and the two blank lines are the 4 written in both tutorial_lines and
  // tutorial_lines_hold, so a change to this frame has to be made in all three places.
  for (const Tutorial& t : kTutorials) {
    doc_cells(w, {{2, t.title, doc_style(PaletteSlot::Highlight, true)}});
    doc_cells(w, {{4, "Difficulty: ", palette_style(PaletteSlot::Dim)}, {16, t.difficulty, text}});
    doc_line(w, "", text);
    for (std::string_view line : t.steps) doc_line(w, line, step_style(line));
    doc_line(w, "", text);
  }
}

void doc_templates(DocWriter& w) {
  const Style text = palette_style(PaletteSlot::Text);
  const Style dim = palette_style(PaletteSlot::Dim);
  doc_heading(w, 4);
  doc_line(w, "  #  Name                Type          Flags       BPS  Lvl Decay", dim);
  doc_line(w, "  -- ----                ----          -----       ---  --- -----", dim);
  for (size_t i = 0; i < kTemplates.size(); ++i) {
    const Template& t = kTemplates[i];
    // Numbers are right-aligned to two places, " 1" to "20", so the names can start at column 5
    // throughout.
    std::array<char, 4> number_buf;
    const auto number = format_fixed(number_buf, "{:>2}", i + 1);
    doc_cells(w, {{2, number ? *number : "??", text},
                  {5, t.name, doc_style(PaletteSlot::Text, true)},
                  {25, t.type_label, dim}});
    // The second line has its own columns. Both number buffers stay in scope until the cells are
    // printed, as the views refer to them.
    std::array<char, 8> bps_buf;
    const auto bps = format_u16_small(bps_buf, t.bps);
    std::array<char, 4> levels_buf;
    const auto levels = format_u8(levels_buf, t.levels);
    doc_cells(w, {{5, t.flags, text},
                  {20, bps ? *bps : "?", text},
                  {26, levels ? *levels : "?", text},
                  {30, t.decay, dim},
                  {42, t.description, dim}});
  }
  doc_line(w, "", text);
}

void doc_referrals(DocWriter& w) {
  const Style text = palette_style(PaletteSlot::Text);
  doc_heading(w, 5);
  // Unlike the tutorials, this text goes out in one style, its "##" lines included.
  for (std::string_view line : kReferralText) doc_line(w, line, text);
  doc_line(w, "", text);
}

void doc_errors(DocWriter& w) {
  doc_heading(w, 6);
  for (const ErrorEntry& e : kErrors) {
    std::array<char, 8> code_buf;
    const auto code = format_u16_small(code_buf, e.code);
    doc_cells(w, {{2, code ? *code : "????", palette_style(PaletteSlot::Negative)},
                  {8, e.name, doc_style(PaletteSlot::Text, true)}});
    doc_cells(w, {{8, e.hint, palette_style(PaletteSlot::Dim)}});
  }
  doc_line(w, "", palette_style(PaletteSlot::Text));
}

void draw_docs_header(const Window& win, uint8_t section) {
  const Style dim = palette_style(PaletteSlot::Dim);
  put(win, 0, 0, " Migration Docs ", doc_style(PaletteSlot::Text, true));
  // The section number comes from the view and is tested before it is used as an index; a number
  // past the table shows "?".
  const std::string_view tab = section < kMigrationDocSections ? kSectionTabs[section] : "?";
  put(win, 0, 17, tab, doc_style(PaletteSlot::Highlight, true));
  std::array<char, 8> count_buf;
  // Readers count from 1, so index 0 shows as (1/7). If the text cannot be formatted, the count is
  // left out and the rest of the header stays.
  if (const auto count = format_fixed(count_buf, " ({}/{})", section + 1, kMigrationDocSections)) {
    put(win, 0, 17 + static_cast<int>(tab.size()), *count, dim);
  }
  // The hint has 25 characters and starts 26 columns before the right edge, so one column stays
  // free: at 80 columns it covers 54 to 78. Windows of 27 columns or fewer go without it.
  if (win.width() > 27) put(win, 0, win.width() - 26, "[j/k] [Tab] [1-7] [?/Esc]", dim);
}

}  // namespace

std::optional<int> doc_next_row(DocWriter& writer) {
  const uint16_t line = writer.line++;
  if (line < writer.skip || writer.next_row >= writer.row_limit) return std::nullopt;
  return writer.next_row++;
}

void doc_line(DocWriter& writer, std::string_view text, const Style& style) {
  // An empty text still uses its line and row; just the printing is left out, and that makes the
  // blank lines. Text starts at column 1, so the indents inside the tables count from there.
  const auto row = doc_next_row(writer);
  if (row && !text.empty()) doc_put(writer.win, *row, 1, text, style);
}

Result<std::string_view> format_u16_small(std::span<char, 8> buffer, uint16_t value) {
  // The largest value, 65535, has five digits and fits the eight characters. The result refers to
  // the caller's buffer, so that buffer must outlive it.
  return format_fixed(buffer, "{}", value);
}

void draw_migration_docs(const Window& win, MigrationView& view) {
  const int height = win.height();
  // Stored on every draw because docs_scroll_limit works from it, which is why `view` is not
  // const. The 2 are the header and footer rows: a window of 24 rows shows 22 lines. Below two
  // rows the height is held at 0, since a negative number would turn into a huge uint16_t.
  view.docs_page_height = static_cast<uint16_t>(std::max(height - 2, 0));
  draw_docs_header(win, view.docs_section);

  // `row_limit` is exclusive, which keeps the last row free for the footer.
  DocWriter writer{.win = win, .skip = view.docs_scroll, .row_limit = height - 1};
  // The order must be that of the anchors, because a section's first line number results purely
  // from the lines counted before it.
  constexpr std::array<void (*)(DocWriter&), kMigrationDocSections> kSections = {
      doc_overview,  doc_types,     doc_quick_reference, doc_tutorials,
      doc_templates, doc_referrals, doc_errors};
  for (auto section : kSections) {
    section(writer);
    // Sections above the scroll position are run through without output, to count their lines. The
    // stop comes between sections: the one that fills the page still runs to its end, but its
    // remaining lines get no row.
    if (doc_full(writer)) break;
  }

  std::array<char, 20> footer_buf;
  if (const auto footer =
          format_fixed(footer_buf, " Line {}/{}", view.docs_scroll + 1, kMigrationDocLines)) {
    put(win, height - 1, 0, *footer, palette_style(PaletteSlot::Dim));
  }
}

uint16_t docs_scroll_limit(const MigrationView& view) {
  return view.docs_page_height >= kMigrationDocLines
             ? 0
             : static_cast<uint16_t>(kMigrationDocLines - view.docs_page_height);
}

void docs_select_section(UiState& ui, uint8_t section) {
  MigrationView& view = ui.migration_view;
  // A number past the end selects the last section, so the index into the anchors stays in range.
  section = std::min<uint8_t>(section, kMigrationDocSections - 1);
  // Taken from the request and not worked out from the scroll position, because the two can differ
  // near the end. With a page of 22 lines, section 7 starts at 559 but scrolling stops at 554,
  // where the top line still belongs to section 6.
  view.docs_section = section;
  view.docs_scroll = std::min(kMigrationDocAnchors[section], docs_scroll_limit(view));
}

void help_section_for_scroll(UiState& ui) {
  MigrationView& view = ui.migration_view;
  uint8_t section = 0;
  // The last anchor at or before the top line wins, which relies on the anchors rising. A scroll
  // position of 100 gives index 2, since 94 <= 100 < 112. The first anchor is 0, so there is a
  // match for every position.
  for (uint8_t i = 0; i < kMigrationDocSections; ++i) {
    if (kMigrationDocAnchors[i] <= view.docs_scroll) section = i;
  }
  view.docs_section = section;
}

}  // namespace vmr::tui
