#include "api/batch_quotes.h"

#include <simdjson.h>

#include "api/daily_bars.h"
#include "api/json_read.h"
#include "api/quote_client.h"

namespace ferrant::api {

namespace {

// 现价 涨跌幅 涨跌额 成交量 成交额 换手率 量比 代码 市场 名称 最高 最低 今开 昨收 涨速 时间
constexpr const char* kFields = "f2,f3,f4,f5,f6,f8,f10,f12,f13,f14,f15,f16,f17,f18,f22,f124";

double figure(simdjson::dom::element value) {
  double v = 0.0;
  return value.get_double().get(v) ? kNoFigure : v;  // "-", null or another type
}

std::int64_t seconds(simdjson::dom::element value) {
  double v = 0.0;
  if (value.get_double().get(v) || !(v > 0) || v > 1e12) return 0;
  return static_cast<std::int64_t>(v);
}

std::string text(simdjson::dom::element value) {
  std::string_view t;
  return value.get(t) ? std::string() : trim_unicode(t);
}

// One pass over the row's members (a lookup per key would compare every key 16 times).
bool read_row(simdjson::dom::element element, BatchQuote& q) {
  simdjson::dom::object row;
  if (element.get(row)) return false;
  for (auto [key, value] : row) {
    if (key.size() < 2 || key[0] != 'f') continue;
    int field = 0;
    for (char c : key.substr(1)) field = c >= '0' && c <= '9' && field < 1000 ? field * 10 + (c - '0') : -1;
    switch (field) {
      case 2: q.price = figure(value); break;
      case 3: q.change_pct = figure(value); break;
      case 4: q.change = figure(value); break;
      case 5: q.volume = figure(value); break;
      case 6: q.amount = figure(value); break;
      case 8: q.turnover_rate = figure(value); break;
      case 10: q.vol_ratio = figure(value); break;
      case 12: q.code = text(value); break;
      case 14: q.name = text(value); break;
      case 15: q.high = figure(value); break;
      case 16: q.low = figure(value); break;
      case 17: q.open = figure(value); break;
      case 18: q.prev_close = figure(value); break;
      case 22: q.speed = figure(value); break;
      case 124: q.quote_time = seconds(value); break;
      default: break;
    }
  }
  return !q.code.empty() && !q.name.empty();
}

}  // namespace

std::string batch_quote_url(const QuoteSettings& settings, const std::vector<std::string>& codes) {
  std::string secids;
  for (const std::string& code : codes) {
    if (!secids.empty()) secids += ',';
    secids += east_money_secid(code);
  }
  return settings.quotes_base + "/api/qt/ulist.np/get?fltt=2&invt=2&ut=" + settings.list_ut + "&fields=" + kFields +
         "&secids=" + secids;
}

Result<std::vector<BatchQuote>> read_batch_quote_answer(std::string_view body) {
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (auto error = parser.parse(body.data(), body.size()).get(doc))
    return Result<std::vector<BatchQuote>>::failure(simdjson::error_message(error));
  std::vector<BatchQuote> rows;
  simdjson::dom::element diff;
  if (doc["data"]["diff"].get(diff)) return rows;
  auto add = [&](simdjson::dom::element element) {
    BatchQuote q;
    if (read_row(element, q)) rows.push_back(std::move(q));
  };
  if (simdjson::dom::array list; !diff.get(list)) {
    rows.reserve(list.size());
    for (simdjson::dom::element element : list) add(element);
  } else if (simdjson::dom::object keyed; !diff.get(keyed)) {
    for (auto field : keyed) add(field.value);
  }
  return rows;
}

Result<std::vector<BatchQuote>> fetch_batch_quotes(const QuoteSettings& settings, const std::vector<std::string>& codes) {
  std::vector<BatchQuote> all;
  for (std::size_t start = 0; start < codes.size(); start += kBatchQuoteMaxCodes) {
    const std::vector<std::string> chunk(codes.begin() + static_cast<std::ptrdiff_t>(start),
                                         codes.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min(codes.size(), start + kBatchQuoteMaxCodes)));
    auto body = build_quote_client(settings)->fetch_text(batch_quote_url(settings, chunk));
    if (!body) {
      const FetchFailure& failure = body.error();
      const char* prefix = failure.kind == FetchFailureKind::request ? "请求批量行情失败: " : "解析批量行情JSON失败: ";
      return Result<std::vector<BatchQuote>>::failure(prefix + failure.description);
    }
    auto rows = read_batch_quote_answer(body.value());
    if (!rows) return Result<std::vector<BatchQuote>>::failure("解析批量行情JSON失败: " + rows.error());
    for (BatchQuote& q : std::move(rows).value()) all.push_back(std::move(q));
  }
  return all;
}

}  // namespace ferrant::api
