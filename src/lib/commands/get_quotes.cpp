#include "lib/commands/get_quotes.h"

#include <set>
#include <unordered_map>

#include "api/batch_quotes.h"
#include "api/stock_code.h"
#include "engine/quote_record.h"
#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"

namespace ferrant::lib {

QuotesArgs decode_get_quotes_args(const nlohmann::json& args) {
  ArgReader r("get_quotes", args);
  auto codes = r.texts("codes");
  if (!codes) throw ArgumentError{"codes", "command get_quotes missing required key codes"};
  return {std::move(*codes)};
}

nlohmann::ordered_json get_quotes(const QuotesArgs& args, CommandContext& ctx) {
  std::vector<std::string> asked;
  std::set<std::string> seen;
  for (const std::string& code : args.codes)
    if (api::is_stock_code(code) && seen.insert(code).second) asked.push_back(code);

  auto quotes = api::fetch_batch_quotes(ctx.settings.quote, asked);
  if (!quotes) throw CommandError(quotes.error());
  std::unordered_map<std::string, const api::BatchQuote*> by_code;
  for (const api::BatchQuote& q : quotes.value()) by_code.emplace(q.code, &q);

  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const std::string& code : asked)
    if (auto it = by_code.find(code); it != by_code.end()) out.push_back(engine::make_quote_record(*it->second));
  return out;
}

nlohmann::ordered_json handle_get_quotes(const nlohmann::json& args, CommandContext& ctx) {
  return get_quotes(decode_get_quotes_args(args), ctx);
}

}  // namespace ferrant::lib
