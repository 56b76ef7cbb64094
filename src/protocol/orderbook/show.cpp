// `vmr orderbook show <orderbook> [--all] [--no-color]`: one book as a depth ladder, its tokens
// named from the pool's mints when the pool can be read.
#include "protocol/orderbook/show.hpp"

#include <string>

#include "core/args.hpp"
#include "core/config.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "protocol/orderbook/book_accounts.hpp"
#include "protocol/orderbook/ladder.hpp"

namespace vmr {

// Two account reads feed the ladder: the book, whose failure ends the command, and the pool that
// the book names, whose failure costs only the token names.
CommandResult run_orderbook_show(const Context& ctx, Args words) {
  auto book_key = required_address_word(words, {.missing = kBookAddressRequiredLine,
                                                .usage = "Usage: vmr orderbook show <orderbook>\n",
                                                .invalid = kBookAddressRefusal});
  // The error is already a CommandResult, since the wording decides how a missing or bad address
  // ends, so it is returned without fail().
  if (!book_key) return book_key.error();
  const std::string_view text = words[0];
  static constexpr OptionSpec kOptions[] = {{"--all", OptionKind::Flag},
                                            {"--no-color", OptionKind::Flag}};
  // Scanning starts at word 1, past the address, and comes before the configuration and the
  // account reads, so a bad option ends the command without them.
  auto scanned = scan_options(words, 1, kOptions);
  if (!scanned) return fail(scanned.error());
  const bool show_all = scanned->has("--all");
  const bool no_color = scanned->has("--no-color");

  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  const RpcClient client = ctx.rpc_client(*config);
  auto book = read_orderbook_orders(client, config->program_id, *book_key);
  if (!book) {
    // Three failures get a message of their own and keep their error code. The rest are printed by
    // error name, and read_failure_error settles the code returned for them.
    switch (book.error()) {
      case Error::InvalidAccountData:
        print_not_program_account(*book_key, config->program_id);
        return fail(Error::InvalidAccountData);
      case Error::AccountNotFound:
        eprint("Orderbook not found: {}\n", shown_word(text));
        return fail(Error::AccountNotFound);
      case Error::InvalidArgument:
        stderr_write("Invalid orderbook data (too small)\n");
        return fail(Error::InvalidArgument);
      default:
        eprint("Error: Failed to fetch orderbook: error.{}\n", error_name(book.error()));
        return fail(read_failure_error(book.error(), Error::InvalidArgument));
    }
  }

  // Without its pool the book is still shown, under neutral token names.
  auto pool = read_pool_account_confirmed(client, config->program_id, book->pool);
  const LadderLabels labels = ladder_labels(pool ? &*pool : nullptr);
  // The ladder is gathered whole in one string, so it reaches stderr in a single write.
  std::string out;
  append_orderbook_ladder(out, text, *book, labels, show_all, ladder_colours(no_color));
  stderr_write(out);
  return {};
}

}  // namespace vmr
