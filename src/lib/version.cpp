// The version this build reports, alone in its file: a second executable of the same objects can
// link its own copy and so report another version (the update journey installs such a one).
#include "lib/settings.h"

namespace ferrant::lib {

const char* app_version() { return FERRANT_VERSION; }

}  // namespace ferrant::lib
