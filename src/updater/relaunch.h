#pragma once
// Starting the program again after an update has replaced its file.
#include <filesystem>
#include <string>
#include <vector>

#include "api/result.h"

namespace ferrant::updater {

/// Runs `program` with `args` (UTF-8) as a new process in the current folder; the caller then
/// ends. Linux replaces this process (execv: returns only on failure); Windows starts a separate
/// one (CreateProcessW, each argument quoted as the C runtime reads it back). A failure carries
/// the error text.
api::Result<void> relaunch(const std::filesystem::path& program, const std::vector<std::string>& args);

/// One argument quoted for a Windows command line so that the C runtime's parser gives it back
/// unchanged (backslashes doubled only before a quote). Pure text; used on every platform's tests.
std::wstring quote_windows_argument(const std::wstring& arg);

}  // namespace ferrant::updater
