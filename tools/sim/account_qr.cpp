#include "account_qr.h"

#ifdef FERRANT_SIM_QR
#include <png.h>
#include <qrencode.h>

#include <memory>
#include <vector>
#endif

namespace ferrant::sim {

namespace {

// A 16 x 16 teal PNG.
constexpr unsigned char kSquarePng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x91, 0x68,
    0x36, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x50, 0x98, 0xd6, 0x43,
    0x12, 0x62, 0x18, 0xd5, 0x30, 0xaa, 0x61, 0xf8, 0x6a, 0x00, 0x00, 0xc3, 0xe4, 0x42, 0x10, 0x5d,
    0xea, 0x87, 0x65, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

#ifdef FERRANT_SIM_QR
constexpr int kScale = 6;   // pixels per module
constexpr int kMargin = 4;  // quiet zone, in modules

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void no_flush(png_structp) {}

std::string encode_png(const QRcode& qr) {
  const int size = (qr.width + 2 * kMargin) * kScale;
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return {};
  }
  std::vector<png_byte> row(static_cast<std::size_t>(size));
  if (setjmp(png_jmpbuf(png))) {  // libpng reports its errors by jumping here
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, append_bytes, no_flush);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) {
    int my = y / kScale - kMargin;
    for (int x = 0; x < size; ++x) {
      int mx = x / kScale - kMargin;
      bool dark = mx >= 0 && my >= 0 && mx < qr.width && my < qr.width && (qr.data[my * qr.width + mx] & 1);
      row[static_cast<std::size_t>(x)] = dark ? 0 : 255;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}
#endif

}  // namespace

std::string square_png() { return std::string(reinterpret_cast<const char*>(kSquarePng), sizeof kSquarePng); }

std::string qr_png(const std::string& text) {
#ifdef FERRANT_SIM_QR
  std::unique_ptr<QRcode, void (*)(QRcode*)> qr(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
                                               QRcode_free);
  if (qr) {
    std::string png = encode_png(*qr);
    if (!png.empty()) return png;
  }
#else
  (void)text;
#endif
  return square_png();
}

}  // namespace ferrant::sim
