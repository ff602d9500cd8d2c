#include "lib/commands/search_stocks.h"

#include <algorithm>

#include "api/json_read.h"
#include "api/market_list.h"
#include "api/quote_client.h"
#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"

namespace ferrant::lib {

// The suggest service's matches that the daily K-line service can also serve (ids "0." and "1.").
std::vector<api::StockItem> read_suggestions(const nlohmann::json& answer) {
  std::vector<api::StockItem> kept;
  const nlohmann::json* data = api::read_array(answer, {"QuotationCodeTable", "Data"});
  if (!data) return kept;
  for (const nlohmann::json& element : *data) {
    api::StockItem item;
    item.code = api::trim_unicode(api::read_text(element, "Code"));
    item.name = api::trim_unicode(api::read_text(element, "Name"));
    const std::string id = api::trim_unicode(api::read_text(element, "QuoteID"));
    const bool known_market = id.size() >= 2 && (id.starts_with("0.") || id.starts_with("1."));
    if (!item.code.empty() && !item.name.empty() && known_market) kept.push_back(std::move(item));
  }
  return kept;
}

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

  const std::string url = quote.suggest_base + "/api/suggest/get?input=" + api::encode_query_value(keyword) +
                          "&type=14&token=" + quote.suggest_token +
                          "&count=" + std::to_string(std::max<std::uint64_t>(args.limit, 5));
  auto answer = api::build_quote_client(quote)->fetch_json(url);
  // A failed or empty suggestion is not reported: the search falls back to the market list.
  if (answer) {
    std::vector<api::StockItem> found = read_suggestions(answer.value());
    if (!found.empty()) {
      if (found.size() > args.limit) found.resize(args.limit);
      return to_json_array(found);
    }
  }

  auto rows = api::fetch_market_list(quote, 500);
  if (!rows) throw CommandError(rows.error());
  return to_json_array(api::filter_market_rows(rows.value(), keyword, args.limit));
}

SearchArgs decode_search_args(const nlohmann::json& args) {
  ArgReader r("search_stocks", args);
  SearchArgs a;
  a.keyword = r.required_text("keyword");
  a.limit = r.unsigned_int("limit").value_or(a.limit);
  return a;
}

nlohmann::ordered_json handle_search_stocks(const nlohmann::json& args, CommandContext& ctx) {
  return search_stocks(decode_search_args(args), ctx);
}

}  // namespace ferrant::lib
