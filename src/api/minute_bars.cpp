#include "api/minute_bars.h"

#include <variant>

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

}  // namespace

std::vector<MinuteBar> read_minute_bars(const nlohmann::json& answer, const std::string& market_code) {
  std::vector<MinuteBar> bars;
  const nlohmann::json* entries = read_array(answer, {"data", market_code, "data", "data"});
  if (!entries) return bars;
  bars.reserve(entries->size());
  // The service writes day totals; a minute's figures are the rise since the previous entry.
  double running_volume = 0.0;
  double running_amount = 0.0;
  for (const nlohmann::json& entry : *entries) {
    if (!entry.is_string()) continue;
    const std::vector<std::string_view> tokens = split_unicode_white_space(entry.get_ref<const std::string&>());
    if (tokens.size() < 4) continue;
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
  auto answer = build_quote_client(settings)->fetch_json(settings.tx_minute_base +
                                                         "/appstock/app/minute/query?code=" + market_code);
  if (auto* failure = std::get_if<FetchFailure>(&answer)) {
    const char* prefix = failure->kind == FetchFailureKind::request ? "请求腾讯分时失败: " : "解析腾讯分时失败: ";
    return Result<std::vector<MinuteBar>>::failure(prefix + failure->description);
  }
  return read_minute_bars(std::get<nlohmann::json>(answer), market_code);
}

}  // namespace ferrant::api
