# CPack's DEB generator over a folder laid out by scripts/install-tree; scripts/release runs it:
#   FERRANT_DEB_ROOT=DIR FERRANT_DEB_VERSION=V FERRANT_DEB_OUT=DIR cpack --config packaging/deb.cmake
# DIR holds usr/bin/ferrant and usr/share/...; the package's dependencies are the shared libraries
# the program links (dpkg-shlibdeps) and the certificates its HTTPS requests check.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tidewell)
set(CPACK_PACKAGE_VERSION "$ENV{FERRANT_DEB_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "tidewell-$ENV{FERRANT_DEB_VERSION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_INSTALLED_DIRECTORIES "$ENV{FERRANT_DEB_ROOT};.")
set(CPACK_PACKAGE_DIRECTORY "$ENV{FERRANT_DEB_OUT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A-share volume-surge monitor")
set(CPACK_PACKAGE_DESCRIPTION
  "Tidewell watches a watchlist of China A-share stocks for intraday volume surges, grades each surge\n(L1, L2, L3) and raises a desktop notification with a tone. It keeps an alert history, finds\nstocks by name or code, picks candidates from the most active stocks and scores daily bars with\na backtest.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tidewell <support@tidewell.app>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tidewell.app")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
