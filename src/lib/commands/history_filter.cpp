#include "lib/commands/history_filter.h"

#include "lib/arg_reader.h"

namespace ferrant::lib {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

std::optional<std::int64_t> day_start(const ArgReader& r, const char* key) {
  auto text = r.text(key);
  if (!text) return std::nullopt;
  auto start = history::china_day_start(*text);
  if (!start) throw ArgumentError{key, "invalid value: string " + nlohmann::json(*text).dump() + ", expected a date YYYY-MM-DD"};
  return start;
}

}  // namespace

history::HistoryFilter decode_history_filter(const char* command, const nlohmann::json& args) {
  ArgReader r(command, args);
  history::HistoryFilter f;
  f.code = r.text("code").value_or("");
  f.from_ms = day_start(r, "from");
  if (auto to = day_start(r, "to")) f.to_ms = *to + kDayMs;
  f.level = r.text("level").value_or("");
  f.kind = r.text("kind").value_or("");
  return f;
}

}  // namespace ferrant::lib
