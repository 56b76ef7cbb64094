/* The `landing` WebAssembly module: turns raw pool accounts into HTML for a web page.
 *
 * The page copies one pool account's bytes to get_input() and its address text to get_pk_buf(),
 * calls add_pool(address length, data length), and after the last pool reads the HTML that
 * render_stats() or render_table() wrote at get_output() (the returned number of bytes, followed
 * by a zero byte). The module imports nothing and keeps every buffer in its own memory.
 *
 * Built freestanding for wasm32: no C library, so the few routines the compiler may call
 * (memset, memcpy) are defined here. */

typedef unsigned char u8;
typedef unsigned int u32;
typedef unsigned long long u64;

#define EXPORT(name) __attribute__((export_name(name), visibility("default")))

enum {
  kInputSize = 2048, /* one pool account's raw data */
  kPkBufSize = 48,   /* one pool address as base58 text */
  kOutputSize = 65536,
  kOutputLimit = kOutputSize - 1, /* room for the closing zero byte */
  kMaxPools = 64,
  kMaxAddress = 47,
  kPoolAccountSize = 1024,
};

/* Offsets of the fields read from a two-token pool account (little-endian). */
enum {
  kOffMint0 = 40,
  kOffMint1 = 72,
  kOffAmp = 200,
  kOffFeeBps = 240,
  kOffBalance0 = 256,
  kOffBalance1 = 264,
  kOffPaused = 312,
  kOffTradeCount = 376,
};

struct Pool {
  char address[kMaxAddress + 1];
  u32 address_len;
  char symbol0[16];
  char symbol1[16];
  u8 decimals0;
  u8 decimals1;
  u64 amp;
  u64 fee_bps;
  u64 balance0;
  u64 balance1;
  u64 trade_count;
  u8 paused;
  u8 is_stable;
};

struct Token {
  const char* symbol;
  u8 decimals;
  const char* mint;
};

/* Mainnet mints of the tokens a pool table names by symbol. */
static const struct Token kTokens[] = {
    {"SOL", 9, "So11111111111111111111111111111111111111112"},
    {"USDC", 6, "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"},
    {"USDT", 6, "Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB"},
    {"mSOL", 9, "mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So"},
    {"stSOL", 9, "7dHbWXmci3dT8UFYWYZweBLXgycu7Y3iL6trKn1Y7ARj"},
    {"BONK", 5, "DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263"},
    {"JUP", 6, "JUPyiwrYJFskUPiHa7hkeR8VUtAeFoSYbKedZNsDvCN"},
    {"WIF", 6, "EKpQGSJtjMFqKZ9KQanSqYXRcF8fBopzLHYxdM65zcjm"},
    {"RNDR", 8, "rndrizKT3MK1iimdxRdWabcF7Zg7AR5T4nud4EkHBof"},
    {"PYTH", 6, "HZ1JovNiVvGrGNiiYvEozEVgZ58xaU3RKwX8eACQBCt3"},
    {"bSOL", 9, "bSo13r4TkiE4KumL71LsHTPpL2euBYLFx6h9HP3piy1"},
    {"JTO", 9, "jtojtomepa8beP8AuQc6eXt5FriJwfFMwQx2v2f9mCL"},
};
enum { kTokenCount = sizeof(kTokens) / sizeof(kTokens[0]) };

static u8 input_buf[kInputSize];
static u8 pk_buf[kPkBufSize];
static u8 output_buf[kOutputSize];
static struct Pool pools[kMaxPools];
static u32 pool_count;
static u32 out_pos;

void* memset(void* dest, int c, unsigned long n) {
  volatile u8* p = (volatile u8*)dest;
  while (n--) *p++ = (u8)c;
  return dest;
}

void* memcpy(void* dest, const void* src, unsigned long n) {
  volatile u8* d = (volatile u8*)dest;
  const u8* s = (const u8*)src;
  while (n--) *d++ = *s++;
  return dest;
}

/* ---- reading the account ---- */

static u64 read_u64(const u8* p) {
  u64 v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

static const char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

/* Writes the base58 text of 32 bytes to `out` (at least 45 bytes), zero-terminated; returns its
 * length. */
static u32 base58_encode32(const u8* in, char* out) {
  u8 digits[48];
  u32 len = 0;
  u32 zeros = 0;
  while (zeros < 32 && in[zeros] == 0) ++zeros;
  for (u32 i = zeros; i < 32; ++i) {
    u32 carry = in[i];
    for (u32 j = 0; j < len; ++j) {
      carry += (u32)digits[j] << 8;
      digits[j] = (u8)(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits[len++] = (u8)(carry % 58);
      carry /= 58;
    }
  }
  u32 n = 0;
  for (u32 i = 0; i < zeros; ++i) out[n++] = '1';
  for (u32 i = 0; i < len; ++i) out[n++] = kAlphabet[digits[len - 1 - i]];
  out[n] = 0;
  return n;
}

static int text_equal(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

/* Symbol and decimals of a mint: the table's, else "abc..xyz" from its base58 text and 9. */
static void resolve_mint(const u8* mint, char* symbol, u8* decimals) {
  char text[48];
  u32 n = base58_encode32(mint, text);
  for (u32 t = 0; t < kTokenCount; ++t) {
    if (text_equal(text, kTokens[t].mint)) {
      const char* s = kTokens[t].symbol;
      u32 i = 0;
      for (; s[i] && i < 15; ++i) symbol[i] = s[i];
      symbol[i] = 0;
      *decimals = kTokens[t].decimals;
      return;
    }
  }
  symbol[0] = text[0];
  symbol[1] = text[1];
  symbol[2] = text[2];
  symbol[3] = '.';
  symbol[4] = '.';
  symbol[5] = text[n - 3];
  symbol[6] = text[n - 2];
  symbol[7] = text[n - 1];
  symbol[8] = 0;
  *decimals = 9;
}

/* ---- writing the output ---- */

static void put_char(char c) {
  if (out_pos < kOutputLimit) output_buf[out_pos++] = (u8)c;
}

static void put_text(const char* s) {
  while (*s) put_char(*s++);
}

static void put_plain(u64 v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n > 0) put_char(digits[--n]);
}

static void put_grouped(u64 v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n > 0) {
    put_char(digits[--n]);
    if (n > 0 && n % 3 == 0) put_char(',');
  }
}

/* raw / 10^decimals: the whole part grouped, "." and two fraction digits cut off (never rounded).
 */
static void put_balance(u64 raw, u8 decimals) {
  u64 scale = 1;
  for (u8 i = 0; i < decimals && i < 19; ++i) scale *= 10;
  u64 whole = raw / scale;
  u64 cents = (raw % scale) * 100 / scale;
  put_grouped(whole);
  put_char('.');
  put_char((char)('0' + cents / 10));
  put_char((char)('0' + cents % 10));
}

/* Address text from the page goes into markup: characters that would open markup are escaped
 * (base58 text has none of them, so a real address shows unchanged). */
static void put_escaped_char(char c) {
  switch (c) {
    case '&':
      put_text("&amp;");
      break;
    case '<':
      put_text("&lt;");
      break;
    case '>':
      put_text("&gt;");
      break;
    case '"':
      put_text("&quot;");
      break;
    case '\'':
      put_text("&#39;");
      break;
    default:
      put_char(c);
  }
}

static void put_address_cell(const struct Pool* p) {
  put_text("<td class=\"addr\">");
  if (p->address_len <= 11) {
    for (u32 i = 0; i < p->address_len; ++i) put_escaped_char(p->address[i]);
  } else {
    for (u32 i = 0; i < 4; ++i) put_escaped_char(p->address[i]);
    put_text("..");
    for (u32 i = p->address_len - 4; i < p->address_len; ++i) put_escaped_char(p->address[i]);
  }
  put_text("</td>");
}

static u32 finish_output(void) {
  output_buf[out_pos] = 0;
  return out_pos;
}

/* ---- exports ---- */

EXPORT("get_input") u8* get_input(void) { return input_buf; }
EXPORT("get_pk_buf") u8* get_pk_buf(void) { return pk_buf; }
EXPORT("get_output") u8* get_output(void) { return output_buf; }
EXPORT("get_pool_count") u32 get_pool_count(void) { return pool_count; }

EXPORT("reset") void reset(void) {
  pool_count = 0;
  out_pos = 0;
}

EXPORT("add_pool") void add_pool(int address_len, int data_len) {
  if (data_len < kPoolAccountSize || pool_count >= kMaxPools) return;
  struct Pool* p = &pools[pool_count++];
  memset(p, 0, sizeof(*p));
  u32 a = address_len < 0 ? 0 : (u32)address_len;
  if (a > kMaxAddress) a = kMaxAddress;
  for (u32 i = 0; i < a; ++i) p->address[i] = (char)pk_buf[i];
  p->address_len = a;
  resolve_mint(input_buf + kOffMint0, p->symbol0, &p->decimals0);
  resolve_mint(input_buf + kOffMint1, p->symbol1, &p->decimals1);
  p->amp = read_u64(input_buf + kOffAmp);
  p->fee_bps = read_u64(input_buf + kOffFeeBps);
  p->balance0 = read_u64(input_buf + kOffBalance0);
  p->balance1 = read_u64(input_buf + kOffBalance1);
  p->paused = input_buf[kOffPaused];
  p->trade_count = read_u64(input_buf + kOffTradeCount);
  p->is_stable = p->amp > 1;
}

static void put_figure(void (*put_value)(u64), u64 value, const char* text, const char* label) {
  put_text("<div class=\"si\"><div class=\"sv\">");
  if (put_value) {
    put_value(value);
  } else {
    put_text(text);
  }
  put_text("</div><div class=\"sl\">");
  put_text(label);
  put_text("</div></div>");
}

EXPORT("render_stats") u32 render_stats(void) {
  out_pos = 0;
  u64 trades = 0;
  for (u32 i = 0; i < pool_count; ++i) trades += pools[i].trade_count; /* wraps */
  put_text("<div class=\"sg\">");
  put_figure(put_plain, pool_count, 0, "POOLS");
  put_figure(put_grouped, trades, 0, "TRADES");
  put_figure(0, 0, "35/35", "AUDITS RESOLVED");
  put_figure(0, 0, "0.30%", "DEFAULT FEE");
  put_text("</div>");
  return finish_output();
}

EXPORT("render_table") u32 render_table(void) {
  out_pos = 0;
  if (pool_count == 0) {
    put_text("<div class=\"empty\">No pools found on devnet</div>");
    return finish_output();
  }
  put_text(
      "<table><thead><tr><th>POOL</th><th>TYPE</th><th>TOKEN 0</th><th>BALANCE 0</th>"
      "<th>TOKEN 1</th><th>BALANCE 1</th><th>FEE</th><th>AMP</th><th>STATUS</th></tr></thead>"
      "<tbody>");
  for (u32 i = 0; i < pool_count; ++i) {
    const struct Pool* p = &pools[i];
    put_text("<tr>");
    put_address_cell(p);
    put_text(p->is_stable ? "<td>stable</td>" : "<td>volatile</td>");
    put_text("<td>");
    put_text(p->symbol0);
    put_text("</td><td class=\"num\">");
    put_balance(p->balance0, p->decimals0);
    put_text("</td><td>");
    put_text(p->symbol1);
    put_text("</td><td class=\"num\">");
    put_balance(p->balance1, p->decimals1);
    put_text("</td><td class=\"num\">");
    put_plain(p->fee_bps);
    put_text(" bps</td><td class=\"num\">");
    put_plain(p->amp);
    put_text("</td>");
    put_text(p->paused ? "<td>paused</td>" : "<td>active</td>");
    put_text("</tr>");
  }
  put_text("</tbody></table>");
  return finish_output();
}
