// The Telegram bot's views: Markdown texts read from the chain (a paged pool list, a pool, a
// wallet's SOL balance, a paged migration list, a migration pool) and the keyboards that go with
// them, as compact JSON. A page holds the lines that fit kTelegramTextMax; a longer text (a user's
// long argument quoted back) is cut when it is sent. Keyboards are bounded by kTelegramMarkupMax;
// one that does not fit is a FormatError. Read failures become the view's own text, marked
// failed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/rpc.hpp"

namespace vmr {

// The Bot API's limit on a message's text, in UTF-16 code units (its "characters"); pages count
// bytes, never fewer than the units.
inline constexpr size_t kTelegramTextMax = 4096;
inline constexpr size_t kTelegramMarkupMax = 512;
inline constexpr size_t kTelegramPageSize = 5;
// Telegram refuses a button whose callback data is longer.
inline constexpr size_t kTelegramCallbackDataMax = 64;

// How a mint is shown: a known token's symbol, name and decimals; otherwise the first 4 and last
// 2 characters of its address, "Unknown" and 9.
struct TelegramTokenLabel {
  std::string symbol;
  std::string name;
  uint8_t decimals = 9;
};
TelegramTokenLabel telegram_token_label(const Pubkey& mint);

// A view's text; `failed` when it says that the read behind it failed ("Failed to fetch pool
// data."), which a button press is answered with too.
struct TelegramText {
  std::string text;
  bool failed = false;
};

// A page of a listing and whether a further page exists.
struct TelegramPage {
  std::string text;
  bool has_next = false;
  bool failed = false;  // as TelegramText's
};

// Pools of the built-in default program id with a balance on either side, five per page.
Result<TelegramPage> telegram_format_pools_page(const RpcClient& client, uint32_t page);
Result<TelegramText> telegram_format_pool_detail(const RpcClient& client, std::string_view address);
// Migration pools of `program_id`, five per page.
Result<TelegramPage> telegram_format_migrations_page(const RpcClient& client,
                                                     const Pubkey& program_id, uint32_t page);
Result<TelegramText> telegram_format_migration_detail(const RpcClient& client,
                                                      const Pubkey& program_id,
                                                      std::string_view address);
Result<TelegramText> telegram_format_wallet(const RpcClient& client, std::string_view address);

Result<std::string> telegram_build_pools_keyboard(uint32_t page, bool has_next);
Result<std::string> telegram_build_migrations_keyboard(uint32_t page, bool has_next);
// The pool's three buttons; "{}" when `address` is not a public key.
Result<std::string> telegram_build_pool_keyboard(std::string_view address);
std::string telegram_build_empty_markup();

// The /help text and the main reply keyboard.
extern const std::string_view kTelegramHelpText;
extern const std::string_view kTelegramMainKeyboard;

}  // namespace vmr
