#include "api/batch_quotes.h"

#include <cmath>

#include "api/json_read.h"
#include "api/quote_client.h"
#include "api/stock_code.h"

namespace ferrant::api {

namespace {

// 现价 涨跌幅 涨跌额 成交量 成交额 换手率 量比 代码 名称 最高 最低 今开 昨收 涨速 时间
constexpr const char* kFields = "f2,f3,f4,f5,f6,f8,f10,f12,f14,f15,f16,f17,f18,f22,f124";
// More rows than any batch asks for; the rest of a longer answer is not kept.
constexpr std::size_t kMaxRows = 1000;

// The member number of a key "f12" → 12; -1 for any other key.
int field_of(std::string_view key) {
  if (key.size() < 2 || key.size() > 5 || key[0] != 'f') return -1;
  int field = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return -1;
    field = field * 10 + (c - '0');
  }
  return field;
}

// 20260105 → "2026-01-05"; "" for a number that is no plausible date.
std::string date_text(double d) {
  if (!(d >= 19000101 && d <= 29991231) || d != std::floor(d)) return "";
  const auto v = static_cast<int>(d);
  const int year = v / 10000, month = v / 100 % 100, day = v % 100;
  if (month < 1 || month > 12 || day < 1 || day > 31) return "";
  std::string text = "0000-00-00";
  for (int i = 3, y = year; i >= 0; --i, y /= 10) text[static_cast<std::size_t>(i)] = static_cast<char>('0' + y % 10);
  text[5] = static_cast<char>('0' + month / 10), text[6] = static_cast<char>('0' + month % 10);
  text[8] = static_cast<char>('0' + day / 10), text[9] = static_cast<char>('0' + day % 10);
  return text;
}

double* figure_slot(BatchQuote& q, int field) {
  switch (field) {
    case 2: return &q.price;
    case 3: return &q.change_pct;
    case 4: return &q.change;
    case 5: return &q.volume;
    case 6: return &q.amount;
    case 8: return &q.turnover_rate;
    case 10: return &q.vol_ratio;
    case 11: return &q.change_5m;
    case 15: return &q.high;
    case 16: return &q.low;
    case 17: return &q.open;
    case 18: return &q.prev_close;
    case 22: return &q.speed;
    default: return nullptr;
  }
}

// One row's members in one pass; a member given twice counts with its last value. A text
// ("-" for a suspended stock), null, a boolean or a container in a figure's place is no figure.
BatchQuote read_row(simdjson::dom::object row) {
  BatchQuote q;
  for (const simdjson::dom::key_value_pair field : row) {
    const int number = field_of(field.key);
    if (number < 0) continue;
    const JsonValue v = field.value;
    const bool is_number = v.is_number();
    const double figure = is_number ? number_or_zero(v) : kNoFigure;
    if (number == 12) {
      q.code = cap_text(trim_unicode(text_or_empty(v)), kMaxCodeChars);
    } else if (number == 14) {
      q.name = fold_name(text_or_empty(v));
    } else if (number == 124) {
      q.quote_time = is_number && figure > 0 && figure < 1e12 ? static_cast<std::int64_t>(figure) : 0;
    } else if (number == 297) {
      q.date = is_number ? date_text(figure) : std::string();
    } else if (double* slot = figure_slot(q, number)) {
      *slot = figure;
    }
  }
  return q;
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
  using R = Result<std::vector<BatchQuote>>;
  auto doc = parse_json(body);
  if (!doc) return R::failure(doc.error());
  std::vector<BatchQuote> rows;
  const std::optional<JsonValue> data = read_path(doc.value().root(), {"data"});
  if (!data || !data->is_object()) return rows;
  const std::optional<JsonValue> diff = read_member(*data, "diff");
  if (!diff) return rows;
  rows.reserve(kBatchQuoteMaxCodes);
  auto take = [&rows](JsonValue element) {
    if (!element.is_object() || rows.size() == kMaxRows) return;
    BatchQuote q = read_row(as_object(element));
    if (!q.code.empty() && !q.name.empty()) rows.push_back(std::move(q));
  };
  // The rows come as an array, or as an object of rows keyed "0", "1", ...
  if (diff->is_array()) {
    for (const JsonValue element : as_array(*diff)) take(element);
  } else if (diff->is_object()) {
    for (const simdjson::dom::key_value_pair field : as_object(*diff)) take(field.value);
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
