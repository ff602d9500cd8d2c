#include "api/market_movers.h"

#include <algorithm>
#include <string>

#include "api/market_list.h"
#include "api/quote_client.h"

namespace ferrant::api {

namespace {

constexpr std::uint64_t kPageRows = 100;  // the most the service answers in one page
// 现价 涨跌幅 成交额 换手率 量比 5分钟涨跌 代码 名称 昨收 涨速 时间 日期
constexpr const char* kMoverFields = "f2,f3,f6,f8,f10,f11,f12,f14,f18,f22,f124,f297";

}  // namespace

Result<std::vector<BatchQuote>> fetch_movers(const QuoteSettings& settings, std::string_view fid, bool descending,
                                             std::uint64_t count) {
  using R = Result<std::vector<BatchQuote>>;
  const ListRequest request{std::string(fid), descending, kAllShareBoards, kMoverFields};
  auto client = build_quote_client(settings);
  auto body = fetch_list_body(*client, settings, request, 1, std::min(count, kPageRows));
  if (!body) return R::failure(body.error());
  auto rows = read_batch_quote_answer(body.value());
  if (!rows) return R::failure("解析市场列表JSON失败: " + rows.error());
  if (rows.value().size() > count) rows.value().resize(static_cast<std::size_t>(count));
  return rows;
}

}  // namespace ferrant::api
