# What both shells build in, included from src/shell/CMakeLists.txt and src/shell/win/CMakeLists.txt:
#   FERRANT_PAGE_FILES  every file under ui/, relative to the source folder (ui/package.json only
#                       tells Node that the page's .js files are modules; the page never loads it)
#   FERRANT_PAGE_DIR    where ui/index.html is written with this build's version in its label
#   FERRANT_BRIDGE_DIR  where bridge_script.inc is written (src/shell/bridge.js as kBridge)
# The page list is generated from the files found, so a new page file needs no edit anywhere: the
# shells serve whatever is embedded, with a MIME type by its extension.
file(GLOB_RECURSE FERRANT_PAGE_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/ui/*)
list(REMOVE_ITEM FERRANT_PAGE_FILES ui/package.json)
list(FILTER FERRANT_PAGE_FILES EXCLUDE REGEX "(^|/)\\.|~$")  # hidden files and editors' backups
list(SORT FERRANT_PAGE_FILES)
foreach(file IN LISTS FERRANT_PAGE_FILES)
  # The name becomes both a resource list's text and a URL path: keep it to plain characters.
  if(NOT file MATCHES "^[A-Za-z0-9_./-]+$")
    message(FATAL_ERROR "page file name with characters outside [A-Za-z0-9_./-]: ${file}")
  endif()
endforeach()

set(FERRANT_PAGE_DIR ${CMAKE_CURRENT_BINARY_DIR}/page)
add_custom_command(
  OUTPUT ${FERRANT_PAGE_DIR}/ui/index.html
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/ui/index.html -DOUT=${FERRANT_PAGE_DIR}/ui/index.html
          -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/src/shell/page_version.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/ui/index.html ${CMAKE_SOURCE_DIR}/src/shell/page_version.cmake
  VERBATIM)

# The bridge script is a file of its own, so that the page tests can run the very same text.
set(FERRANT_BRIDGE_DIR ${CMAKE_CURRENT_BINARY_DIR}/bridge)
add_custom_command(
  OUTPUT ${FERRANT_BRIDGE_DIR}/bridge_script.inc
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/src/shell/bridge.js -DOUT=${FERRANT_BRIDGE_DIR}/bridge_script.inc
          -P ${CMAKE_SOURCE_DIR}/src/shell/embed_script.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/bridge.js ${CMAKE_SOURCE_DIR}/src/shell/embed_script.cmake
  VERBATIM)
