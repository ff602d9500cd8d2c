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
  std::string time(token.substr(0, 2));
  time.push_back(':');
  time.append(token.substr(2, 2));
  return time;
}

// The first pieces of the entry between runs of white space; returns how many were found (at most
// 4). Entries are ASCII in practice and are split without allocating; others take the Unicode path.
std::size_t first_tokens(std::string_view text, std::string_view (&tokens)[4]) {
  std::size_t found = 0;
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    for (std::string_view piece : split_unicode_white_space(text)) {
      if (found == 4) break;
      tokens[found++] = piece;
    }
    return found;
  }
  auto blank = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  std::size_t i = 0;
  while (found < 4) {
    while (i < text.size() && blank(text[i])) ++i;
    if (i == text.size()) break;
    std::size_t end = i;
    while (end < text.size() && !blank(text[end])) ++end;
    tokens[found++] = text.substr(i, end - i);
    i = end;
  }
  return found;
}

// The entries are day totals; a minute's figures are the rise since the previous entry.
std::vector<MinuteBar> read_entries(const nlohmann::json& entries) {
  std::vector<MinuteBar> bars;
  bars.reserve(std::min(entries.size(), kMaxMinuteEntries));
  double running_volume = 0.0;
  double running_amount = 0.0;
  std::size_t read = 0;
  for (const nlohmann::json& entry : entries) {
    if (read++ == kMaxMinuteEntries) break;
    if (!entry.is_string()) continue;
    std::string_view tokens[4];
    const std::size_t found = first_tokens(entry.get_ref<const std::string&>(), tokens);
    if (found < 3) continue;
    const double price = parse_decimal(tokens[1]);
    const double volume_total = parse_decimal(tokens[2]);
    const double volume = volume_total - running_volume > 0.0 ? volume_total - running_volume : 0.0;
    // Entries of three tokens (the service's form of earlier years) carry no turnover: the
    // minute's amount is unknown (0) and the running turnover stays for the next full entry.
    double amount = 0.0;
    if (found == 4) {
      const double amount_total = parse_decimal(tokens[3]);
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
  auto doc = parse_json_body(body);
  if (!doc) return Result<MinuteDay>::failure(doc.error().description);
  MinuteDay day;
  const nlohmann::json* stock = read_path(doc.value(), {"data", market_code});
  if (!stock) return day;
  if (const nlohmann::json* entries = read_array(*stock, {"data", "data"})) day.bars = read_entries(*entries);
  if (const nlohmann::json* inner = read_path(*stock, {"data"}))
    day.date = cap_text(trim_unicode(read_text(*inner, "date")), kMaxTimeChars);
  // The quote array: name at 1, code at 2, latest price at 3, previous close at 4, all texts.
  if (const nlohmann::json* quote = read_array(*stock, {"qt", market_code}); quote && quote->size() > 4) {
    const nlohmann::json& close = (*quote)[4];
    day.prev_close = close.is_string() ? parse_decimal(close.get_ref<const std::string&>())
                                       : close.is_number() ? close.get<double>() : 0.0;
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
