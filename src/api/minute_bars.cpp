#include "api/minute_bars.h"

#include <algorithm>

#include "api/json_read.h"
#include "api/quote_client.h"
#include "api/stock_code.h"
#include "api/utf8.h"

namespace ferrant::api {

namespace {

// A day has 241 traded minutes and a few of the call auction: further entries are not read.
constexpr std::size_t kMaxMinuteEntries = 1000;
// A time token is four digits; a longer one is cut (it shows up in the detector's reasons).
constexpr std::size_t kMaxTimeChars = 16;

// "0935" becomes "09:35"; any other token stays as it is, and so does a four-byte token whose
// middle splits a multi-byte character.
std::string minute_time(std::string_view token) {
  if (token.size() > kMaxTimeChars) return cap_text(token, kMaxTimeChars);
  const bool splits_character = token.size() == 4 && is_utf8_continuation(token[2]);
  if (token.size() != 4 || splits_character) return std::string(token);
  const char time[5] = {token[0], token[1], ':', token[2], token[3]};
  return std::string(time, sizeof time);
}

// The first pieces of the entry between runs of white space; returns how many were found (at most
// 4). Entries are ASCII in practice and are split in one pass without allocating; one with another
// byte among its first pieces takes the Unicode path.
std::size_t first_tokens(std::string_view text, std::string_view (&tokens)[4]) {
  std::size_t found = 0;
  auto blank = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  bool ascii = true;
  for (const unsigned char* p = begin; found < 4 && ascii;) {
    while (p != end && blank(*p)) ++p;
    if (p == end) break;
    const unsigned char* const start = p;
    while (p != end && !blank(*p)) {
      ascii = ascii && *p < 0x80;
      ++p;
    }
    tokens[found++] = text.substr(static_cast<std::size_t>(start - begin), static_cast<std::size_t>(p - start));
  }
  if (ascii) return found;
  found = 0;
  for (std::string_view piece : split_unicode_white_space(text)) {
    if (found == 4) break;
    tokens[found++] = piece;
  }
  return found;
}

// The service's own entries, "0935 1650.92 4024 668360067.00" (or without the amount): a time
// of printable ASCII, then plain numbers after single blanks, read in one pass. Returns how many
// numbers were read (2 or 3), or 0 for an entry of any other form, which first_tokens and
// parse_decimal then read (to the same figures for the entries read here).
std::size_t read_plain_entry(std::string_view text, std::string_view& time, double (&figures)[3]) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && *p != ' ') {
    if (static_cast<unsigned char>(*p) <= ' ' || static_cast<unsigned char>(*p) >= 0x7F) return 0;
    ++p;
  }
  if (p == text.data() || p == end) return 0;
  time = text.substr(0, static_cast<std::size_t>(p - text.data()));
  std::size_t count = 0;
  while (count < 3 && p != end) {
    if (*p != ' ') return 0;
    ++p;
    if (!read_plain_decimal(p, end, figures[count])) return 0;
    ++count;
    if (p != end && *p != ' ') return 0;  // "1.5x", "1e3": not plain
  }
  // After four pieces the rest of the entry is not read; before them, nothing may follow.
  if (p != end && count < 3) return 0;
  return count >= 2 ? count : 0;
}

// The entries are day totals; a minute's figures are the rise since the previous entry.
std::vector<MinuteBar> read_entries(JsonArray entries) {
  std::vector<MinuteBar> bars;
  bars.reserve(std::min(entries.size(), kMaxMinuteEntries));
  double running_volume = 0.0;
  double running_amount = 0.0;
  std::size_t read = 0;
  for (const JsonValue entry : entries) {
    if (read++ == kMaxMinuteEntries) break;
    if (!entry.is_string()) continue;
    const std::string_view text = text_or_empty(entry);
    std::string_view tokens[4];
    double figures[3];
    std::size_t found = read_plain_entry(text, tokens[0], figures) + 1;
    if (found == 1) {
      found = first_tokens(text, tokens);
      if (found < 3) continue;
      for (std::size_t i = 1; i < found; ++i) figures[i - 1] = parse_decimal(tokens[i]);
    }
    const double price = figures[0];
    const double volume_total = figures[1];
    const double volume = volume_total - running_volume > 0.0 ? volume_total - running_volume : 0.0;
    // Entries of three tokens (the service's form of earlier years) carry no turnover: the
    // minute's amount is unknown (0) and the running turnover stays for the next full entry.
    double amount = 0.0;
    if (found == 4) {
      const double amount_total = figures[2];
      amount = amount_total - running_amount > 0.0 ? amount_total - running_amount : 0.0;
      running_amount = amount_total;
    }
    if (volume > 0.0) bars.push_back(MinuteBar{minute_time(tokens[0]), price, volume, amount});
    running_volume = volume_total;
  }
  return bars;
}

}  // namespace

Result<MinuteDay> read_minute_answer(std::string_view body, const std::string& market_code) {
  auto doc = parse_json(body);
  if (!doc) return Result<MinuteDay>::failure(doc.error());
  MinuteDay day;
  const std::optional<JsonValue> stock = read_path(doc.value().root(), {"data", market_code});
  if (!stock) return day;
  if (const std::optional<JsonArray> entries = read_array(*stock, {"data", "data"})) day.bars = read_entries(*entries);
  if (const std::optional<JsonValue> inner = read_path(*stock, {"data"}))
    day.date = cap_text(trim_unicode(read_text(*inner, "date")), kMaxTimeChars);
  // The quote array: name at 1, code at 2, latest price at 3, previous close at 4, all texts.
  if (const std::optional<JsonArray> quote = read_array(*stock, {"qt", market_code}); quote && quote->size() > 4) {
    const JsonValue close = quote->at(4).value_unsafe();
    day.prev_close = close.is_string() ? parse_decimal(text_or_empty(close)) : number_or_zero(close);
  }
  return day;
}

Result<MinuteDay> fetch_minute_day(const QuoteSettings& settings, const std::string& code) {
  const std::string market_code = market_prefix(code) + code;
  auto body = build_quote_client(settings)->fetch_text(settings.tx_minute_base +
                                                       "/appstock/app/minute/query?code=" + market_code);
  if (!body) {
    const FetchFailure& failure = body.error();
    const char* prefix = failure.kind == FetchFailureKind::request ? "请求腾讯分时失败: " : "解析腾讯分时失败: ";
    return Result<MinuteDay>::failure(prefix + failure.description);
  }
  auto day = read_minute_answer(body.value(), market_code);
  if (!day) return Result<MinuteDay>::failure("解析腾讯分时失败: " + day.error());
  return day;
}

Result<std::vector<MinuteBar>> fetch_minute_bars(const QuoteSettings& settings, const std::string& code) {
  auto day = fetch_minute_day(settings, code);
  if (!day) return Result<std::vector<MinuteBar>>::failure(day.error());
  return std::move(day.value().bars);
}

}  // namespace ferrant::api
