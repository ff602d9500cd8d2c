#include "sim.h"

namespace ferrant::sim {

// Placeholder: the update service is not simulated yet.
void register_update_routes(httplib::Server&, SimContext&) {}

}  // namespace ferrant::sim
