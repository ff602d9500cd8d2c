// history_digests: the kept session reviews, newest first.
#include <algorithm>

#include "lib/arg_reader.h"
#include "lib/commands/backend_access.h"
#include "lib/commands/command_list.h"

namespace ferrant::lib {

namespace {
constexpr std::uint64_t kDefaultCount = 20;
constexpr std::uint64_t kMaxCount = 200;
}  // namespace

nlohmann::ordered_json handle_history_digests(const nlohmann::json& args, CommandContext& ctx) {
  ArgReader r("history_digests", args);
  const std::uint64_t limit = std::clamp<std::uint64_t>(r.unsigned_int("limit").value_or(kDefaultCount), 1, kMaxCount);
  const std::string prefix = "读取复盘失败";
  auto kept = history_store(ctx, prefix).recent_digests(limit);
  if (!kept) throw CommandError(prefix + ": " + kept.error());
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& d : kept.value()) list.push_back(d);
  return {{"digests", list}};
}

}  // namespace ferrant::lib
