#pragma once
// The market scan: score the newest daily bar of each universe stock and choose the picks.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/daily_bars.h"
#include "api/result.h"
#include "api/stock_item.h"
#include "engine/records.h"
#include "engine/surge.h"

namespace ferrant::engine {

/// A stock's daily bars, or a failure when they could not be fetched.
using DailyBarSource = std::function<api::Result<std::vector<api::DailyBar>>(const std::string& code)>;

/// The stock's newest bar scored into a PickItem; nullopt with fewer than min_history bars.
std::optional<PickItem> score_candidate(const api::StockItem& row, const std::vector<api::DailyBar>& bars,
                                        const SurgeParams& params);

/// Hits by score (stable, highest first), else positively scored items, else the first universe
/// rows as "候选监控池"; at most pick_top items.
std::vector<PickItem> choose_picks(const std::vector<api::StockItem>& universe, const std::vector<PickItem>& scored,
                                   const SurgeParams& params, std::uint64_t pick_top);

/// Asks `source` for each universe row in order, one at a time, then choose_picks.
std::vector<PickItem> scan_market(const std::vector<api::StockItem>& universe, const DailyBarSource& source,
                                  const SurgeParams& params, std::uint64_t pick_top);

}  // namespace ferrant::engine
