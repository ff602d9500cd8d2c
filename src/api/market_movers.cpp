#include "api/market_movers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "api/json_read.h"
#include "api/market_list.h"
#include "api/quote_client.h"

namespace ferrant::api {

namespace {

constexpr std::size_t kMaxRows = 1000;
constexpr std::uint64_t kPageRows = 100;  // the most the service answers in one page
constexpr const char* kMoverFields = "f2,f3,f6,f8,f10,f11,f12,f14,f18,f22,f124,f297";

double figure(const nlohmann::json& row, std::string_view key) {
  auto it = row.find(key);
  return it != row.end() && it->is_number() ? it->get<double>() : std::numeric_limits<double>::quiet_NaN();
}

std::int64_t seconds(const nlohmann::json& row) {
  const double t = figure(row, "f124");
  // Up to the year 9999; anything else (negative, fractional noise, huge) is unknown.
  return t > 0 && t < 253402300800.0 ? static_cast<std::int64_t>(t) : 0;
}

// 20260105 → "2026-01-05"; a number that is no plausible date gives "".
std::string date_text(const nlohmann::json& row) {
  const double d = figure(row, "f297");
  if (!(d >= 19000101 && d <= 29991231) || d != std::floor(d)) return "";
  const auto v = static_cast<int>(d);
  const int year = v / 10000, month = v / 100 % 100, day = v % 100;
  if (month < 1 || month > 12 || day < 1 || day > 31) return "";
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

}  // namespace

Result<std::vector<MoverRow>> read_movers_answer(std::string_view body) {
  using R = Result<std::vector<MoverRow>>;
  auto doc = parse_json_body(body);
  if (!doc) return R::failure(doc.error().description);
  std::vector<MoverRow> rows;
  const nlohmann::json* data = read_path(doc.value(), {"data"});
  if (!data || !data->is_object()) return rows;
  const nlohmann::json* diff = read_array(*data, {"diff"});
  if (!diff) return rows;
  rows.reserve(std::min(diff->size(), kMaxRows));
  for (const nlohmann::json& element : *diff) {
    if (rows.size() == kMaxRows) break;
    if (!element.is_object()) continue;
    MoverRow row;
    row.code = cap_text(trim_unicode(read_text(element, "f12")), kMaxCodeChars);
    row.name = fold_name(read_text(element, "f14"));
    if (row.code.empty() || row.name.empty()) continue;
    row.price = figure(element, "f2");
    row.pct = figure(element, "f3");
    row.amount = figure(element, "f6");
    row.turnover = figure(element, "f8");
    row.vol_ratio = figure(element, "f10");
    row.change_5m = figure(element, "f11");
    row.prev_close = figure(element, "f18");
    row.speed = figure(element, "f22");
    row.updated = seconds(element);
    row.date = date_text(element);
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<std::vector<MoverRow>> fetch_movers(const QuoteSettings& settings, std::string_view fid, bool descending,
                                           std::uint64_t count) {
  using R = Result<std::vector<MoverRow>>;
  const ListRequest request{std::string(fid), descending, kAllShareBoards, kMoverFields};
  auto client = build_quote_client(settings);
  auto body = fetch_list_body(*client, settings, request, 1, std::min(count, kPageRows));
  if (!body) return R::failure(body.error());
  auto rows = read_movers_answer(body.value());
  if (!rows) return R::failure("解析市场列表JSON失败: " + rows.error());
  if (rows.value().size() > count) rows.value().resize(static_cast<std::size_t>(count));
  return rows;
}

}  // namespace ferrant::api
