#include "api/batch_quotes.h"

#include <cmath>

#include <nlohmann/json.hpp>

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

// Reads the answer as it is parsed, without building the document: at 100 rows of 15 members the
// document alone costs more than the whole reading. Only data.diff (an array of rows, or
// an object of them) is read; everything else is skipped, whatever it holds. A member given twice
// counts with its last value, as in a parsed document.
class Reader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<BatchQuote> rows;
  std::string error;

  bool null() override { return value(kNoFigure, nullptr); }
  bool boolean(bool) override { return value(kNoFigure, nullptr); }
  bool number_integer(number_integer_t v) override { return value(static_cast<double>(v), nullptr); }
  bool number_unsigned(number_unsigned_t v) override { return value(static_cast<double>(v), nullptr); }
  bool number_float(number_float_t v, const string_t&) override { return value(v, nullptr); }
  bool string(string_t& v) override { return value(kNoFigure, &v); }
  bool binary(binary_t&) override { return value(kNoFigure, nullptr); }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    key_ = k;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  // Depth 1 is the root object, 2 its `data`, 3 the rows' container `diff`, 4 each row. `key_`
  // is the key the container stands under (empty in an array).
  bool open(bool object) {
    ++depth_;
    if (depth_ == 2) {
      in_data_ = object && key_ == "data";
    } else if (depth_ == 3) {
      in_diff_ = in_data_ && key_ == "diff";
      if (in_diff_) {
        rows.clear();  // a later data.diff replaces an earlier one, as in a document
        rows.reserve(kBatchQuoteMaxCodes);
      }
    } else if (depth_ == 4 && in_diff_) {
      in_row_ = object;
      row_ = BatchQuote{};
    }
    key_.clear();
    return true;
  }

  bool close() {
    if (depth_ == 4 && in_row_) {
      in_row_ = false;
      if (!row_.code.empty() && !row_.name.empty() && rows.size() < kMaxRows) rows.push_back(std::move(row_));
    }
    if (depth_ == 3) in_diff_ = false;
    if (depth_ == 2) in_data_ = false;
    --depth_;
    return true;
  }

  // A member value; only a row's own members (depth 4) are kept.
  bool value(double number, const std::string* text) {
    if (in_row_ && depth_ == 4) {
      const int field = field_of(key_);
      if (field == 12) {
        row_.code = text ? cap_text(trim_unicode(*text), kMaxCodeChars) : std::string();
      } else if (field == 14) {
        row_.name = text ? fold_name(*text) : std::string();
      } else if (field == 124) {
        row_.quote_time = !text && number > 0 && number < 1e12 ? static_cast<std::int64_t>(number) : 0;
      } else if (field == 297) {
        row_.date = text ? std::string() : date_text(number);
      } else if (double* slot = figure_slot(row_, field)) {
        *slot = text ? kNoFigure : number;  // "-" for a suspended stock
      }
    }
    return true;
  }

  int depth_ = 0;
  bool in_data_ = false;
  bool in_diff_ = false;
  bool in_row_ = false;
  std::string key_;
  BatchQuote row_;
};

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
  Reader reader;
  if (!nlohmann::json::sax_parse(body, &reader, nlohmann::json::input_format_t::json, true))
    return Result<std::vector<BatchQuote>>::failure(reader.error.empty() ? "the answer is not a JSON document" : reader.error);
  return std::move(reader.rows);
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
