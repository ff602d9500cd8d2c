#pragma once
// The page's files inside ferrant.exe (RCDATA resources, see CMakeLists.txt), by the resource
// paths that resolve_asset names (/com/stock/velmora/ui/...), and the window's icon.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace ferrant::shell::win {

/// The bytes of the embedded file `resource`; nullopt when the build holds no such file. The bytes
/// are the executable's own, valid for as long as the process runs.
std::optional<std::string_view> page_resource(const std::string& resource);

/// The app's icon at `size` x `size` pixels (from the embedded PNG), or the system's default.
HICON app_icon(int size);

}  // namespace ferrant::shell::win
