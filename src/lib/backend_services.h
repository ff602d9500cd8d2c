#pragma once
// The backend's long-lived services, made once by each program's main: the push channels and the
// lasting alert history, put into the command context.
#include "lib/command_context.h"

namespace ferrant::lib {

/// Sets the history database in the data folder to open at its first use (its failure then says
/// why) and starts the push service on push.json in the configuration folder; its requests run on
/// its own workers, never on the caller's command threads. Final delivery failures, and at stop()
/// what was left unsent, go to the application log.
void start_backend_services(CommandContext& ctx);

}  // namespace ferrant::lib
