/*
 * Turns on-chain accounts read over RPC into the Markdown texts and keyboard JSON the Telegram bot
 * sends. A list view fetches its rows and walks them through a PageBuilder, which renders the rows
 * of the requested page and counts the others too; finish_page then derives the total and the
 * has-next flag that the paging keyboards take. A detail view decodes an address, reads that one
 * account and formats it. A failed read comes back as an ordinary text with its failure flag set,
 * while a Result error is left for markup that outgrows its limit. Pages are zero-based in
 * arguments and callback data, one-based in the text.
 */
#include "social/telegram/views.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "core/accounts/migration_account.hpp"
#include "core/accounts/pool_account.hpp"
#include "core/decimal_amount.hpp"
#include "core/discovery.hpp"
#include "core/json_util.hpp"
#include "core/known_tokens.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"

namespace vmr {

// Sent as Markdown, so the asterisks come in pairs to mark bold; a literal '_', '*', '`' or '['
// added here would need a backslash.
const std::string_view kTelegramHelpText =
    "*Velmor Bot* 🤖\n"
    "\n"
    "Solana AMM dashboard in your pocket.\n"
    "\n"
    "*Commands:*\n"
    "/pools - List all pools\n"
    "/pool <address> - Pool details\n"
    "/wallet <address> - Wallet balances\n"
    "/farm - Active farms\n"
    "/vpool - Virtual pools (bonding curves)\n"
    "/gov - Governance proposals\n"
    "/migrate - Migration pools\n"
    "/help - Show this message";

// A reply keyboard, not an inline one: pressing a button sends its label as a plain chat message,
// with no callback data, so the labels are also input words to the bot.
const std::string_view kTelegramMainKeyboard =
    R"({"keyboard":[[{"text":"Pools"},{"text":"Wallet"}],[{"text":"Farms"},{"text":"Migrate"}],)"
    R"([{"text":"VPools"},{"text":"Gov"}]],"resize_keyboard":true})";

namespace {

// Refuses text over the limit instead of cutting it, because JSON cut short would no longer parse.
// A text of exactly max bytes passes.
Result<std::string> bounded(std::string text, size_t max) {
  if (text.size() > max) return fail(Error::FormatError);
  return text;
}

// The text of a read that failed.
TelegramText read_failed(std::string_view text) { return {std::string(text), true}; }

// A user's text for a Markdown reply: the characters that open an entity (bold, italic, code, a
// link) are escaped, so the text is shown as typed and never becomes a link.
std::string markdown_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '_' || c == '*' || c == '`' || c == '[') out += '\\';
    out += c;
  }
  return out;
}

// The first 4 characters, "..", the last 4.
std::string short_text(std::string_view text) {
  // Without the clamp, size() - 4 would wrap for text under 4 characters and substr would throw.
  // Short text overlaps itself instead: "abc" gives "abc..abc".
  const size_t tail = std::min<size_t>(4, text.size());
  return fmt::format("{}..{}", text.substr(0, 4), text.substr(text.size() - tail));
}

std::string amount_4dp(uint64_t raw, uint8_t decimals) {
  return format_decimal_amount_places(raw, decimals, 4);
}

// The rows of a page: items 5p .. 5p+4 of `counted`, each line added while it fits.
struct PageBuilder {
  std::string text;
  uint64_t first = 0;  // number of the first counted item shown
  // Counts the lines really added, not those dropped for size, so the number printed before a row
  // (first + 1 + lines) has no gaps. On page 1, first is 5 and the rows start at 6.
  size_t lines = 0;
  // While rows are walked this is the zero-based index of the current row; after the last one it
  // is the total.
  uint64_t counted = 0;

  bool on_page() const { return counted >= first && counted < first + kTelegramPageSize; }
  void add_line(std::string_view line) {
    if (text.size() + line.size() <= kTelegramTextMax) {
      text += line;
      ++lines;
    }
  }
};

// Call once, after the last row: it moves the text out of the builder. The next page exists only
// if a row lies beyond this one: with 5 rows a page, page 1 has first 5, so 10 rows give 10 < 10
// and no Next, while 11 rows give one.
Result<TelegramPage> finish_page(PageBuilder& b, std::string_view none, std::string_view noun) {
  if (b.lines == 0) b.text += none;
  b.text += fmt::format("\nTotal: {} {}", b.counted, noun);
  return TelegramPage{std::move(b.text), b.first + kTelegramPageSize < b.counted};
}

// Puts the buttons that apply in a single row, each carrying the prefix and its target page:
// "pools:" on page 1 with more to come gives "pools:0" and "pools:2". The first page has no Prev,
// so page - 1 can't wrap.
Result<std::string> paging_keyboard(std::string_view prefix, uint32_t page, bool has_next) {
  std::vector<std::string> buttons;
  if (page > 0) {
    buttons.push_back(fmt::format(R"({{"text":"Prev","callback_data":"{}{}"}})", prefix, page - 1));
  }
  if (has_next) {
    // Widened before adding, so the highest uint32_t page yields 4294967296 and not a wrapped 0.
    buttons.push_back(
        fmt::format(R"({{"text":"Next","callback_data":"{}{}"}})", prefix, uint64_t{page} + 1));
  }
  if (buttons.empty()) return telegram_build_empty_markup();
  std::string row = buttons[0];
  if (buttons.size() > 1) row += "," + buttons[1];
  return bounded(fmt::format(R"({{"inline_keyboard":[[{}]]}})", row), kTelegramMarkupMax);
}

}  // namespace

TelegramTokenLabel telegram_token_label(const Pubkey& mint) {
  std::array<char, kPubkeyBase58Max> buf{};
  const std::string_view text = pubkey_to_base58(mint, buf);
  // Here and below, a mint outside the known-token table is given 9 decimals, and the amounts
  // shown for it are scaled by that.
  if (text.empty()) return {"????", "Unknown", 9};
  if (auto known = find_known_token_by_mint(text)) {
    return {std::string(known->symbol), std::string(known->name), known->decimals};
  }
  // The shortened form takes 4 + 2 + 2 = 8 characters, so text below that length is shown whole.
  if (text.size() < 8) return {std::string(text), "Unknown", 9};
  return {fmt::format("{}..{}", text.substr(0, 4), text.substr(text.size() - 2)), "Unknown", 9};
}

// Reads the pools of default_program_id(), whereas the migration views take their program from the
// caller. The whole set is fetched for each page, since the total and the has-next flag need every
// row.
Result<TelegramPage> telegram_format_pools_page(const RpcClient& client, uint32_t page) {
  struct Row {
    Pubkey address;
    Pubkey mint0, mint1;
    uint64_t fee_bps;
  };
  const std::array filters{AccountFilter::data_size(kPoolAccountSize)};
  auto rows = rpc_collect_program_accounts<Row>(
      client, default_program_id(), ProgramAccountsQuery{.filters = filters, .slice = {}},
      [](const ProgramAccountView& v) -> std::optional<Row> {
        if (v.data.size() < kPoolAccountSize) return std::nullopt;
        auto pool = parse_pool_account(v.data);
        // Pools with both balances at zero are dropped before counting, so they affect neither the
        // numbering nor the total. One non-zero side is enough to keep a pool.
        if (!pool || (pool->balance0 == 0 && pool->balance1 == 0)) return std::nullopt;
        return Row{v.pubkey, pool->mint0, pool->mint1, pool->fee_bps};
      });
  if (!rows) return TelegramPage{"Failed to fetch pools. Check network connection.", false, true};
  PageBuilder b{fmt::format("*Velmor Pools* (page {})\n\n", uint64_t{page} + 1),
                uint64_t{page} * kTelegramPageSize};
  for (const Row& row : *rows) {
    if (b.on_page()) {
      const std::string address = to_base58(row.address);
      b.add_line(fmt::format(
          "{}. *{}/{}* `{}` {}bps\n", b.first + 1 + b.lines, telegram_token_label(row.mint0).symbol,
          telegram_token_label(row.mint1).symbol, short_text(address), row.fee_bps));
    }
    // Counted after the page test, which needs the row's own index, and for rows off the page as
    // well.
    ++b.counted;
  }
  return finish_page(b, "\nNo pools found.", "pools");
}

Result<TelegramText> telegram_format_pool_detail(const RpcClient& client,
                                                 std::string_view address) {
  auto key = pubkey_from_base58(address);
  if (!key)
    return TelegramText{"Invalid pool address: " + markdown_literal(shown_address_word(address))};
  // Only the program's own accounts are pools: another owner's bytes read as unparsable.
  auto info = rpc_get_program_account(client, *key, default_program_id(), std::nullopt);
  // Tested ahead of the general failure: the account was reached but is no readable pool, which is
  // an answer to the user and not a failed read, so the flag stays unset.
  if (!info && info.error() == Error::InvalidAccountData) {
    return TelegramText{"Failed to parse pool data."};
  }
  if (!info) return read_failed("Failed to fetch pool data.");
  // The address goes in unescaped because it has already decoded as base58, whose alphabet holds
  // no Markdown character.
  if (!*info) return TelegramText{fmt::format("Pool not found: `{}`", address)};
  if ((*info)->data.size() < kPoolAccountSize)
    return TelegramText{"Invalid pool data (too small)."};
  auto pool = parse_pool_account((*info)->data);
  if (!pool) return TelegramText{"Failed to parse pool data."};
  const TelegramTokenLabel t0 = telegram_token_label(pool->mint0);
  const TelegramTokenLabel t1 = telegram_token_label(pool->mint1);
  // An amp of 0 or 1 is labelled Volatile, anything above Stable. Each balance is scaled by its
  // own token's decimals.
  return TelegramText{
      fmt::format("`{}`\n*{}/{}* ({})\nBalance: {} {} / {} {}\nFee: {} bps | Amp: {}",
                  short_text(address), t0.symbol, t1.symbol, pool->amp > 1 ? "Stable" : "Volatile",
                  amount_4dp(pool->balance0, t0.decimals), t0.symbol,
                  amount_4dp(pool->balance1, t1.decimals), t1.symbol, pool->fee_bps, pool->amp)};
}

Result<TelegramPage> telegram_format_migrations_page(const RpcClient& client,
                                                     const Pubkey& program_id, uint32_t page) {
  auto rows = fetch_all_migration_pools(client, program_id);
  if (!rows) return TelegramPage{"Failed to fetch migration pools.", false, true};
  PageBuilder b{fmt::format("*Migrations* (page {})\n\n", uint64_t{page} + 1),
                uint64_t{page} * kTelegramPageSize};
  for (const auto& row : *rows) {
    if (b.on_page()) {
      b.add_line(fmt::format(
          "{}. *{}>{}* `{}` [{}] {}\n", b.first + 1 + b.lines,
          telegram_token_label(row.account.old_mint).symbol,
          telegram_token_label(row.account.new_mint).symbol, short_text(to_base58(row.address)),
          get_migration_type_name(row.account), row.account.paused ? "PAUSED" : "ACTIVE"));
    }
    ++b.counted;
  }
  return finish_page(b, "\nNo migration pools found.", "migrations");
}

Result<TelegramText> telegram_format_migration_detail(const RpcClient& client,
                                                      const Pubkey& program_id,
                                                      std::string_view address) {
  auto key = pubkey_from_base58(address);
  if (!key)
    return TelegramText{"Invalid address: " + markdown_literal(shown_address_word(address))};
  auto info = rpc_get_program_account(client, *key, program_id, std::nullopt);
  if (!info && info.error() == Error::InvalidAccountData) {
    return TelegramText{"Failed to parse migration pool."};
  }
  if (!info) return read_failed("Failed to fetch migration pool.");
  if (!*info) return TelegramText{fmt::format("Migration pool not found: `{}`", address)};
  auto pool = parse_migration_pool_account((*info)->data);
  if (!pool) return TelegramText{"Failed to parse migration pool."};
  const TelegramTokenLabel old_t = telegram_token_label(pool->old_mint);
  const TelegramTokenLabel new_t = telegram_token_label(pool->new_mint);
  std::array<char, 64> flags_buf{};
  // Counted in new-token units, and clamped because the subtraction is unsigned: 100 deposited and
  // 130 migrated gives 0, not a number near 2^64.
  const uint64_t remaining = pool->total_deposited_new > pool->total_migrated_new
                                 ? pool->total_deposited_new - pool->total_migrated_new
                                 : 0;
  return TelegramText{fmt::format(
      "`{}`\n*{} > {}* Migration\nType: [{}] {}\nStatus: *{}*\nFlags: {}\n"
      "Migrated: {} {}\nDeposited: {} {}\nRemaining: {} {}\nUsers: {} | Txs: {}",
      short_text(address), old_t.symbol, new_t.symbol, pool->migration_type,
      get_migration_type_name(*pool), pool->paused ? "PAUSED" : "ACTIVE",
      format_migration_flags(*pool, flags_buf),
      amount_4dp(pool->total_migrated_old, old_t.decimals), old_t.symbol,
      amount_4dp(pool->total_deposited_new, new_t.decimals), new_t.symbol,
      amount_4dp(remaining, new_t.decimals), new_t.symbol, pool->user_count, pool->tx_count)};
}

Result<TelegramText> telegram_format_wallet(const RpcClient& client, std::string_view address) {
  auto key = pubkey_from_base58(address);
  if (!key)
    return TelegramText{"Invalid wallet address: " + markdown_literal(shown_address_word(address))};
  auto lamports = rpc_get_balance_default(client, *key);
  if (!lamports) return read_failed("Failed to fetch balance.");
  // One SOL is 10^9 lamports, hence the 9: 1500000000 lamports is 1.5 SOL. Token accounts are not
  // read here.
  return TelegramText{fmt::format("*Wallet*: `{}`\nSOL Balance: *{}*", short_text(address),
                                  amount_4dp(*lamports, 9))};
}

Result<std::string> telegram_build_pools_keyboard(uint32_t page, bool has_next) {
  return paging_keyboard("pools:", page, has_next);
}

Result<std::string> telegram_build_migrations_keyboard(uint32_t page, bool has_next) {
  return paging_keyboard("migrations:", page, has_next);
}

Result<std::string> telegram_build_pool_keyboard(std::string_view address) {
  // The buttons carry the key as this program writes it, never the text a user sent: an address
  // that is no key gets no buttons.
  auto key = pubkey_from_base58(address);
  if (!key) return telegram_build_empty_markup();
  // "quote0:" and "quote1:" are the longest prefixes used below, so if they fit with the longest
  // key, "pool:" does too. A longer prefix must be measured here.
  static_assert(std::string_view("quote0:").size() + kPubkeyBase58Max <= kTelegramCallbackDataMax);
  const std::string canonical = to_base58(*key);
  // Doubled braces are fmt's escape for literal JSON braces; {0} puts the one key into all three
  // buttons.
  return bounded(
      fmt::format(R"({{"inline_keyboard":[[{{"text":"Detail","callback_data":"pool:{0}"}},)"
                  R"({{"text":"Quote 0>1","callback_data":"quote0:{0}"}},)"
                  R"({{"text":"Quote 1>0","callback_data":"quote1:{0}"}}]]}})",
                  canonical),
      kTelegramMarkupMax);
}

// An object without a keyboard field, so callers always have valid JSON to pass as markup even
// when there are no buttons.
std::string telegram_build_empty_markup() { return "{}"; }

}  // namespace vmr
