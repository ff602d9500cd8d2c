#include "lib/command.h"

namespace ferrant::lib {

nlohmann::ordered_json search_stocks(const SearchArgs&, CommandContext&) {
  throw CommandError("search_stocks: not yet available");
}

}  // namespace ferrant::lib
