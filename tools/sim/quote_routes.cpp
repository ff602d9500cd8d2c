#include "sim.h"

namespace ferrant::sim {

// Placeholder: the quote service is not simulated yet.
void register_quote_routes(httplib::Server&, SimContext&) {}

}  // namespace ferrant::sim
