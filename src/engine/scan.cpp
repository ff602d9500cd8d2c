#include "engine/scan.h"

#include <algorithm>
#include <cmath>

namespace ferrant::engine {

namespace {

// Highest first; a NaN score (not expected from evaluate_day) sorts after every number.
bool higher_score(const PickItem& a, const PickItem& b) {
  if (std::isnan(a.score)) return false;
  if (std::isnan(b.score)) return true;
  return a.score > b.score;
}

std::vector<PickItem> best_first(std::vector<PickItem> items) {
  std::stable_sort(items.begin(), items.end(), higher_score);
  return items;
}

}  // namespace

std::optional<PickItem> score_candidate(const api::StockItem& row, const std::vector<api::DailyBar>& bars,
                                        const SurgeParams& params) {
  if (bars.empty() || bars.size() < params.min_history) return std::nullopt;
  DayScore d = evaluate_day(bars, bars.size() - 1, params);
  return PickItem{row.code, row.name, d.score, d.vol_ratio, std::move(d.reasons), bars.back().date};
}

std::vector<PickItem> choose_picks(const std::vector<api::StockItem>& universe, const std::vector<PickItem>& scored,
                                   const SurgeParams& params, std::uint64_t pick_top) {
  std::vector<PickItem> hits;
  for (const auto& item : scored)
    if (item.score >= params.score_threshold) hits.push_back(item);

  std::vector<PickItem> out;
  if (!hits.empty()) {
    for (auto& item : best_first(std::move(hits))) {
      if (out.size() >= pick_top) break;
      out.push_back(std::move(item));
    }
    return out;
  }
  for (auto& item : best_first(scored)) {
    if (out.size() >= pick_top || !(item.score > 0)) break;
    out.push_back(std::move(item));
  }
  if (!out.empty()) return out;

  for (const auto& row : universe) {
    if (out.size() >= pick_top) break;
    out.push_back(PickItem{row.code, row.name, 0, 0, {"候选监控池"}, ""});
  }
  return out;
}

std::vector<PickItem> scan_market(const std::vector<api::StockItem>& universe, const DailyBarSource& source,
                                  const SurgeParams& params, std::uint64_t pick_top) {
  std::vector<PickItem> scored;
  for (const auto& row : universe) {
    auto bars = source(row.code);
    if (!bars) continue;
    if (auto item = score_candidate(row, bars.value(), params)) scored.push_back(std::move(*item));
  }
  return choose_picks(universe, scored, params, pick_top);
}

}  // namespace ferrant::engine
