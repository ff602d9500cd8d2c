#include "qr_image.h"

#include <cairo.h>
#include <qrencode.h>

#include <cstring>
#include <memory>

namespace ferrant::account {

namespace {

constexpr int kCanvas = 360;     // square image
constexpr int kCodeArea = 292;   // the QR code's square at the top
constexpr int kTop = 10;
constexpr double kCaptionSize = 34;

using Surface = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;
using Context = std::unique_ptr<cairo_t, void (*)(cairo_t*)>;

struct ReadState {
  const std::string* bytes;
  std::size_t offset;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
  auto* state = static_cast<ReadState*>(closure);
  if (state->offset + length > state->bytes->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, state->bytes->data() + state->offset, length);
  state->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t write_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

Surface decode_png(const std::string& png) {
  ReadState state{&png, 0};
  Surface s(cairo_image_surface_create_from_png_stream(read_bytes, &state), cairo_surface_destroy);
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) s.reset();
  return s;
}

bool draw_qr(cairo_t* cr, const std::string& text) {
  std::unique_ptr<QRcode, void (*)(QRcode*)> qr(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
                                               QRcode_free);
  if (!qr) return false;
  const int modules = qr->width + 4;  // a quiet zone of two modules on each side
  const double scale = static_cast<double>(kCodeArea / modules);
  const double left = (kCanvas - scale * modules) / 2 + 2 * scale;
  const double top = kTop + (kCodeArea - scale * modules) / 2 + 2 * scale;
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int y = 0; y < qr->width; ++y)
    for (int x = 0; x < qr->width; ++x)
      if (qr->data[y * qr->width + x] & 1) cairo_rectangle(cr, left + x * scale, top + y * scale, scale, scale);
  cairo_fill(cr);
  return true;
}

bool draw_follow_image(cairo_t* cr, const std::string& png) {
  Surface image = decode_png(png);
  if (!image) return false;
  const int w = cairo_image_surface_get_width(image.get()), h = cairo_image_surface_get_height(image.get());
  if (w <= 0 || h <= 0) return false;
  const double scale = static_cast<double>(kCodeArea) / (w > h ? w : h);
  cairo_save(cr);
  cairo_translate(cr, (kCanvas - w * scale) / 2, kTop + (kCodeArea - h * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, image.get(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return true;
}

void draw_caption(cairo_t* cr, const std::string& caption) {
  cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, kCaptionSize);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, caption.c_str(), &ext);
  if (ext.width > kCanvas - 20) {  // a long caption: smaller type
    cairo_set_font_size(cr, kCaptionSize * (kCanvas - 20) / ext.width);
    cairo_text_extents(cr, caption.c_str(), &ext);
  }
  const double band_middle = kTop + kCodeArea + (kCanvas - kTop - kCodeArea) / 2.0;
  cairo_move_to(cr, (kCanvas - ext.width) / 2 - ext.x_bearing, band_middle - ext.height / 2 - ext.y_bearing);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_show_text(cr, caption.c_str());
}

}  // namespace

std::string login_qr_png(const std::string& qr_text, const std::string& caption, const std::string& follow_png) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kCanvas, kCanvas), cairo_surface_destroy);
  Context cr(cairo_create(surface.get()), cairo_destroy);
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return "";
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  bool drawn = follow_png.empty() ? draw_qr(cr.get(), qr_text) : draw_follow_image(cr.get(), follow_png);
  if (!drawn) return "";
  draw_caption(cr.get(), caption);
  cairo_surface_flush(surface.get());
  std::string out;
  if (cairo_surface_write_to_png_stream(surface.get(), write_bytes, &out) != CAIRO_STATUS_SUCCESS) return "";
  return out;
}

bool readable_png(const std::string& png) { return static_cast<bool>(decode_png(png)); }

}  // namespace ferrant::account
