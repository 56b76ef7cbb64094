/*
 * Holds the built-in table of well-known Solana tokens and turns a symbol or mint address into a
 * token with its decimals. Two structures are built from the constant rows on first use: the
 * public table, and an index sorted by mint that lookups search before they return a row of that
 * table. A token argument is first resolved locally; when its mint is not in the table, the caller
 * can pass the mint account's owner and data to resolve_token_from_mint_account, which reads the
 * decimals from there. Unreadable accounts end in an error, not in a default.
 */
#include "core/known_tokens.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/output.hpp"

namespace vmr {
namespace {

// One token as written in the source, with its mint still in base58. `decimals` is the power of
// ten between a whole token and its smallest unit: with 6, one token is 1,000,000 units.
struct TokenRow {
  std::string_view symbol;
  std::string_view name;
  std::string_view mint;
  uint8_t decimals;
};

// Mainnet mints. A mint cut short or mistyped mostly still decodes to some 32-byte key, so the
// tests also pin rows by their full text.
constexpr std::array<TokenRow, kKnownTokenCount> kRows = {{
    {"SOL", "Wrapped SOL", kWrappedSolMintText, 9},
    {"USDC", "USD Coin", "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", 6},
    {"USDT", "Tether USD", "Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB", 6},
    {"USDS", "USDS Stablecoin", "USDSwr9ApdHk5bvJKMjzff41FfuX8bSxdKcR81vTwcA", 6},
    {"DAI", "Dai Stablecoin", "EjmyN6qEC1Tf1JxiG1ae7UTJhUxSwk1TCWNWqxWV4J6o", 8},
    {"PYUSD", "PayPal USD", "2b1kV6DkPAnxd5ixfnxCpjxmKwqjjaYmCZfHsFu24GXo", 6},
    {"USD1", "World Liberty USD", "USD1ttGY1N17NEEHLmELoaybftRBUSErhqYiQzvEmuB", 6},
    {"USDG", "Global Dollar", "2u1tszSeqZ3qBWF3uNGPFc8TzMk2tdiwknnRMWGWjGWH", 6},
    {"EURC", "Euro Coin", "HzwqbKZw8HxMN6bF2yFZNrht3c2iXXzpKcFu7uBEDKtr", 6},
    {"USDe", "Ethena USDe", "DEkqHyPN7GMRJ5cArtQFAWefqbZb33Hyf6s5iCwjEonT", 9},
    {"USDY", "Ondo US Dollar Yield", "A1KLoBrKBde8Ty9qtNQUtq3C2ortoC3u7twggz7sEto6", 6},
    {"CASH", "CASH", "CASHx9KJUStyftLFWGvEVf59SGeG9sh5FfcnZMVPCASH", 6},
    {"BONK", "Bonk", "DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263", 5},
    {"JUP", "Jupiter", "JUPyiwrYJFskUPiHa7hkeR8VUtAeFoSYbKedZNsDvCN", 6},
    {"WIF", "dogwifhat", "EKpQGSJtjMFqKZ9KQanSqYXRcF8fBopzLHYxdM65zcjm", 6},
    {"POPCAT", "Popcat", "7GCihgDB8fe6KNjn2MYtkzZcRjQy3t9GHdC8uHYmW2hr", 9},
    {"PYTH", "Pyth Network", "HZ1JovNiVvGrGNiiYvEozEVgZ58xaU3RKwX8eACQBCt3", 6},
    {"TRUMP", "OFFICIAL TRUMP", "6p6xgHyF7AeE6TZkSmFsko444wqoP15icUSqi2jfGiPN", 6},
    {"PENGU", "Pudgy Penguins", "2zMMhcVQEXDtdE6vsFS7S7D5oUodfJHE8vd1gnBouauv", 6},
    {"RENDER", "Render Token", "rndrizKT3MK1iimdxRdWabcF7Zg7AR5T4nud4EkHBof", 8},
    {"KMNO", "Kamino", "KMNo3nJsBXfcpJTVhZcXLW7RmTwTt4GVFE7suUBo9sS", 6},
    {"NOS", "Nosana", "nosXBVoaCTtYdLvKY6Csb4AC8JCdQKKAaWYtx2ZMoo7", 6},
    {"HYPE", "Hyperliquid", "98sMhvDwXj1RQi5c5Mndm3vPe9cBqPrbLaufMXFNMh5g", 9},
    {"MELANIA", "Official Melania Meme", "FUAfBo2jgks6gB4Z4LfZkqSZgzNucisEHqnNebaRxM1P", 6},
    {"DBR", "deBridge", "DBRiDgJAMsM95moTzJs7M9LnkGErpbv9v6CUR1DXnUu5", 6},
    {"SNS", "SNS Governance Token", "SNS8DJbHc34nKySHVhLGMUUE72ho6igvJaxtq9T3cX3", 5},
    {"MANEKI", "MANEKI", "25hAyBQfoDhfWx9ay6rarbgvWGwDdNqcHsXS3jQ3mTDJ", 5},
    {"wBTC", "Wrapped Bitcoin (Sollet)", "9n4nbM75f5Ui33ZbPYXn59EwSgE8CGsHtAeTH5YFeJ9E", 6},
    {"WBTC", "Wrapped BTC (Portal)", "3NZ9JMVBmGAqocybic2c7LQCJScmgsAZ6vQqTDzcqmJh", 8},
    {"cbBTC", "Coinbase Wrapped BTC", "cbbtcf3aa214zXHbiAZQwf4122FBYbraNdFqgw4iMij", 8},
    {"LBTC", "Lombard Staked BTC", "LBTCgU4b3wsFKsPwBn1rRZDx5DoFutM6RPiEt1TPDsY", 8},
    {"wETH", "Wrapped Ether (Portal)", "7vfCXTUXx5WJV5JADk17DUJ4ksgau7utNKj4b963voxs", 8},
    {"ZEC", "Zcash", "A7bdiYdS5GjqGFtxf17ppRHtDKPkkRqbKtR27dxvQXaS", 8},
    {"jitoSOL", "Jito Staked SOL", "J1toso1uCk3RLmjorhTtrVwY9HJ7X8V9yYac6Y7kGCPn", 9},
    {"mSOL", "Marinade Staked SOL", "mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So", 9},
    {"JupSOL", "Jupiter Staked SOL", "jupSoLaHXQiZZTSfEWMTRRgpnyFm8f6sZdosWBjx93v", 9},
    {"INF", "Sanctum Infinity", "5oVNBeEEQvYi1cX3ir8Dx5n1P7pdxydbGF2X4TxVusJm", 9},
    {"bSOL", "BlazeStake Staked SOL", "bSo13r4TkiE4KumL71LsHTPpL2euBYLFx6h9HP3piy1", 9},
    {"stSOL", "Lido Staked SOL", "7dHbWXmci3dT8UFYWYZweBLXgycu7Y3iL6trKn1Y7ARj", 9},
    {"hSOL", "Helius Staked SOL", "he1iusmfkpAdwvxLNGV8Y1iSbj4rUy6yMhEA3fotn9A", 9},
    {"BNSOL", "Binance Staked SOL", "BNso1VUJnh4zcfpZa6986Ea66P6TCp59hvtNJ8b1X85", 9},
    {"bbSOL", "Bybit Staked SOL", "Bybit2vBJGhPF52GBdNaQfUJ6ZpThSgHBobjWZpLPb4B", 9},
    {"LST", "Liquid Staking Token", "LSTxxxnJzKDFSLr4dUkPcmCf5VyryEqzPLz5j4bpxFp", 9},
    {"bonkSOL", "bonkSOL", "BonK1YhkXEGLZzwtcvRTip3gAL9nCeQD7ppZBLXhtTs", 9},
    {"dSOL", "Drift Staked SOL", "Dso1bDeDjCQxTrWHqUUi63oBvV7Mdm6WaobLbQ7gnPQ", 9},
    {"RAY", "Raydium", "4k3Dyjzvzp8eMZWUXbBCjEvwSkkk59S5iCNLY3QrkX6R", 6},
    {"ORCA", "Orca", "orcaEKTdK7LKz57vaAYr9QeNsVEPfiu6QeMU1kektZE", 6},
    {"SRM", "Serum", "SRMuApVNdxXokk5GT7XD5cUUgXMBCoAz2LHeuAoKWRt", 6},
    {"MNDE", "Marinade", "MNDEFzGvMt87ueuHvVU9VcTqsAP5b3fTGPsHuuPA5ey", 9},
    {"STEP", "Step", "StepAscQoEioFxxWGnh2sLBDFp9d8rvKz2Yp39iDpyT", 9},
    {"PUMP", "Pump", "pumpCmXqMfrsAkQ5r49WcJnRayYRqmXz6ae8H7H9Dfn", 6},
    {"JLP", "Jupiter Perps LP", "27G8MtK7VtTcCHkpASjSDdkWWYfoqT6ggEuKidVJidD4", 6},
    {"JupUSD", "Jupiter USD", "JuprjznTrTSp2UFa3ZBUFgwdAmtZCq4MQCwysN55USD", 6},
    {"JUICED", "JUICED", "7GxATsNMnaC88vdwd2t3mwrFuQwwGvmYPrUQ4D6FotXk", 6},
    {"PRIME", "SolanaPrime", "PRiME7gDoiG1vGr95a3CRMv9xHY7UGjd4JKvfSkmQu2", 9},
    {"jlUSDC", "Jupiter Lend USDC", "9BEcn9aPEmhSPbPQeFGjidRiEKki46fVQDyPpSQXPA2D", 6},
    {"jlUSDT", "Jupiter Lend USDT", "Cmn4v2wipYV41dkakDvCgFJpxhtaaKt11NyWV8pjSE8A", 6},
    {"jlWSOL", "Jupiter Lend WSOL", "2uQsyo1fXXQkDtcpXnLofWy88PxcvnfH2L8FPSE62FVU", 9},
    {"jlEURC", "Jupiter Lend EURC", "GcV9tEj62VncGithz4o4N9x6HWXARxuRgEAYk9zahNA8", 6},
    {"jlUSDS", "Jupiter Lend USDS", "j14XLJZSVMcUYpAfajdZRpnfHUpJieZHS4aPektLWvh", 6},
    {"Fartcoin", "Fartcoin", "9BB6NFEcjBCtnNLFko2FqVQBq8HHM13kCyYcdQbgpump", 6},
    {"BOME", "BOOK OF MEME", "ukHH6c7mMyiWCf1b9pnWe25TSpkDDt3H5pQZgZ74J82", 6},
    {"MEW", "cat in a dogs world", "MEW1gQWJ3nEXg2qgERiKu7FAFj79PHvQVREQUzScPP5", 5},
    {"SAMO", "Samoyed Coin", "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU", 9},
    {"pippin", "pippin", "Dfh5DzRgSvvCFDoYc2ciTkMrbDfRKybA4SoFbPmApump", 6},
    {"Pnut", "Peanut the Squirrel", "2qEHjDLDLbuBgRYvsxhc5D6uDWAivNFZGan56P1tpump", 6},
    {"arc", "AI Rig Complex", "61V8vBaqAGMpgDQi4JcAwo1dmBGHsyhzodcPqnEVpump", 6},
    {"PYTHIA", "PYTHIA", "CreiuhfwdWCN5mJbMJtA9bBpYQrQF2tCBuZwSPWfpump", 6},
    {"ONyc", "OnRe Tokenized Reinsurance", "5Y8NV33Vv7WbnLfq3zBcKSdYPrk7g2KoiQoe7M2tcxp5", 9},
    {"SPX", "SPX6900", "J3NKxxXZcnNiMjKw9hYb2K4LUxgwB6t1FtPtQVsv3KFr", 8},
    {"USELESS", "USELESS COIN", "Dz9mQ9NzkBcCsuGPFJ3r1bS4wgqKMHBPiVuniW8Mbonk", 6},
    {"syrupUSDC", "Syrup USDC", "AvZZF1YaZDziPY2RCK4oJrRVrbN3mTD9NL24hPeaZeUj", 6},
    {"devSOL", "devSOL", "HoFHwzuy8Kek9D7yQPPjjeHLBCd42hc1Fyk5BAufw7ia", 9},
}};

// A plain SPL mint is 82 bytes: a 4-byte tag and 32-byte mint authority, then the 8-byte supply,
// which puts the decimals at 4 + 32 + 8 = 44 and the initialized flag at 45. Token-2022 keeps this
// layout at the front of its longer mints, so the same offsets serve both programs.
constexpr size_t kMintSize = 82;
constexpr size_t kMintDecimalsOffset = 44;
constexpr size_t kMintInitializedOffset = 45;
// Token-2022 pads a mint with extensions past the size of a token account and stores the
// account type right after that: 1 is a mint, 2 a token account.
constexpr size_t kToken2022AccountTypeOffset = 165;
// Without this check a Token-2022 token account with extensions could pass for a mint, and a byte
// from the middle of it would be read as decimals.
constexpr uint8_t kToken2022AccountTypeMint = 1;

std::array<KnownToken, kKnownTokenCount> build_table() {
  std::array<KnownToken, kKnownTokenCount> out{};
  // Row i of the result is row i of kRows. The mint index stores row numbers taken from kRows and
  // uses them on this table, so leaving out or moving a row here would make lookups return another
  // token.
  for (size_t i = 0; i < kRows.size(); ++i) {
    const TokenRow& row = kRows[i];
    // The prefix starts out as zeros and gets the first four bytes of the decoded mint; it would
    // stay zero for a text that does not decode.
    out[i] = {row.symbol, row.name, row.mint, row.decimals, {}};
    if (auto key = pubkey_from_base58(row.mint))
      std::copy_n(key->bytes.begin(), 4, out[i].mint_prefix.begin());
  }
  return out;
}

// The rows by their decoded mint, ordered by the mint's first eight bytes as a number (rows of one
// mint in table order): labelling the mints of tens of thousands of pools takes a binary search of
// integers each, not a pass over the table.
struct MintIndexEntry {
  // Only a sort and search key: two different mints may share it, so a match still needs the whole
  // mint compared.
  uint64_t head = 0;  // the mint's first eight bytes
  Pubkey mint;
  // One byte numbers rows 0 to 255; a table of more than 256 rows would need a wider type, or the
  // cast in build_mint_index would wrap.
  uint8_t row = 0;
};
using MintIndex = std::vector<MintIndexEntry>;

// Reads the bytes in the machine's own order, so on a little-endian machine the first byte weighs
// least and the order is not that of the raw bytes. That does no harm as long as the index and the
// lookup both use this function. memcpy avoids reading a byte array through a pointer of another
// type.
uint64_t mint_head(const Pubkey& mint) {
  uint64_t head;
  std::memcpy(&head, mint.bytes.data(), sizeof head);
  return head;
}

MintIndex build_mint_index() {
  MintIndex index;
  for (size_t i = 0; i < kRows.size(); ++i) {
    // Every row's mint decodes (the tests pin it); a row whose text did not could match no key.
    if (auto mint = pubkey_from_base58(kRows[i].mint))
      index.push_back({mint_head(*mint), *mint, static_cast<uint8_t>(i)});
  }
  // A stable sort keeps rows with equal heads in table order, so if one mint had two rows, the
  // lookup would return the earlier one.
  std::stable_sort(
      index.begin(), index.end(),
      [](const MintIndexEntry& a, const MintIndexEntry& b) { return a.head < b.head; });
  return index;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the span may be kept.
// C++ runs the initialization of a local static once, even when threads call at the same time.
std::span<const KnownToken> known_tokens() {
  static const std::array<KnownToken, kKnownTokenCount> table = build_table();
  return table;
}

std::optional<KnownToken> find_known_token_by_mint(std::string_view mint_text) {
  // Only a mint's canonical text equals a row's, and the key it decodes to finds that row.
  const auto mint = pubkey_from_base58(mint_text);
  if (!mint) return std::nullopt;
  auto token = find_known_token_by_mint(*mint);
  // Compares the text as well, so another spelling that decoded to the same key would not count as
  // the listed mint.
  if (token && token->mint != mint_text) return std::nullopt;
  return token;
}

std::optional<KnownToken> find_known_token_by_mint(const Pubkey& mint) {
  // Built by the first lookup and only read afterwards.
  static const MintIndex index = build_mint_index();
  const uint64_t head = mint_head(mint);
  // Finds the first entry whose head is not below the one sought. If the heads were 3, 5, 5, 9, a
  // search for 5 would stop at the first 5, and one for 6 at the 9, where the loop below ends at
  // once.
  auto at =
      std::lower_bound(index.begin(), index.end(), head,
                       [](const MintIndexEntry& entry, uint64_t key) { return entry.head < key; });
  // Walks through all entries that share the head, since the wanted mint need not be the first of
  // them.
  for (; at != index.end() && at->head == head; ++at)
    if (at->mint == mint) return known_tokens()[at->row];
  return std::nullopt;
}

// Letter case counts: "wBTC" and "WBTC" are different rows with different mints, one with 6
// decimals and the other with 8. A search that ignored case would return whichever comes first and
// could scale amounts a hundredfold wrong.
std::optional<KnownToken> find_known_token_by_symbol(std::string_view symbol) {
  for (const KnownToken& t : known_tokens())
    if (t.symbol == symbol) return t;
  return std::nullopt;
}

bool is_wrapped_sol_mint(const Pubkey& mint) {
  const Pubkey& native = kWrappedSolMint;
  return mint == native;
}

// Reads the argument as a symbol first and as a mint address second, without any network access. A
// valid address that the table does not list is no error: it comes back with its key but no token,
// which tells the caller that the decimals are still to be found.
Result<LocalTokenArg> resolve_token_arg_locally(std::string_view arg) {
  if (auto row = find_known_token_by_symbol(arg)) {
    auto key = pubkey_from_base58(row->mint);
    if (!key) return fail(Error::InvalidToken);  // the table holds only valid mints
    return LocalTokenArg{ResolvedToken{row->symbol, *key, row->decimals}, *key};
  }
  auto key = pubkey_from_base58(arg);
  if (!key) return fail(Error::InvalidToken);
  if (auto row = find_known_token_by_mint(arg))
    return LocalTokenArg{ResolvedToken{row->symbol, *key, row->decimals}, *key};
  return LocalTokenArg{std::nullopt, *key};
}

// Takes the decimals from raw account data, but only when the account belongs to one of the two
// token programs. Any other program could store the same bytes with another meaning.
Result<uint8_t> mint_account_decimals(const Pubkey& owner, std::span<const uint8_t> data) {
  const Pubkey& spl_token = kTokenProgramId;
  const Pubkey& token_2022 = kToken2022ProgramId;
  const bool is_spl = owner == spl_token;
  const bool is_2022 = owner == token_2022;
  if (!is_spl && !is_2022) return fail(Error::InvalidToken);
  // Exactly 82 bytes is a mint under either program. Longer data counts only under Token-2022, and
  // only from 166 bytes on with type 1 at offset 165. A plain token account of 165 bytes therefore
  // fails both tests, as does longer data owned by the older program.
  const bool mint_layout =
      data.size() == kMintSize || (is_2022 && data.size() > kToken2022AccountTypeOffset &&
                                   data[kToken2022AccountTypeOffset] == kToken2022AccountTypeMint);
  // The order matters: a passed layout means at least 82 bytes, so offsets 44 and 45 lie inside
  // the data. For shorter data the flag is not read at all. A mint that was allocated but never
  // initialized is refused too, as its decimals mean nothing yet.
  if (!mint_layout || data[kMintInitializedOffset] != 1) return fail(Error::InvalidToken);
  return data[kMintDecimalsOffset];
}

// For mints outside the table. The token gets the placeholder symbol, since a mint's base layout
// holds no name, and the decimals found in the account. On failure this function has already
// printed the reason, so a caller that prints it again would show it twice.
Result<ResolvedToken> resolve_token_from_mint_account(std::string_view arg, const Pubkey& mint,
                                                      const Pubkey& owner,
                                                      std::span<const uint8_t> data) {
  auto decimals = mint_account_decimals(owner, data);
  if (!decimals) {
    print_error_cannot_read_decimals(arg);
    return fail(Error::InvalidToken);
  }
  return ResolvedToken{kUnknownTokenSymbol, mint, *decimals};
}

// Guessed decimals would change what an amount means: 1,000,000 units are one token at 6 decimals
// but a thousandth of one at 9.
void print_error_cannot_read_decimals(std::string_view arg) {
  eprint("Error: cannot read decimals for mint {} — refusing rather than guessing\n", arg);
}

}  // namespace vmr
