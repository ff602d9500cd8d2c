#pragma once
// The backend's long-lived services, made once by each program's main: the push channels and the
// lasting alert history, put into the command context.
#include <functional>

#include "lib/command_context.h"

namespace ferrant::lib {

/// Sets the history database in the data folder to open at its first use (its failure then says
/// why) and starts the push service on push.json in the configuration folder; its requests run on `run`
/// (empty: on its own delivery thread). Final delivery failures go to the application log.
void start_backend_services(CommandContext& ctx, std::function<void(std::function<void()>)> run);

}  // namespace ferrant::lib
