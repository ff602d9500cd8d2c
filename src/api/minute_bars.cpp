#include "api/minute_bars.h"

#include <algorithm>

#include <simdjson.h>

#include "api/json_read.h"
#include "api/quote_client.h"

namespace ferrant::api {

std::string market_prefix(std::string_view code) {
  if (code.empty()) return "sz";
  switch (code.front()) {
    case '4': case '8': return "bj";
    case '5': case '6': case '9': return "sh";
    default: return "sz";
  }
}

namespace {

// "0935" becomes "09:35"; any other token stays as it is, and so does a four-byte token whose
// middle splits a multi-byte character.
std::string minute_time(std::string_view token) {
  const bool splits_character = token.size() == 4 && (static_cast<unsigned char>(token[2]) & 0xC0) == 0x80;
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

}  // namespace

// The two largest answers (a day of minutes, the 500-row market list) are read with simdjson:
// nlohmann's reader alone takes several times as long as everything else here.
Result<std::vector<MinuteBar>> read_minute_answer(std::string_view body, const std::string& market_code) {
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (auto error = parser.parse(body.data(), body.size()).get(doc))
    return Result<std::vector<MinuteBar>>::failure(simdjson::error_message(error));
  std::vector<MinuteBar> bars;
  simdjson::dom::array entries;
  if (doc["data"][market_code]["data"]["data"].get(entries)) return bars;  // path missing: an empty day
  bars.reserve(entries.size());
  // The service writes day totals; a minute's figures are the rise since the previous entry.
  double running_volume = 0.0;
  double running_amount = 0.0;
  for (simdjson::dom::element entry : entries) {
    std::string_view text;
    if (entry.get(text)) continue;  // not a string
    std::string_view tokens[4];
    if (first_tokens(text, tokens) < 4) continue;
    const double price = parse_decimal(tokens[1]);
    const double volume_total = parse_decimal(tokens[2]);
    const double amount_total = parse_decimal(tokens[3]);
    const double volume = volume_total - running_volume > 0.0 ? volume_total - running_volume : 0.0;
    const double amount = amount_total - running_amount > 0.0 ? amount_total - running_amount : 0.0;
    if (volume > 0.0) bars.push_back(MinuteBar{minute_time(tokens[0]), price, volume, amount});
    running_volume = volume_total;
    running_amount = amount_total;
  }
  return bars;
}

Result<std::vector<MinuteBar>> fetch_minute_bars(const QuoteSettings& settings, const std::string& code) {
  const std::string market_code = market_prefix(code) + code;
  auto body = build_quote_client(settings)->fetch_text(settings.tx_minute_base +
                                                       "/appstock/app/minute/query?code=" + market_code);
  if (!body) {
    const FetchFailure& failure = body.error();
    const char* prefix = failure.kind == FetchFailureKind::request ? "请求腾讯分时失败: " : "解析腾讯分时失败: ";
    return Result<std::vector<MinuteBar>>::failure(prefix + failure.description);
  }
  auto bars = read_minute_answer(body.value(), market_code);
  if (!bars) return Result<std::vector<MinuteBar>>::failure("解析腾讯分时失败: " + bars.error());
  return bars;
}

}  // namespace ferrant::api
