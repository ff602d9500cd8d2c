#include "sim.h"

namespace ferrant::sim {

// Placeholder: the account service is not simulated yet.
void register_account_routes(httplib::Server&, SimContext&) {}

}  // namespace ferrant::sim
