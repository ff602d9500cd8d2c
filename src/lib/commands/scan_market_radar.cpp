#include "lib/commands/scan_market_radar.h"

#include "api/market_movers.h"
#include "engine/radar.h"
#include "lib/arg_reader.h"
#include "lib/commands/command_list.h"

namespace ferrant::lib {

namespace {

// The service answers at most 100 rows a page: one page per list.
constexpr std::uint64_t kRowsPerList = 100;

struct SortedRequest {
  const char* fid;
  bool descending;
};
// 量比, 涨速 largest, 涨速 smallest (the sharpest falls), 成交额; in engine::RadarList order.
constexpr SortedRequest kRequests[engine::kRadarLists] = {{"f10", true}, {"f22", true}, {"f22", false}, {"f6", true}};

}  // namespace

ScanMarketRadarArgs decode_scan_market_radar_args(const nlohmann::json& args) {
  ArgReader r("scan_market_radar", args);
  ScanMarketRadarArgs a;
  a.preset = r.text("preset");
  return a;
}

engine::RadarResult scan_market_radar(const ScanMarketRadarArgs& args, CommandContext& ctx) {
  std::array<std::vector<api::BatchQuote>, engine::kRadarLists> lists;
  std::uint64_t requests = 0;
  // One after another: the next list is asked for only after the previous answer was read.
  for (std::size_t i = 0; i < engine::kRadarLists; ++i) {
    ++requests;
    auto rows = api::fetch_movers(ctx.settings.quote, kRequests[i].fid, kRequests[i].descending, kRowsPerList);
    if (!rows) throw CommandError(rows.error());
    lists[i] = std::move(rows.value());
  }
  engine::RadarResult radar = engine::build_radar(lists, engine::radar_levels(args.preset.value_or("")));
  radar.requests = requests;
  return radar;
}

JsonText handle_scan_market_radar(const nlohmann::json& args, CommandContext& ctx) {
  JsonText out;
  api::JsonWriter w(out.text);
  engine::write_json(w, scan_market_radar(decode_scan_market_radar_args(args), ctx));
  return out;
}

}  // namespace ferrant::lib
