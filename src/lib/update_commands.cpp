#include "lib/command.h"

namespace ferrant::lib {

nlohmann::ordered_json check_for_updates(CommandContext&) {
  throw CommandError("check_for_updates: not yet available");
}
nlohmann::ordered_json install_latest_update(CommandContext&) {
  throw CommandError("install_latest_update: not yet available");
}

}  // namespace ferrant::lib
