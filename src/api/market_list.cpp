#include "api/market_list.h"

#include <glib.h>
#include <simdjson.h>

#include <memory>

#include "api/json_read.h"
#include "api/quote_client.h"

namespace ferrant::api {

void to_json(nlohmann::ordered_json& out, const StockItem& item) {
  out = nlohmann::ordered_json{{"code", item.code},     {"name", item.name},     {"price", item.price},
                               {"pct", item.pct},       {"amount", item.amount}, {"vol_ratio", item.vol_ratio}};
}

namespace {

std::string text_member(simdjson::dom::element row, std::string_view key) {
  std::string_view text;
  return row[key].get(text) ? std::string() : trim_unicode(text);
}

double number_member(simdjson::dom::element row, std::string_view key) {
  double value = 0.0;
  return row[key].get_double().get(value) ? 0.0 : value;  // integers read too; anything else is 0
}

}  // namespace

// Read with simdjson: at 500 rows nlohmann's reader would dominate the search fallback's CPU time.
Result<std::vector<StockItem>> read_market_answer(std::string_view body) {
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (auto error = parser.parse(body.data(), body.size()).get(doc))
    return Result<std::vector<StockItem>>::failure(simdjson::error_message(error));
  std::vector<StockItem> rows;
  simdjson::dom::array diff;
  if (doc["data"]["diff"].get(diff)) return rows;  // missing, null or another type: no rows
  rows.reserve(diff.size());
  for (simdjson::dom::element element : diff) {
    StockItem item;
    item.code = text_member(element, "f12");
    item.name = text_member(element, "f14");
    if (item.code.empty() || item.name.empty()) continue;
    item.price = number_member(element, "f2");
    item.pct = number_member(element, "f3");
    item.amount = number_member(element, "f6");
    item.vol_ratio = number_member(element, "f8");
    rows.push_back(std::move(item));
  }
  return rows;
}

Result<std::vector<StockItem>> fetch_market_list(const QuoteSettings& settings, std::uint64_t count) {
  // fid=f6 with po=1 lists the largest traded amounts first; fs names the four A-share boards.
  const std::string url = settings.list_base + "/api/qt/clist/get?pn=1&pz=" + std::to_string(count) +
                          "&po=1&np=1&ut=" + settings.list_ut +
                          "&fltt=2&invt=2&fid=f6&fs=m:0+t:6,m:0+t:80,m:1+t:2,m:1+t:23&fields=f12,f14,f2,f3,f6,f8";
  auto body = build_quote_client(settings)->fetch_text(url);
  if (!body) {
    const FetchFailure& failure = body.error();
    const char* prefix = failure.kind == FetchFailureKind::request ? "请求市场列表失败: " : "解析市场列表JSON失败: ";
    return Result<std::vector<StockItem>>::failure(prefix + failure.description);
  }
  auto rows = read_market_answer(body.value());
  if (!rows) return Result<std::vector<StockItem>>::failure("解析市场列表JSON失败: " + rows.error());
  return rows;
}

namespace {

struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

// Full Unicode lower-casing; a text that is not valid UTF-8 is first repaired with U+FFFD.
std::string lower_case(std::string_view text) {
  const auto len = static_cast<gssize>(text.size());
  if (g_utf8_validate(text.data(), len, nullptr)) return GText(g_utf8_strdown(text.data(), len)).get();
  GText valid(g_utf8_make_valid(text.data(), len));
  return GText(g_utf8_strdown(valid.get(), -1)).get();
}

}  // namespace

std::vector<StockItem> filter_market_rows(const std::vector<StockItem>& rows, std::string_view keyword,
                                          std::uint64_t limit) {
  std::vector<StockItem> kept;
  if (limit == 0) return kept;
  const std::string needle = lower_case(keyword);
  for (const StockItem& row : rows) {
    if (lower_case(row.name).find(needle) != std::string::npos ||
        lower_case(row.code).find(needle) != std::string::npos) {
      kept.push_back(row);
      if (kept.size() >= limit) break;
    }
  }
  return kept;
}

}  // namespace ferrant::api
