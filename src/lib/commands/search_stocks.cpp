#include "lib/commands/search_stocks.h"

#include <algorithm>

#include "api/json_read.h"
#include "api/market_list.h"
#include "api/suggest.h"
#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"

namespace ferrant::lib {

namespace {

nlohmann::ordered_json to_json_array(const std::vector<api::StockItem>& items) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const api::StockItem& item : items) out.push_back(item);
  return out;
}

}  // namespace

nlohmann::ordered_json search_stocks(const SearchArgs& args, CommandContext& ctx) {
  const api::QuoteSettings& quote = ctx.settings.quote;
  const std::string keyword = api::trim_unicode(args.keyword);
  if (keyword.empty()) return nlohmann::ordered_json::array();

  // A failed or empty suggestion is not reported: the search falls back to the market list.
  auto found = api::fetch_suggestions(quote, keyword, std::max<std::uint64_t>(args.limit, 5));
  if (found && !found.value().empty()) {
    if (found.value().size() > args.limit) found.value().resize(args.limit);
    return to_json_array(found.value());
  }

  auto rows = api::fetch_market_list(quote, 500);
  if (!rows) throw CommandError(rows.error());
  return to_json_array(api::filter_market_rows(rows.value(), keyword, args.limit));
}

SearchArgs decode_search_stocks_args(const nlohmann::json& args) {
  ArgReader r("search_stocks", args);
  SearchArgs a;
  a.keyword = r.required_text("keyword");
  a.limit = r.unsigned_int("limit").value_or(a.limit);
  return a;
}

nlohmann::ordered_json handle_search_stocks(const nlohmann::json& args, CommandContext& ctx) {
  return search_stocks(decode_search_stocks_args(args), ctx);
}

}  // namespace ferrant::lib
