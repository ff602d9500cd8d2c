# Writes the page with the version label set to this build's version, so the label is right from
# the first paint (and stays right when the update check cannot answer):
#   cmake -DIN=ui/index.html -DOUT=FILE -DVERSION=X.Y.Z -P page_version.cmake
file(READ "${IN}" page)
set(label "(<span id=\"currentVersionLabel\">)v[^<]*(</span>)")
if(NOT page MATCHES "${label}")
  message(FATAL_ERROR "${IN} has no <span id=\"currentVersionLabel\">v...</span> to set the version in")
endif()
string(REGEX REPLACE "${label}" "\\1v${VERSION}\\2" page "${page}")
file(WRITE "${OUT}" "${page}")
