// The listings' rows made while the reply arrives: each family's row maker over one reply, read
// whole, one byte at a time and in random pieces, must give the same rows and the same count of
// listed accounts as the accounts decoded one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base64.hpp"
#include "core/discovery.hpp"
#include "core/output.hpp"
#include "core/program_accounts_reply.hpp"
#include "core/row_spool.hpp"
#include "core/rpc_reads.hpp"
#include "protocol/farm/reports.hpp"
#include "protocol/lottery/reports.hpp"
#include "protocol/migrate/reports.hpp"
#include "protocol/orderbook/list.hpp"
#include "support/account_fixtures.hpp"
#include "support/reply_pieces.hpp"

namespace vmr {
namespace {

using testing::fixture_key;

// Stands as the owner in the replies, in the reader and in the views built by hand, so that both
// ways of reading concern the same program.
const Pubkey kListingProgram = fixture_key(0xA0);

// An account before encoding. Both sides of each comparison start from it: the reply text is made
// from it, and the expected rows are decoded from its bytes directly.
struct Listed {
  Pubkey address;
  std::vector<uint8_t> data;
};

// Writes the JSON by hand to fix the order of the members: the data comes before the pubkey, so
// the reader meets an account's bytes before it knows the address. The rentEpoch is the largest
// 64-bit number, 2^64 - 1. An empty list gives an empty result array.
std::string reply_of(const std::vector<Listed>& accounts) {
  std::string out = R"({"jsonrpc":"2.0","result":[)";
  for (size_t i = 0; i < accounts.size(); ++i) {
    if (i > 0) out += ',';
    out += R"({"account":{"data":[")" + base64_encode(accounts[i].data) +
           R"(","base64"],"executable":false,"lamports":1,"owner":")" + to_base58(kListingProgram) +
           R"(","rentEpoch":18446744073709551615,"space":)" +
           std::to_string(accounts[i].data.size()) + R"(},"pubkey":")" +
           to_base58(accounts[i].address) + R"("})";
  }
  return out + R"(],"id":1})";
}

// The rows of `body` read in the pieces that start at `cuts` (and at 0).
template <class Row, class RowOf>
ProgramAccountRows<Row> rows_in_pieces(const std::string& body, RowOf row_of,
                                       const std::vector<size_t>& cuts) {
  // The largest size_t keeps the sink's bound out of the comparison. The sink is declared before
  // the reader that feeds it, and its rows are taken once the whole body has been read.
  ProgramAccountRowSink<Row, RowOf> sink(row_of, std::numeric_limits<size_t>::max());
  ProgramAccountsReader reader(kListingProgram, sink);
  EXPECT_TRUE(testing::read_in_pieces(reader, body, cuts));
  return sink.take();
}

// `row_of` over `accounts` one by one, against the reply read whole, byte by byte and in random
// pieces; rows compare by what `key` makes of them. Returns the number of rows, so that each case
// can check its accounts reach a row.
template <class Row, class RowOf, class Key>
size_t expect_rows_in_every_piece(const std::vector<Listed>& accounts, RowOf row_of, Key key) {
  using Keys = std::vector<decltype(key(std::declval<const Row&>()))>;
  // Turns rows into values that compare with ==, so the row types need no comparison of their own
  // and a case names just the fields it cares about.
  const auto keys_of = [&](const std::vector<Row>& rows) {
    Keys keys;
    for (const Row& row : rows) keys.push_back(key(row));
    return keys;
  };
  // The expected rows skip JSON, base64 and the reader: each account's bytes go straight to
  // `row_of`, and an account it refuses adds nothing.
  std::vector<Row> want;
  for (const Listed& a : accounts) {
    ProgramAccountView view;
    view.pubkey = a.address;
    view.owner = kListingProgram;
    view.data = a.data;
    if (auto row = row_of(view)) want.push_back(*row);
  }
  const std::string body = reply_of(accounts);
  // Starts with one empty list of cuts, which is the body read whole. The byte-by-byte list and
  // eight random ones follow, ten readings in all.
  std::vector<std::vector<size_t>> splits = {{}};
  std::vector<size_t> every;
  // A cut before every byte but the first, so a break falls inside each key, number, escape and
  // base64 group of the reply.
  for (size_t i = 1; i < body.size(); ++i) every.push_back(i);
  splits.push_back(every);
  // Seeded with the length of the body, so the same accounts give the same cuts and a failure can
  // be repeated.
  std::mt19937_64 rng(body.size());
  for (int round = 0; round < 8; ++round) {
    std::vector<size_t> some;
    // The first piece is 1 to 97 bytes long and the later steps are 1 to 1,031, which mixes breaks
    // close together with pieces long enough to span whole members.
    for (size_t at = 1 + rng() % 97; at < body.size(); at += 1 + rng() % 1031) some.push_back(at);
    splits.push_back(some);
  }
  for (const auto& cuts : splits) {
    // The number of cuts tells which reading failed: 0 is the whole body, and one less than the
    // body's length is the reading byte by byte.
    SCOPED_TRACE(cuts.size());
    const auto got = rows_in_pieces<Row>(body, row_of, cuts);
    // `listed` counts the accounts that make no row as well, so it is compared with the accounts
    // and not with the rows.
    EXPECT_EQ(got.listed, accounts.size());
    EXPECT_EQ(keys_of(got.rows), keys_of(want));
  }
  return want.size();
}

// Every family's listing over its own accounts, one of another kind (same size, another magic)
// and one cut short: the other two are listed but make no row.
TEST(ListingRows, EveryFamilyReadsTheSameRowsInEveryPiece) {
  // Flipping all eight bits of the first byte makes it differ from the original whatever it was,
  // while the length stays the same.
  const auto other_kind = [](std::vector<uint8_t> data) {
    data[0] ^= 0xFF;
    return data;
  };
  const auto cut_short = [](std::vector<uint8_t> data) {
    data.resize(40);
    return data;
  };
  // Adds the two accounts without a row to a family's own: with four of its own, six are listed
  // and four make rows. Their addresses, from 0x30 and 0x31, stay clear of those counted up from
  // 0x10. Both are made from own[0], so the list must not be empty.
  const auto accounts_of = [&](const std::vector<std::vector<uint8_t>>& own) {
    std::vector<Listed> listed;
    for (size_t i = 0; i < own.size(); ++i) {
      listed.push_back({fixture_key(static_cast<uint8_t>(0x10 + i)), own[i]});
    }
    listed.push_back({fixture_key(0x30), other_kind(own[0])});
    listed.push_back({fixture_key(0x31), cut_short(own[0])});
    return listed;
  };

  std::vector<std::vector<uint8_t>> farms, migrations, lotteries, books, positions, ext, pools;
  // The index varies the fields so that rows cannot be mistaken for one another: total_staked runs
  // 7, 1,000,000,007 and so on, amp alternates between 1 and 100, and the order books hold 0, 1, 2
  // and 3 orders. Index 0 also covers an empty book and zero counts.
  for (uint8_t i = 0; i < 4; ++i) {
    testing::FarmFields farm;
    farm.pool = fixture_key(0x40 + i);
    farm.total_staked = 1'000'000'000ull * i + 7;
    farm.reward_rate = 10 * i;
    farms.push_back(testing::farm_account(farm).bytes());
    testing::MigrationFields migration;
    migration.migration_type = i;
    migration.paused = i % 2;
    migration.user_count = 100 + i;
    migrations.push_back(testing::migration_pool_account(migration).bytes());
    testing::LotteryFields lottery;
    lottery.total_tickets = i;
    lottery.drawn = i % 2;
    lotteries.push_back(testing::lottery_account(lottery).bytes());
    testing::OrderFields order;
    order.price = 1'000'000 + i;
    order.side = i % 2;
    books.push_back(
        testing::orderbook_account(i, std::vector<testing::OrderFields>(i, order)).bytes());
    testing::UserFarmFields position;
    position.staked = 5 * i;
    positions.push_back(testing::user_farm_account(position).bytes());
    testing::LotteryExtFields lottery_ext;
    lottery_ext.total_tickets = 3 * i;
    ext.push_back(testing::lottery_ext_account(lottery_ext).bytes());
    testing::PoolFields pool;
    pool.amp = 1 + 99 * (i % 2);
    pools.push_back(testing::pool_account(pool).bytes());
  }

  const auto farm_key = [](const FarmListRow& r) {
    return std::tuple(r.address, r.pool, r.total_staked, r.reward_rate);
  };
  EXPECT_EQ(expect_rows_in_every_piece<FarmListRow>(accounts_of(farms), farm_list_row_of, farm_key),
            4u);
  // A lambda is needed because migration_list_row_of is overloaded (the slice test below also
  // calls it with an address and a decoded pool), and the template cannot deduce its parameter
  // from an overloaded name.
  EXPECT_EQ(expect_rows_in_every_piece<MigrationListRow>(
                accounts_of(migrations),
                [](const ProgramAccountView& a) { return migration_list_row_of(a); },
                [](const MigrationListRow& r) {
                  // The name is copied into a std::string, so the key owns its text and compares
                  // it by content.
                  return std::tuple(r.address, std::string(r.type_name), r.user_count, r.tx_count,
                                    r.paused);
                }),
            4u);
  EXPECT_EQ(expect_rows_in_every_piece<LotteryListRow>(
                accounts_of(lotteries),
                [](const ProgramAccountView& a) { return lottery_list_row_of(a); },
                [](const LotteryListRow& r) {
                  return std::tuple(r.address, r.total_tickets, r.prize_pool,
                                    std::string(r.status));
                }),
            4u);
  EXPECT_EQ(expect_rows_in_every_piece<OrderbookListRow>(
                accounts_of(books),
                // The fixture's orders never expire: any time will do.
                [](const ProgramAccountView& a) { return orderbook_list_row_of(a, 1'700'000'000); },
                [](const OrderbookListRow& r) {
                  return std::tuple(r.address, r.pool, r.best_bid, r.best_ask, r.order_count,
                                    r.active);
                }),
            4u);
  // The tool server's listings keep decoded accounts.
  EXPECT_EQ(expect_rows_in_every_piece<ListedAccount<UserFarmPosition>>(
                accounts_of(positions), decode_listed(parse_user_farm_position_account),
                [](const ListedAccount<UserFarmPosition>& r) {
                  return std::tuple(r.address, r.account.farm, r.account.staked);
                }),
            4u);
  EXPECT_EQ(expect_rows_in_every_piece<ListedAccount<LotteryAccountExt>>(
                accounts_of(ext), decode_listed(parse_lottery_account_ext),
                [](const ListedAccount<LotteryAccountExt>& r) {
                  return std::tuple(r.address, r.account.pool, r.account.total_tickets);
                }),
            4u);
  EXPECT_EQ(expect_rows_in_every_piece<ListedAccount<PoolListFields>>(
                accounts_of(pools), decode_listed(parse_pool_list_fields),
                [](const ListedAccount<PoolListFields>& r) {
                  return std::tuple(r.address, r.account.mint0, r.account.amp, r.account.balance0);
                }),
            4u);
}

// 50,000 lotteries read in random pieces into a spool (most of it in its file): the printed
// listing, count and every row, is the one printed from the accounts decoded one by one.
TEST(ListingRows, SpooledFiftyThousandLotteriesPrintEveryRowAndTheCount) {
  constexpr uint32_t kLotteries = 50'000;
  std::vector<Listed> accounts;
  accounts.reserve(kLotteries + 1);
  for (uint32_t i = 0; i < kLotteries; ++i) {
    // The index goes into the first four bytes, low byte first, which gives each lottery its own
    // address: 258 becomes 02 01 00 00 and 49,999 becomes 4F C3 00 00. A lost, repeated or
    // misplaced row therefore changes the printed text.
    Pubkey address = fixture_key(0xE0);
    for (size_t k = 0; k < 4; ++k) address.bytes[k] = static_cast<uint8_t>(i >> (8 * k));
    testing::LotteryFields lottery;
    lottery.total_tickets = i;
    // Widened before multiplying: from index 5 on, the product is above 4,294,967,295 and would
    // wrap in 32 bits.
    lottery.prize_pool = uint64_t{i} * 1'000'000'000;
    lottery.drawn = i % 3 == 0;
    accounts.push_back({address, testing::lottery_account(lottery).bytes()});
  }
  accounts.push_back({fixture_key(0x31), std::vector<uint8_t>(40, 1)});  // listed, no row
  const std::string body = reply_of(accounts);

  // Named because its type is needed as a template argument of the sink below.
  const auto row_of = [](const ProgramAccountView& a) { return lottery_list_row_of(a); };
  // Same sink as in the other tests, but with RowSpool as its third argument to hold the rows.
  // They are therefore gone through with for_each further down.
  ProgramAccountRowSink<LotteryListRow, decltype(row_of), RowSpool<LotteryListRow>> sink(
      row_of, std::numeric_limits<size_t>::max());
  ProgramAccountsReader reader(kListingProgram, sink);
  std::vector<size_t> cuts;
  std::mt19937_64 rng(kLotteries);
  // Steps of up to 65,536 bytes, far longer than in the small cases, so one piece can carry many
  // accounts while the breaks still fall at arbitrary places inside them.
  for (size_t at = 1 + rng() % 4096; at < body.size(); at += 1 + rng() % 65536) cuts.push_back(at);
  ASSERT_TRUE(testing::read_in_pieces(reader, body, cuts));
  const auto listing = sink.take();
  // One more than the rows: the 40-byte account is counted but makes no row.
  EXPECT_EQ(listing.listed, kLotteries + 1);
  EXPECT_EQ(listing.rows.size(), kLotteries);

  std::string got;
  StringWriter out(got);
  // The head comes first and carries the count of listed accounts, which is known only after the
  // whole reply has been read. The result of for_each is checked as well, since a listing broken
  // off partway would lack its last rows.
  write_lottery_list_head(out, listing.listed);
  EXPECT_TRUE(
      listing.rows.for_each([&](const LotteryListRow& row) { write_lottery_list_row(out, row); }));

  // The other way to the same text: the accounts are put together in memory, without a reply or a
  // spool, and formatted in one call.
  std::vector<ProgramAccount> whole;
  whole.reserve(accounts.size());
  for (const Listed& a : accounts) {
    ProgramAccount account;
    account.pubkey = a.address;
    account.owner = kListingProgram;
    account.data = a.data;
    whole.push_back(std::move(account));
  }
  const std::string want = format_lottery_list(whole);
  // Equality alone would also hold if both sides were wrong in the same way, so the start and the
  // number of lines are fixed separately. There is one newline for each of the 50,000 rows and
  // four besides, 50,004 in all; two of the four are in the start checked here.
  EXPECT_TRUE(got.starts_with("Found 50001 lottery/lotteries:\n\n"));
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 4 + kLotteries);
  EXPECT_EQ(got, want);
}

// A migration pool's row needs its first bytes alone (the listing asks for that slice): the
// slice makes the row of the whole pool, and one byte less makes none.
TEST(ListingRows, MigrationSliceMakesTheRowOfTheWholePool) {
  // The fields follow the type, so the rows differ from round to round: type 13 gives 1,013 users,
  // 5,013 transactions and a paused pool, while type 12 gives one that is not paused.
  for (uint8_t type : {uint8_t{0}, uint8_t{7}, uint8_t{12}, uint8_t{13}, uint8_t{200}}) {
    SCOPED_TRACE(int{type});
    testing::MigrationFields fields;
    fields.migration_type = type;
    fields.paused = type % 2;
    fields.user_count = 1000 + type;
    fields.tx_count = 5000 + type;
    const std::vector<uint8_t> bytes = testing::migration_pool_account(fields).bytes();
    // Stops the test if the fixture is too short, because taking the first n elements of a span
    // that has fewer is undefined.
    ASSERT_GE(bytes.size(), kMigrationListSliceLength);
    ProgramAccountView view;
    view.pubkey = fixture_key(0x12);
    view.owner = kListingProgram;
    view.data = bytes;
    const auto whole = migration_list_row_of(view);
    auto pool = parse_migration_pool_account(bytes);
    ASSERT_TRUE(pool);
    ASSERT_TRUE(whole);
    // The reference row comes from the full parse of the pool, through the overload that takes an
    // address and a decoded pool, and so does not depend on the reading from a view under test.
    const MigrationListRow want = migration_list_row_of(view.pubkey, *pool);
    view.data = std::span(bytes).first(kMigrationListSliceLength);
    const auto sliced = migration_list_row_of(view);
    ASSERT_TRUE(sliced);
    // Holds the row from the whole account and the row from the slice to the same values, so
    // agreement between the two is not taken as proof that both are right.
    for (const MigrationListRow* row : {&*whole, &*sliced}) {
      EXPECT_EQ(row->address, want.address);
      EXPECT_EQ(row->type_name, want.type_name);
      EXPECT_EQ(row->paused, want.paused);
      EXPECT_EQ(row->user_count, want.user_count);
      EXPECT_EQ(row->tx_count, want.tx_count);
    }
    // Shows that kMigrationListSliceLength is the smallest length that works: if the row came to
    // need fewer bytes, this check would fail, and if it needed more, the slice above would make
    // no row.
    view.data = std::span(bytes).first(kMigrationListSliceLength - 1);
    EXPECT_FALSE(migration_list_row_of(view));
  }
}

}  // namespace
}  // namespace vmr
