#pragma once
// Images of the simulated account service: the QR code of a login code, and a small square.
#include <string>

namespace ferrant::sim {

/// PNG bytes of a QR code for `text` (libqrencode + libpng builds), or of a small square when the
/// simulator was built without them.
std::string qr_png(const std::string& text);

/// PNG bytes of a small coloured square (the simulated user's avatar).
std::string square_png();

}  // namespace ferrant::sim
