#pragma once
// get_quotes: the day's quotes of a list of stocks, 100 to a request of the batch-quote service.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/command_context.h"

namespace ferrant::lib {

struct QuotesArgs {
  std::vector<std::string> codes;
};

/// codes (required, a list of texts); a mismatch throws ArgumentError.
QuotesArgs decode_get_quotes_args(const nlohmann::json& args);

/// One record per distinct six-digit code the service knows, in the order asked (other codes
/// are left out); throws CommandError ("请求批量行情失败: ...") when a request fails.
nlohmann::ordered_json get_quotes(const QuotesArgs& args, CommandContext& ctx);

}  // namespace ferrant::lib
