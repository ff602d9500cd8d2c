/*
 * Serves the page's files and the window's icon from the executable's own resources. page_resource
 * finds a path in a sorted table compiled into the program and passes its id to resource_bytes,
 * which app_icon uses too.
 */
#include "shell/win/page_assets.h"

#include <algorithm>
#include <iterator>

namespace ferrant::shell::win {

namespace {

struct PageResource {
  std::string_view path;
  int id;
};

// Sorted by path (the build lists the files sorted).
constexpr PageResource kPageResources[] = {
#include "page_resources.inc"
};

constexpr int kIconResource = 1;

std::string_view resource_bytes(int id) {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!found) return {};
  HGLOBAL loaded = LoadResource(self, found);
  // LockResource only gives a pointer into the loaded module, so nothing is copied and the view
  // needs no release.
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return {};
  return {static_cast<const char*>(data), SizeofResource(self, found)};
}

}  // namespace

std::optional<std::string_view> page_resource(const std::string& resource) {
  auto it = std::lower_bound(std::begin(kPageResources), std::end(kPageResources), resource,
                             [](const PageResource& entry, const std::string& path) { return entry.path < path; });
  // The binary search gives the first entry not below the path, which may be a neighbour or the
  // end, so only an equal path counts as found.
  if (it == std::end(kPageResources) || it->path != resource) return std::nullopt;
  return resource_bytes(it->id);
}

HICON app_icon(int size) {
  std::string_view png = resource_bytes(kIconResource);
  HICON icon = nullptr;
  // Icon resources may be PNG images; 0x00030000 is the icon format's version.
  if (!png.empty())
    icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(png.data())),
                                    static_cast<DWORD>(png.size()), TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
  // A PNG that is missing or cannot be decoded leaves icon null, and the system's stock icon
  // stands in.
  return icon ? icon : LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
}

}  // namespace ferrant::shell::win
