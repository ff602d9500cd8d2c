#include "api/minute_day.h"

#include <simdjson.h>

#include "api/json_read.h"
#include "api/quote_client.h"

namespace ferrant::api {

Result<MinuteDay> read_minute_day(std::string_view body, const std::string& market_code) {
  auto bars = read_minute_answer(body, market_code);
  if (!bars) return Result<MinuteDay>::failure(bars.error());
  MinuteDay day;
  day.bars = std::move(bars).value();

  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (parser.parse(body.data(), body.size()).get(doc)) return day;  // read above already: cannot fail
  std::string_view date;
  if (!doc["data"][market_code]["data"]["date"].get(date)) day.date = trim_unicode(date);

  // The quote array writes its figures as texts; a number is taken as well.
  simdjson::dom::element close_value;
  if (!doc["data"][market_code]["qt"][market_code].at(4).get(close_value)) {
    double close = 0;
    std::string_view text;
    if (!close_value.get(text)) close = parse_decimal(trim_unicode(text));
    else if (close_value.get(close)) close = 0;
    if (close > 0) day.prev_close = close;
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
  auto day = read_minute_day(body.value(), market_code);
  if (!day) return Result<MinuteDay>::failure("解析腾讯分时失败: " + day.error());
  return day;
}

}  // namespace ferrant::api
