#pragma once
// The image the login gate shows: a QR code with the login code written beneath it, square (the
// page shows it at 180 x 180).
#include <optional>
#include <string>

namespace ferrant::account {

/// PNG bytes: the QR code of `qr_text` (or, when `follow_png` is given, that image: the official
/// account's own QR code) above `caption`; "" when the image cannot be made.
std::string login_qr_png(const std::string& qr_text, const std::string& caption, const std::string& follow_png = "");

/// Whether `png` is a PNG image that cairo can read (for checking --qr-image at start).
bool readable_png(const std::string& png);

}  // namespace ferrant::account
