#pragma once
// The per-user data folder holds the login token (in the web view's local storage): only its user
// may read anything in it.
#include <string>

namespace ferrant::lib {

/// Creates `dir` (UTF-8) and its missing parents with mode 0700. When `dir` exists with any
/// permission for group or others (as older versions left it), takes those away from it and from
/// everything beneath it, without following symbolic links. Windows: gives `dir` an access list of
/// its own for this user and the system, inherited by everything inside. Returns "" on success,
/// else what failed.
std::string make_private_dir(const std::string& dir);

/// Makes every file and folder the process creates from now on private to its user (umask 077);
/// returns the mask it replaced, for programs started on the user's behalf. Windows has no mask
/// (files take their folder's access list): does nothing and returns 0.
unsigned create_files_private();

}  // namespace ferrant::lib
