/*
 * Asks the quote service for its stock list, turns each JSON answer into rows, and searches rows
 * by keyword. fetch_market_list builds one client and hands it to fetch_page for each page, which
 * chains fetch_list_body (URL and request) with read_market_answer (parsing). Errors travel up as
 * Result values, and the stage that failed decides the message prefix. filter_market_rows sends no
 * request: it works on rows the caller already holds.
 */
#include "api/market_list.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "api/json_read.h"
#include "api/lower_case.h"
#include "api/quote_client.h"

namespace ferrant::api {

namespace {

// The most rows the service answers in one page, whatever `pz` asks.
constexpr std::uint64_t kPageRows = 100;
// More than any real page; the rest of a longer answer is not read.
constexpr std::size_t kMaxPageRows = 1000;

}  // namespace

Result<MarketPage> read_market_answer(std::string_view body) {
  auto doc = parse_json(body);
  if (!doc) return Result<MarketPage>::failure(doc.error());
  MarketPage page;
  const std::optional<JsonValue> data = read_path(doc.value().root(), {"data"});
  // Still a success: with `listed` at 0 the page counts as short, so fetch_market_list stops there
  // instead of reporting an error.
  if (!data || !data->is_object()) return page;
  if (const std::optional<JsonValue> total = read_member(*data, "total"); total && total->is_number()) {
    const double t = number_or_zero(*total);
    // Casting a double outside the target's range is undefined, so the bound sits just below 2^64
    // (about 1.845e19). A NaN fails both comparisons and leaves `total` unset.
    if (t >= 0 && t < 1.8e19) page.total = static_cast<std::uint64_t>(t);
  }
  const std::optional<JsonArray> diff = read_array(*data, {"diff"});
  if (!diff) return page;
  // Counted before any row is skipped, so a full page with a few unusable rows is not mistaken for
  // a short, last one.
  page.listed = diff->size();
  page.rows.reserve(std::min(page.listed, kMaxPageRows));
  for (const JsonValue element : *diff) {
    if (page.rows.size() == kMaxPageRows) break;
    if (!element.is_object()) continue;
    // One pass over the row's members; a member given twice counts with its last value.
    std::string_view code, name;
    StockItem item;
    for (const simdjson::dom::key_value_pair field : as_object(element)) {
      const std::string_view key = field.key;
      if (key == "f12") code = text_or_empty(field.value);
      else if (key == "f14") name = text_or_empty(field.value);
      else if (key == "f2") item.price = number_or_zero(field.value);
      else if (key == "f3") item.pct = number_or_zero(field.value);
      else if (key == "f6") item.amount = number_or_zero(field.value);
      else if (key == "f8") item.vol_ratio = number_or_zero(field.value);
    }
    // Trimmed before it is capped, so leading blanks do not use up the allowed length.
    item.code = cap_text(trim_unicode(code), kMaxCodeChars);
    if (item.code.empty()) continue;
    item.name = fold_name(name);
    if (item.name.empty()) continue;
    page.rows.push_back(std::move(item));
  }
  return page;
}

Result<std::string> fetch_list_body(QuoteClient& client, const QuoteSettings& settings, const ListRequest& request,
                                    std::uint64_t pn, std::uint64_t pz) {
  // fid with po=1 lists the largest values first, po=0 the smallest; fs names the boards.
  const std::string url = settings.list_base + "/api/qt/clist/get?pn=" + std::to_string(pn) + "&pz=" +
                          std::to_string(pz) + "&po=" + (request.descending ? "1" : "0") + "&np=1&ut=" +
                          settings.list_ut + "&fltt=2&invt=2&fid=" + request.fid + "&fs=" + request.boards +
                          "&fields=" + request.fields;
  auto body = client.fetch_text(url);
  if (body) return std::move(body.value());
  const FetchFailure& failure = body.error();
  const char* prefix = failure.kind == FetchFailureKind::request ? "请求市场列表失败: " : "解析市场列表JSON失败: ";
  return Result<std::string>::failure(prefix + failure.description);
}

namespace {

Result<MarketPage> fetch_page(QuoteClient& client, const QuoteSettings& settings, std::uint64_t page,
                              std::uint64_t size) {
  auto body = fetch_list_body(client, settings, ListRequest{}, page, size);
  // Passed on as it is, since fetch_list_body has already put the prefix on; only the parser's
  // error below needs one.
  if (!body) return Result<MarketPage>::failure(body.error());
  auto read = read_market_answer(body.value());
  if (!read) return Result<MarketPage>::failure("解析市场列表JSON失败: " + read.error());
  return read;
}

}  // namespace

Result<std::vector<StockItem>> fetch_market_list(const QuoteSettings& settings, std::uint64_t count) {
  using R = Result<std::vector<StockItem>>;
  auto client = build_quote_client(settings);
  if (count <= kPageRows) {
    auto page = fetch_page(*client, settings, 1, count);
    if (!page) return R::failure(page.error());
    return std::move(page.value().rows);
  }
  std::vector<StockItem> rows;
  // Rounded up: 250 rows need (250 + 99) / 100 = 3 pages. Skipped rows are not made up by a
  // further page, so the result can be shorter than `count`.
  const std::uint64_t pages = (count + kPageRows - 1) / kPageRows;
  for (std::uint64_t pn = 1; pn <= pages && rows.size() < count; ++pn) {
    auto page = fetch_page(*client, settings, pn, kPageRows);
    // A failure on a later page drops the rows gathered so far; the caller never gets a partial
    // list.
    if (!page) return R::failure(page.error());
    MarketPage& got = page.value();
    rows.insert(rows.end(), std::make_move_iterator(got.rows.begin()), std::make_move_iterator(got.rows.end()));
    // A short page is the last; a service that does not page (more rows than asked) is asked once.
    if (got.listed != kPageRows) break;
    // With 300 rows in all and 500 wanted, this ends after page 3 and saves an empty fourth
    // request. Without a `total`, only the other conditions end the loop.
    if (got.total && pn * kPageRows >= *got.total) break;
  }
  if (rows.size() > count) rows.resize(static_cast<std::size_t>(count));
  return rows;
}

std::vector<StockItem> filter_market_rows(const std::vector<StockItem>& rows, std::string_view keyword,
                                          std::uint64_t limit) {
  std::vector<StockItem> kept;
  // The loop tests the limit after adding a row, so a limit of 0 would otherwise return one.
  if (limit == 0) return kept;
  // Names and keyword folded alike: "万 科" and "万科" both find "万  科Ａ".
  const std::string needle = lower_case(fold_name(keyword));
  for (const StockItem& row : rows) {
    // An empty needle is found in every name, so such a keyword returns the first `limit` rows in
    // their given order.
    if (lower_case(fold_name(row.name)).find(needle) != std::string::npos ||
        lower_case(row.code).find(needle) != std::string::npos) {
      kept.push_back(row);
      if (kept.size() >= limit) break;
    }
  }
  return kept;
}

}  // namespace ferrant::api
