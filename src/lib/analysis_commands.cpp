#include "lib/command.h"

namespace ferrant::lib {

nlohmann::ordered_json analyze_stock(const AnalyzeArgs&, CommandContext&) {
  throw CommandError("analyze_stock: not yet available");
}
nlohmann::ordered_json detect_track(const DetectArgs&, CommandContext&) {
  throw CommandError("detect_track: not yet available");
}
nlohmann::ordered_json auto_pick(const AutoPickArgs&, CommandContext&) {
  throw CommandError("auto_pick: not yet available");
}

}  // namespace ferrant::lib
