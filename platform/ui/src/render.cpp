#include "platform/ui/render.hpp"

#include <fmt/format.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <string_view>

#include "cairo_context.hpp"
#include "pango_text.hpp"
#include "recent_cache.hpp"
#include "platform/desktop.hpp"
#include "platform/image_decode.hpp"
#include "platform/png_encode.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/window.hpp"
#include "render_registry.hpp"
#include "platform/ui/remote_layer.hpp"
#include "velmora/atomic_file.hpp"

namespace velmora::ui {

namespace detail {

std::mutex& hostRegistryMutex() {
  static std::mutex m;
  return m;
}

std::map<uint32_t, LayerRef>& hostRegistry() {
  static std::map<uint32_t, LayerRef> reg;
  return reg;
}

void setSource(cairo_t* cr, const Rgba& c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha); }

void appendPath(cairo_t* cr, const Path& path) {
  for (const auto& e : path.elements()) {
    switch (e.op) {
      case Path::Op::move: cairo_move_to(cr, e.v[0], e.v[1]); break;
      case Path::Op::line: cairo_line_to(cr, e.v[0], e.v[1]); break;
      case Path::Op::curve: cairo_curve_to(cr, e.v[0], e.v[1], e.v[2], e.v[3], e.v[4], e.v[5]); break;
      case Path::Op::close: cairo_close_path(cr); break;
      case Path::Op::arcTo: {
        double x0 = 0, y0 = 0;
        if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
        double t1x = e.v[0], t1y = e.v[1], t2x = e.v[2], t2y = e.v[3], r = e.v[4];
        double v1x = x0 - t1x, v1y = y0 - t1y, v2x = t2x - t1x, v2y = t2y - t1y;
        double l1 = std::hypot(v1x, v1y), l2 = std::hypot(v2x, v2y);
        double cross = v1x * v2y - v1y * v2x;
        if (r <= 0 || l1 == 0 || l2 == 0 || std::abs(cross) < 1e-12) {
          cairo_line_to(cr, t1x, t1y);
          break;
        }
        v1x /= l1, v1y /= l1, v2x /= l2, v2y /= l2;
        double theta = std::acos(std::clamp(v1x * v2x + v1y * v2y, -1.0, 1.0));
        double dist = r / std::tan(theta / 2);
        double sx = t1x + v1x * dist, sy = t1y + v1y * dist;
        double ex = t1x + v2x * dist, ey = t1y + v2y * dist;
        double bx = v1x + v2x, by = v1y + v2y, bl = std::hypot(bx, by);
        double k = r / std::sin(theta / 2) / bl;
        double cx = t1x + bx * k, cy = t1y + by * k;
        double a0 = std::atan2(sy - cy, sx - cx), a1 = std::atan2(ey - cy, ex - cx);
        cairo_line_to(cr, sx, sy);
        // The turn from the incoming to the outgoing direction picks the arc's sense.
        if (-cross > 0)
          cairo_arc(cr, cx, cy, r, a0, a1);
        else
          cairo_arc_negative(cr, cx, cy, r, a0, a1);
        break;
      }
    }
  }
}

// Runs `draw` with the user space replaced by an upright one whose origin is
// the device point of user point `topLeft` and whose unit is one point.
template <class F>
void upright(cairo_t* cr, Point topLeft, F draw) {
  double dx = topLeft.x, dy = topLeft.y;
  cairo_user_to_device(cr, &dx, &dy);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  double sx = std::hypot(m.xx, m.yx), sy = std::hypot(m.xy, m.yy);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_translate(cr, dx, dy);
  cairo_scale(cr, sx, sy);
  draw();
  cairo_restore(cr);
}

// Whether user y grows upwards on the device (the toolkit's default).
bool yUp(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  return m.yy < 0;
}

// The top-left corner of a rectangle in user space, as it shows on the device.
Point topLeftOf(cairo_t* cr, const Rect& r) { return {r.x, yUp(cr) ? r.maxY() : r.y}; }

// What a Pango context takes from a Cairo context when updated: the linear
// part of the user-to-device matrix and the target's and context's font
// options.
class DrawingTerms {
 public:
  DrawingTerms() : surface_(cairo_font_options_create()), set_(cairo_font_options_create()) {}
  ~DrawingTerms() {
    cairo_font_options_destroy(surface_);
    cairo_font_options_destroy(set_);
  }
  DrawingTerms(const DrawingTerms&) = delete;
  DrawingTerms& operator=(const DrawingTerms&) = delete;

  // Takes `cr`'s terms; answers whether they differ from the last ones.
  bool changeTo(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_font_options_t* surface = cairo_font_options_create();
    cairo_font_options_t* set = cairo_font_options_create();
    cairo_surface_get_font_options(cairo_get_target(cr), surface);
    cairo_get_font_options(cr, set);
    const bool changed = !known_ || m.xx != matrix_.xx || m.yx != matrix_.yx || m.xy != matrix_.xy ||
                         m.yy != matrix_.yy || !cairo_font_options_equal(surface, surface_) ||
                         !cairo_font_options_equal(set, set_);
    std::swap(surface, surface_);
    std::swap(set, set_);
    cairo_font_options_destroy(surface);
    cairo_font_options_destroy(set);
    matrix_ = m;
    known_ = true;
    return changed;
  }

 private:
  bool known_ = false;
  cairo_matrix_t matrix_{};
  cairo_font_options_t* surface_;
  cairo_font_options_t* set_;
};

void drawText(cairo_t* cr, const std::string& text, const Font& font, const Rgba& color, double alpha,
              Point topLeft, double width, TextAlignment alignment, TruncationMode truncation) {
  TextLock lock;
  upright(cr, topLeft, [&] {
    // One context serves every text drawn; the lock above keeps it to one
    // user. Its layouts are kept by text, font and cut width: a layout whose
    // context has changed since (another scale) shapes itself again.
    static PangoContext* context = makeContext(lock);
    static RecentCache<TextKey, LayoutRef, TextKeyHash> layouts(512);
    static DrawingTerms terms;
    // Pango counts every update as a change, and a changed context shapes
    // all its layouts again: update it only when the terms have changed.
    if (terms.changeTo(cr)) pango_cairo_update_context(cr, context);
    const bool cut = width > 0 && truncation != TruncationMode::none;
    TextKey key{text, font, cut ? width : 0, cut ? static_cast<int>(truncation) : 0};
    LayoutRef* known = layouts.find(key);
    if (!known) {
      LayoutRef made(makeLayout(lock, context, text, font));
      if (cut) {
        pango_layout_set_width(made.get(), static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_ellipsize(made.get(), truncation == TruncationMode::start    ? PANGO_ELLIPSIZE_START
                                               : truncation == TruncationMode::middle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                      : PANGO_ELLIPSIZE_END);
      }
      known = &layouts.put(key, std::move(made));
    }
    PangoLayout* layout = known->get();
    if (width > 0) {
      PangoRectangle logical;
      pango_layout_get_extents(layout, nullptr, &logical);
      double w = static_cast<double>(logical.width) / PANGO_SCALE;
      double x = alignment == TextAlignment::center ? (width - w) / 2
                 : alignment == TextAlignment::right ? width - w
                                                     : 0;
      cairo_translate(cr, x, 0);
    }
    setSource(cr, color, alpha);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, layout);
  });
}

cairo_surface_t* bitmapSurface(const Image& image, const std::optional<Rgba>& tint) {
  int w = image.pixelWidth(), h = image.pixelHeight();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  const auto& px = image.rgba();
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      double a = p[3] / 255.0;
      double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
      if (tint) r = tint->r, g = tint->g, b = tint->b, a *= tint->a;
      auto ch = [&](double v) { return static_cast<uint32_t>(std::lround(v * a * 255)); };
      row[x] = (static_cast<uint32_t>(std::lround(a * 255)) << 24) | (ch(r) << 16) | (ch(g) << 8) | ch(b);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// A symbol as a pictogram in the unit square (y down), in the source colour.
void drawPictogram(cairo_t* cr, const std::string& name) {
  auto starts = [&](std::string_view p) { return name.rfind(p, 0) == 0; };
  auto tri = [&](double x0, double y0, double x1, double y1, double x2, double y2) {
    cairo_move_to(cr, x0, y0), cairo_line_to(cr, x1, y1), cairo_line_to(cr, x2, y2), cairo_close_path(cr);
  };
  const double pi = std::numbers::pi;
  cairo_set_line_width(cr, 0.1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  if (name == "play.fill") {
    tri(0.22, 0.1, 0.9, 0.5, 0.22, 0.9);
    cairo_fill(cr);
  } else if (name == "pause.fill") {
    cairo_rectangle(cr, 0.2, 0.12, 0.2, 0.76), cairo_rectangle(cr, 0.6, 0.12, 0.2, 0.76);
    cairo_fill(cr);
  } else if (name == "stop.fill") {
    cairo_rectangle(cr, 0.15, 0.15, 0.7, 0.7);
    cairo_fill(cr);
  } else if (starts("forward") || starts("backward")) {
    bool fwd = starts("forward");
    auto x = [&](double v) { return fwd ? v : 1 - v; };
    tri(x(0.05), 0.2, x(0.5), 0.5, x(0.05), 0.8);
    tri(x(0.45), 0.2, x(0.9), 0.5, x(0.45), 0.8);
    cairo_fill(cr);
    if (name.find(".end") != std::string::npos) {
      cairo_rectangle(cr, fwd ? 0.88 : 0.02, 0.2, 0.1, 0.6);
      cairo_fill(cr);
    }
  } else if (name == "circle.fill") {
    cairo_arc(cr, 0.5, 0.5, 0.45, 0, 2 * pi);
    cairo_fill(cr);
  } else if (name == "circle" || name == "questionmark.circle" || name == "clock" || name == "timer") {
    cairo_arc(cr, 0.5, 0.5, 0.42, 0, 2 * pi);
    cairo_stroke(cr);
    if (name == "questionmark.circle") {
      cairo_arc(cr, 0.5, 0.4, 0.13, pi, 2.3 * pi);
      cairo_line_to(cr, 0.5, 0.62);
      cairo_stroke(cr);
      cairo_arc(cr, 0.5, 0.76, 0.04, 0, 2 * pi);
      cairo_fill(cr);
    } else {
      cairo_move_to(cr, 0.5, 0.5), cairo_line_to(cr, 0.5, 0.24), cairo_move_to(cr, 0.5, 0.5),
          cairo_line_to(cr, 0.7, 0.6);
      cairo_stroke(cr);
    }
  } else if (name.size() == 8 && name.ends_with(".circle") && name[0] >= 'a' && name[0] <= 'z') {
    // A letter in a ring, upper case as the system draws it.
    cairo_arc(cr, 0.5, 0.5, 0.42, 0, 2 * pi);
    cairo_stroke(cr);
    const char letter[2] = {char(name[0] - 'a' + 'A'), 0};
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 0.5);
    cairo_text_extents_t e;
    cairo_text_extents(cr, letter, &e);
    cairo_move_to(cr, 0.5 - e.width / 2 - e.x_bearing, 0.5 - e.height / 2 - e.y_bearing);
    cairo_show_text(cr, letter);
  } else if (starts("speaker")) {
    cairo_rectangle(cr, 0.08, 0.36, 0.18, 0.28);
    tri(0.2, 0.36, 0.48, 0.12, 0.48, 0.88);
    cairo_fill(cr);
    cairo_rectangle(cr, 0.2, 0.36, 0.28, 0.28);
    cairo_fill(cr);
    int waves = name == "speaker.wave.1" ? 1 : name == "speaker.wave.2" ? 2 : name == "speaker.wave.3" ? 3 : 0;
    for (int i = 0; i < waves; ++i) {
      cairo_arc(cr, 0.48, 0.5, 0.16 + 0.14 * i, -pi / 4, pi / 4);
      cairo_new_sub_path(cr);
    }
    cairo_stroke(cr);
    if (name == "speaker.slash") {
      cairo_move_to(cr, 0.1, 0.1), cairo_line_to(cr, 0.9, 0.9);
      cairo_stroke(cr);
    }
  } else if (name == "music.note") {
    cairo_arc(cr, 0.36, 0.76, 0.14, 0, 2 * pi);
    cairo_fill(cr);
    cairo_rectangle(cr, 0.44, 0.1, 0.08, 0.66);
    tri(0.52, 0.1, 0.82, 0.22, 0.52, 0.34);
    cairo_fill(cr);
  } else if (starts("battery")) {
    cairo_rectangle(cr, 0.05, 0.3, 0.8, 0.4);
    cairo_stroke(cr);
    cairo_rectangle(cr, 0.87, 0.42, 0.08, 0.16);
    double level = name.find("100") != std::string::npos  ? 1
                   : name.find("75") != std::string::npos ? 0.75
                   : name.find("50") != std::string::npos ? 0.5
                   : name.find("25") != std::string::npos ? 0.25
                                                          : 0;
    cairo_rectangle(cr, 0.1, 0.35, 0.7 * level, 0.3);
    cairo_fill(cr);
  } else if (name == "xmark") {
    cairo_move_to(cr, 0.2, 0.2), cairo_line_to(cr, 0.8, 0.8), cairo_move_to(cr, 0.8, 0.2),
        cairo_line_to(cr, 0.2, 0.8);
    cairo_stroke(cr);
  } else if (name == "checkmark") {
    cairo_move_to(cr, 0.15, 0.55), cairo_line_to(cr, 0.4, 0.8), cairo_line_to(cr, 0.85, 0.2);
    cairo_stroke(cr);
  } else if (name == "plus" || name == "minus") {
    cairo_move_to(cr, 0.15, 0.5), cairo_line_to(cr, 0.85, 0.5);
    if (name == "plus") cairo_move_to(cr, 0.5, 0.15), cairo_line_to(cr, 0.5, 0.85);
    cairo_stroke(cr);
  } else if (name == "bolt.fill") {
    cairo_move_to(cr, 0.6, 0.05), cairo_line_to(cr, 0.2, 0.55), cairo_line_to(cr, 0.48, 0.55),
        cairo_line_to(cr, 0.4, 0.95), cairo_line_to(cr, 0.8, 0.42), cairo_line_to(cr, 0.52, 0.42);
    cairo_close_path(cr);
    cairo_fill(cr);
  } else if (name == "gauge") {
    // A dial: its upper arc and a needle from the hub.
    cairo_arc(cr, 0.5, 0.62, 0.4, pi, 2 * pi);
    cairo_stroke(cr);
    cairo_move_to(cr, 0.5, 0.62), cairo_line_to(cr, 0.72, 0.36);
    cairo_stroke(cr);
    cairo_arc(cr, 0.5, 0.62, 0.07, 0, 2 * pi);
    cairo_fill(cr);
  } else if (starts("display")) {
    cairo_rectangle(cr, 0.08, 0.15, 0.84, 0.55);
    cairo_stroke(cr);
    cairo_move_to(cr, 0.35, 0.85), cairo_line_to(cr, 0.65, 0.85);
    cairo_stroke(cr);
  } else {
    // Every other catalogued symbol: a rounded square with a dot.
    cairo_rectangle(cr, 0.15, 0.15, 0.7, 0.7);
    cairo_stroke(cr);
    cairo_arc(cr, 0.5, 0.5, 0.12, 0, 2 * pi);
    cairo_fill(cr);
  }
}

// Clips to the whole device pixels `r` touches: an aligned clip that cuts
// nothing inside `r` and keeps scratch surfaces to that box.
void clipToPixelsOf(cairo_t* cr, const Rect& r) {
  double xs[4] = {r.x, r.maxX(), r.x, r.maxX()}, ys[4] = {r.y, r.y, r.maxY(), r.maxY()};
  double lx = HUGE_VAL, ly = HUGE_VAL, hx = -HUGE_VAL, hy = -HUGE_VAL;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(cr, &xs[i], &ys[i]);
    lx = std::min(lx, xs[i]), ly = std::min(ly, ys[i]), hx = std::max(hx, xs[i]), hy = std::max(hy, ys[i]);
  }
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, std::floor(lx), std::floor(ly), std::ceil(hx) - std::floor(lx), std::ceil(hy) - std::floor(ly));
  cairo_restore(cr);
  cairo_clip(cr);
}

struct SurfaceUnref {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// ---- symbols from the icon theme ----
//
// The suite's symbol names drawn as the symbolic icons of Debian's Adwaita
// theme (adwaita-icon-theme), in the tint as their mask; a name the table
// does not know, or whose icon is not installed, draws its pictogram.

namespace {

constexpr const char* kIconTheme = "/usr/share/icons/Adwaita/scalable";

const char* iconNameOf(std::string_view symbol) {
  static const std::map<std::string_view, const char*> table = {
      {"app", "application-x-executable"},
      {"arrow.down", "go-down"},
      {"arrow.down.right.and.arrow.up.left", "view-restore"},
      {"arrow.up", "go-up"},
      {"backward.end.fill", "media-skip-backward"},
      {"backward.fill", "media-seek-backward"},
      {"battery.0", "battery-level-0"},
      {"battery.25", "battery-level-20"},
      {"battery.50", "battery-level-50"},
      {"battery.75", "battery-level-80"},
      {"battery.100", "battery-level-100"},
      {"battery.100.bolt", "battery-level-100-charged"},
      {"calendar", "x-office-calendar"},
      {"camera", "camera-photo"},
      {"checkmark", "object-select"},
      {"clock", "preferences-system-time"},
      {"cpu", "computer"},
      {"display", "video-display"},
      {"display.2", "video-display"},
      {"doc.on.doc", "edit-copy"},
      {"folder", "folder"},
      {"forward.end.fill", "media-skip-forward"},
      {"forward.fill", "media-seek-forward"},
      {"gearshape", "emblem-system"},
      {"gearshape.fill", "emblem-system"},
      {"keyboard", "input-keyboard"},
      {"lock.fill", "system-lock-screen"},
      {"memorychip", "media-flash"},
      {"minus", "list-remove"},
      {"music.note", "audio-x-generic"},
      {"network", "network-wired"},
      {"pause.fill", "media-playback-pause"},
      {"person.fill", "avatar-default"},
      {"play.fill", "media-playback-start"},
      {"plus", "list-add"},
      {"questionmark.circle", "dialog-question"},
      {"rectangle.stack", "view-paged"},
      {"sparkles", "starred"},
      {"speaker.fill", "audio-speakers"},
      {"speaker.slash", "audio-volume-muted"},
      {"speaker.wave.1", "audio-volume-low"},
      {"speaker.wave.2", "audio-volume-medium"},
      {"speaker.wave.3", "audio-volume-high"},
      {"square.grid.2x2", "view-app-grid"},
      {"stop.fill", "media-playback-stop"},
      {"tag", "bookmark-new"},
      {"timer", "alarm"},
      {"trash", "user-trash"},
      {"wifi", "network-wireless-signal-excellent"},
      {"xmark", "window-close"},
  };
  auto it = table.find(symbol);
  return it == table.end() ? nullptr : it->second;
}

struct IconHandle {
  RsvgHandle* handle = nullptr;
  ~IconHandle() {
    if (handle) g_object_unref(handle);
  }
};

// The parsed icon of a symbol, kept for the process; null without one.
// Handles are used under iconMutex() only.
std::mutex& iconMutex() {
  static std::mutex m;
  return m;
}

RsvgHandle* iconOf(const std::string& symbol) {
  static std::map<std::string, std::shared_ptr<IconHandle>> icons;
  if (auto it = icons.find(symbol); it != icons.end()) return it->second->handle;
  auto icon = std::make_shared<IconHandle>();
  if (const char* name = iconNameOf(symbol)) {
    std::error_code ec;
    for (const auto& context : std::filesystem::directory_iterator(kIconTheme, ec)) {
      const auto file = context.path() / (std::string(name) + "-symbolic.svg");
      if (!std::filesystem::is_regular_file(file, ec)) continue;
      GError* error = nullptr;
      icon->handle = rsvg_handle_new_from_file(file.c_str(), &error);
      if (error) g_error_free(error);
      if (icon->handle) break;
    }
  }
  icons[symbol] = icon;
  return icon->handle;
}

// An icon drawn at one scale and fraction of a pixel: its pixels, the whole
// pixels its unit square touches, from the user origin's whole pixel.
struct IconPicture {
  std::unique_ptr<cairo_surface_t, SurfaceUnref> pixels;
  int dx = 0, dy = 0;
};

// Whether everything `cr` clips to lies on whole device pixels (or nothing
// is clipped), so a picture masked through once is cut as one drawn under
// the clip and masked through it again.
bool clipOnWholePixels(cairo_t* cr) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
  cairo_restore(cr);
  bool whole = list->status == CAIRO_STATUS_SUCCESS;
  for (int i = 0; whole && i < list->num_rectangles; ++i) {
    const cairo_rectangle_t& r = list->rectangles[i];
    whole = r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
            r.height == std::floor(r.height);
  }
  cairo_rectangle_list_destroy(list);
  return whole;
}

// The icon `handle` drawn in the unit square as `cr`'s matrix puts it: kept
// by symbol, the linear part of the matrix and the fraction of a pixel the
// user origin sits at, as whole-pixel shifts leave the pixels alone. Null
// where the icon does not draw. Used under iconMutex().
const IconPicture* iconPicture(cairo_t* cr, const std::string& symbol, RsvgHandle* handle) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double ix = std::floor(m.x0), iy = std::floor(m.y0);
  std::string key = symbol;
  const double terms[] = {m.xx, m.yx, m.xy, m.yy, m.x0 - ix, m.y0 - iy};
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(terms), sizeof terms);
  static RecentCache<std::string, IconPicture> pictures(64);
  if (const IconPicture* known = pictures.find(key)) return known;
  double xs[4] = {0, 1, 0, 1}, ys[4] = {0, 0, 1, 1};
  double lx = HUGE_VAL, ly = HUGE_VAL, hx = -HUGE_VAL, hy = -HUGE_VAL;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(cr, &xs[i], &ys[i]);
    lx = std::min(lx, xs[i]), ly = std::min(ly, ys[i]), hx = std::max(hx, xs[i]), hy = std::max(hy, ys[i]);
  }
  const double left = std::floor(lx), top = std::floor(ly);
  const double w = std::ceil(hx) - left, h = std::ceil(hy) - top;
  if (!(w >= 1 && h >= 1 && w * h <= 1024 * 1024)) return nullptr;
  IconPicture made;
  made.pixels.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h)));
  if (cairo_surface_status(made.pixels.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  made.dx = int(left - ix), made.dy = int(top - iy);
  // Drawn as into a group over those pixels: the same matrix on a surface
  // whose device origin is moved, so every point lands as it would there.
  cairo_surface_set_device_offset(made.pixels.get(), -left, -top);
  cairo_t* pc = cairo_create(made.pixels.get());
  cairo_set_matrix(pc, &m);
  cairo_set_tolerance(pc, cairo_get_tolerance(cr));
  cairo_set_antialias(pc, cairo_get_antialias(cr));
  const RsvgRectangle unit{0, 0, 1, 1};
  GError* error = nullptr;
  const bool drawn = rsvg_handle_render_document(handle, pc, &unit, &error);
  if (error) g_error_free(error);
  cairo_destroy(pc);
  if (!drawn) return nullptr;
  cairo_surface_flush(made.pixels.get());
  cairo_surface_set_device_offset(made.pixels.get(), 0, 0);
  return &pictures.put(key, std::move(made));
}

// Draws the symbol's icon in the unit square with the current source; false
// when it has none.
bool drawSymbolIcon(cairo_t* cr, const std::string& symbol) {
  std::lock_guard lock(iconMutex());
  RsvgHandle* handle = iconOf(symbol);
  if (!handle) return false;
  // The icon's own colour is left out: its coverage masks the tint. Where
  // the plain operator draws under a clip on whole pixels, the kept picture
  // of the icon is that coverage.
  if (cairo_get_operator(cr) == CAIRO_OPERATOR_OVER && clipOnWholePixels(cr)) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (const IconPicture* picture = iconPicture(cr, symbol, handle)) {
      cairo_save(cr);
      cairo_identity_matrix(cr);
      cairo_mask_surface(cr, picture->pixels.get(), std::floor(m.x0) + picture->dx, std::floor(m.y0) + picture->dy);
      cairo_restore(cr);
      return true;
    }
  }
  cairo_pattern_t* colour = cairo_get_source(cr);
  cairo_pattern_reference(colour);
  // The icon draws within its unit square, so the group need not reach
  // past the whole pixels that square touches.
  cairo_save(cr);
  clipToPixelsOf(cr, {0, 0, 1, 1});
  cairo_push_group(cr);
  const RsvgRectangle unit{0, 0, 1, 1};
  GError* error = nullptr;
  const bool drawn = rsvg_handle_render_document(handle, cr, &unit, &error);
  if (error) g_error_free(error);
  cairo_pattern_t* shape = cairo_pop_group(cr);
  if (drawn) {
    cairo_set_source(cr, colour);
    cairo_mask(cr, shape);
  }
  cairo_pattern_destroy(shape);
  cairo_pattern_destroy(colour);
  cairo_restore(cr);
  return drawn;
}

}  // namespace

void drawImage(cairo_t* cr, const Image& image, const Rect& rect, const std::optional<Rgba>& tint, double alpha) {
  if (rect.isEmpty()) return;
  upright(cr, topLeftOf(cr, rect), [&] {
    if (image.isSymbol()) {
      Rgba c = tint.value_or(Rgba{0, 0, 0, 1});
      cairo_scale(cr, rect.width, rect.height);
      setSource(cr, c, alpha);
      // A path or current point left by earlier drawing (text leaves one)
      // would join the pictogram's first arc; none is left for what follows.
      cairo_new_path(cr);
      if (!drawSymbolIcon(cr, image.symbolName())) drawPictogram(cr, image.symbolName());
      cairo_new_path(cr);
      return;
    }
    cairo_surface_t* s = bitmapSurface(image, image.isTemplate() ? tint : std::nullopt);
    cairo_scale(cr, rect.width / image.pixelWidth(), rect.height / image.pixelHeight());
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // The edge pixels are sampled against themselves, not against nothing,
    // so a scaled picture keeps solid edges within its rectangle.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, image.pixelWidth(), image.pixelHeight());
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_surface_destroy(s);
  });
}

void roundedRect(cairo_t* cr, const Rect& r, double radius, unsigned corners) {
  Path p;
  p.addRoundedRect(r, radius, corners);
  appendPath(cr, p);
}

// ---- coverage masks ----
//
// Filling or stroking a curved outline costs more than most of what a
// picture holds, and windows draw the same outlines at the same places time
// after time. The coverage a path gets is kept as an alpha mask and painted
// through the next time. Whole-pixel shifts leave coverage alone, so a mask
// is found by the path, the pen, the linear part of the matrix and the
// fraction of a pixel the user origin sits at.

struct CoverageMask {
  std::unique_ptr<cairo_surface_t, SurfaceUnref> surface;
  int dx = 0, dy = 0;  // its top-left corner from the user origin's whole pixel
  std::string key;
};

void appendBytes(std::string& key, const void* bytes, size_t n) { key.append(static_cast<const char*>(bytes), n); }

using MaskRef = std::shared_ptr<const CoverageMask>;

// Masks are kept for outlines up to this many pixels (larger ones are drawn
// the plain way each time), so the kept ones stay within a few megabytes.
constexpr double kMaskPixels = 512 * 256;

// The coverage `path` gets filled or stroked with the current pen; none
// where the current operator is not the plain one or the outline is too
// large to keep.
MaskRef coverage(cairo_t* cr, const Path& path, bool stroke) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double ix = std::floor(m.x0), iy = std::floor(m.y0);
  if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || !(std::abs(ix) < 1e9 && std::abs(iy) < 1e9)) return nullptr;
  std::string key;
  key.reserve(256);
  const double pen[] = {stroke ? 1.0 : 0.0,
                        stroke ? cairo_get_line_width(cr) : 0.0,
                        stroke ? double(cairo_get_line_cap(cr)) : 0.0,
                        stroke ? double(cairo_get_line_join(cr)) : 0.0,
                        stroke ? cairo_get_miter_limit(cr) : 0.0,
                        cairo_get_tolerance(cr),
                        double(cairo_get_antialias(cr)),
                        double(cairo_get_fill_rule(cr)),
                        m.xx, m.yx, m.xy, m.yy, m.x0 - ix, m.y0 - iy};
  appendBytes(key, pen, sizeof pen);
  key.push_back('p');
  for (const auto& e : path.elements()) {
    const int n = e.op == Path::Op::close ? 0 : e.op == Path::Op::arcTo ? 5 : e.op == Path::Op::curve ? 6 : 2;
    key.push_back(static_cast<char>(e.op));
    appendBytes(key, e.v, sizeof(double) * n);
  }
  static std::mutex masksMutex;
  static RecentCache<std::string, MaskRef> masks(64);
  {
    std::lock_guard lock(masksMutex);
    if (MaskRef* known = masks.find(key)) return *known;
  }
  cairo_new_path(cr);
  appendPath(cr, path);
  double x0, y0, x1, y1;
  stroke ? cairo_stroke_extents(cr, &x0, &y0, &x1, &y1) : cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
  cairo_new_path(cr);
  double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  double lx = HUGE_VAL, ly = HUGE_VAL, hx = -HUGE_VAL, hy = -HUGE_VAL;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(cr, &xs[i], &ys[i]);
    lx = std::min(lx, xs[i]), ly = std::min(ly, ys[i]), hx = std::max(hx, xs[i]), hy = std::max(hy, ys[i]);
  }
  const double left = std::floor(lx) - 1, top = std::floor(ly) - 1;
  const double w = std::ceil(hx) + 1 - left, h = std::ceil(hy) + 1 - top;
  if (!(w >= 1 && h >= 1 && w * h <= kMaskPixels)) return nullptr;
  auto made = std::make_shared<CoverageMask>();
  made->surface.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, int(w), int(h)));
  if (cairo_surface_status(made->surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  made->dx = int(left - ix), made->dy = int(top - iy);
  made->key = key;
  cairo_t* mc = cairo_create(made->surface.get());
  cairo_matrix_t shifted = m;
  shifted.x0 = m.x0 - left, shifted.y0 = m.y0 - top;
  cairo_set_matrix(mc, &shifted);
  cairo_set_line_width(mc, cairo_get_line_width(cr));
  cairo_set_line_cap(mc, cairo_get_line_cap(cr));
  cairo_set_line_join(mc, cairo_get_line_join(cr));
  cairo_set_miter_limit(mc, cairo_get_miter_limit(cr));
  cairo_set_tolerance(mc, cairo_get_tolerance(cr));
  cairo_set_antialias(mc, cairo_get_antialias(cr));
  cairo_set_fill_rule(mc, cairo_get_fill_rule(cr));
  appendPath(mc, path);
  cairo_set_source_rgba(mc, 0, 0, 0, 1);
  stroke ? cairo_stroke(mc) : cairo_fill(mc);
  cairo_destroy(mc);
  cairo_surface_flush(made->surface.get());
  std::lock_guard lock(masksMutex);
  masks.put(key, made);
  return made;
}

// A mask where it lands on the device.
struct PlacedMask {
  MaskRef mask;
  int x = 0, y = 0;
};

PlacedMask place(cairo_t* cr, MaskRef mask) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const int x = int(std::floor(m.x0)) + mask->dx, y = int(std::floor(m.y0)) + mask->dy;
  return {std::move(mask), x, y};
}

// The rounded cuts being drawn on this thread, innermost last.
thread_local std::vector<PlacedMask> openCuts;

// An open cut's mask later multiplies everything drawn inside it, so a mask
// painted there would count an edge the two share twice (a pod flush with
// its island's rounded end would come out fainter there). Divided by the
// cut's coverage, the two together give the smaller coverage, as the
// overlap of the shapes does.
PlacedMask withinOpenCut(PlacedMask placed) {
  if (openCuts.empty()) return placed;
  const PlacedMask& cut = openCuts.back();
  const int ox = placed.x - cut.x, oy = placed.y - cut.y;
  std::string key = placed.mask->key + '|' + cut.mask->key;
  appendBytes(key, &ox, sizeof ox);
  appendBytes(key, &oy, sizeof oy);
  static std::mutex mutex;
  static RecentCache<std::string, MaskRef> divided(64);
  {
    std::lock_guard lock(mutex);
    if (MaskRef* known = divided.find(key)) return {*known, placed.x, placed.y};
  }
  cairo_surface_t* in = placed.mask->surface.get();
  cairo_surface_t* by = cut.mask->surface.get();
  const int w = cairo_image_surface_get_width(in), h = cairo_image_surface_get_height(in);
  const int bw = cairo_image_surface_get_width(by), bh = cairo_image_surface_get_height(by);
  auto made = std::make_shared<CoverageMask>();
  made->surface.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
  if (cairo_surface_status(made->surface.get()) != CAIRO_STATUS_SUCCESS) return placed;
  made->dx = placed.mask->dx, made->dy = placed.mask->dy, made->key = key;
  cairo_surface_flush(made->surface.get());
  const unsigned char* src = cairo_image_surface_get_data(in);
  const unsigned char* cov = cairo_image_surface_get_data(by);
  unsigned char* out = cairo_image_surface_get_data(made->surface.get());
  const int ss = cairo_image_surface_get_stride(in), cs = cairo_image_surface_get_stride(by),
            os = cairo_image_surface_get_stride(made->surface.get());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int cx = x + ox, cy = y + oy;
      const unsigned v = src[y * ss + x];
      const unsigned c = cx >= 0 && cy >= 0 && cx < bw && cy < bh ? cov[cy * cs + cx] : 0;
      out[y * os + x] = static_cast<unsigned char>(c == 0 ? v : std::min(255u, (v * 255 + c / 2) / c));
    }
  cairo_surface_mark_dirty(made->surface.get());
  std::lock_guard lock(mutex);
  divided.put(key, made);
  return {made, placed.x, placed.y};
}

// Paints the current source through a placed mask.
void paintThrough(cairo_t* cr, const PlacedMask& placed) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_mask_surface(cr, placed.mask->surface.get(), placed.x, placed.y);
  cairo_restore(cr);
}

// Draws `path` filled or stroked with the current pen, in `color`.
void paintPath(cairo_t* cr, const Path& path, bool stroke, const Rgba& color) {
  if (MaskRef mask = coverage(cr, path, stroke)) {
    setSource(cr, color, 1);
    paintThrough(cr, withinOpenCut(place(cr, std::move(mask))));
    return;
  }
  cairo_new_path(cr);
  appendPath(cr, path);
  setSource(cr, color, 1);
  stroke ? cairo_stroke(cr) : cairo_fill(cr);
}

// Whether a layer's outline has rounded corners.
bool rounded(const LayerState& st, const Rect& b) {
  return st.cornerRadius > 0 && st.maskedCorners != 0 && b.width > 0 && b.height > 0;
}

// Starts drawing what a layer's rounded bounds will cut: a group over the
// whole device pixels its bounds touch. Answers the mask to end it with, or
// none when the bounds were clipped the plain way instead.
MaskRef beginRoundedCut(cairo_t* cr, const LayerState& st, const Rect& b) {
  Path outline;
  outline.addRoundedRect(b, st.cornerRadius, st.maskedCorners);
  MaskRef mask = rounded(st, b) ? coverage(cr, outline, false) : nullptr;
  if (!mask) {
    cairo_new_path(cr);
    appendPath(cr, outline);
    cairo_clip(cr);
    return nullptr;
  }
  clipToPixelsOf(cr, b);
  cairo_push_group(cr);
  openCuts.push_back(place(cr, mask));
  return mask;
}

void endRoundedCut(cairo_t* cr, const MaskRef& mask) {
  if (!mask) return;
  PlacedMask placed = std::move(openCuts.back());
  openCuts.pop_back();
  placed = withinOpenCut(std::move(placed));
  cairo_pattern_t* group = cairo_pop_group(cr);
  cairo_surface_t* pixels = nullptr;
  cairo_pattern_get_surface(group, &pixels);
  // The group's pixels sit in device space already: painted with an upright
  // matrix they are copied, not resampled.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, pixels, 0, 0);
  cairo_mask_surface(cr, placed.mask->surface.get(), placed.x, placed.y);
  cairo_restore(cr);
  cairo_pattern_destroy(group);
}

// ---- layers ----

void drawLayer(cairo_t* cr, const Layer& layer);

void drawSublayers(cairo_t* cr, const LayerState& st) {
  std::vector<const Layer*> subs;
  for (const auto& l : st.sublayers) subs.push_back(l.get());
  std::stable_sort(subs.begin(), subs.end(),
                   [](const Layer* a, const Layer* b) { return a->committed().zPosition < b->committed().zPosition; });
  for (const Layer* l : subs) drawLayer(cr, *l);
}

// Draws a layer's own looks and its sublayers in its coordinates; `content`
// draws what a view adds between background and sublayers.
template <class F>
void drawLayerBody(cairo_t* cr, const LayerState& st, LayerKind kind, F content, const std::function<void()>& after) {
  Rect b{0, 0, st.frame.width, st.frame.height};
  bool group = st.opacity < 1 || st.mask;
  // Nothing of a layer that cuts to its bounds shows past them, so its
  // scratch surface need not reach past them either.
  const bool bounded = group && st.masksToBounds && b.width > 0 && b.height > 0;
  if (bounded) {
    cairo_save(cr);
    clipToPixelsOf(cr, b);
  }
  if (group) cairo_push_group(cr);
  if (st.geometryFlipped) {
    cairo_translate(cr, 0, b.height);
    cairo_scale(cr, 1, -1);
  }
  if (st.backgroundColor && rounded(st, b)) {
    Path outline;
    outline.addRoundedRect(b, st.cornerRadius, st.maskedCorners);
    paintPath(cr, outline, false, st.backgroundColor->components());
  } else if (st.backgroundColor) {
    roundedRect(cr, b, st.cornerRadius, st.maskedCorners);
    setSource(cr, st.backgroundColor->components(), 1);
    cairo_fill(cr);
  }
  cairo_save(cr);
  MaskRef cut = st.masksToBounds ? beginRoundedCut(cr, st, b) : nullptr;
  if (st.contents) {
    std::optional<Rgba> tint;
    if (st.contentsTint) tint = st.contentsTint->components();
    drawImage(cr, *st.contents, b, tint, 1);
  }
  switch (kind) {
    case LayerKind::shape:
      if (!st.path.empty()) {
        cairo_new_path(cr);
        appendPath(cr, st.path);
        if (st.fillColor && st.fillColor->components().a > 0) {
          setSource(cr, st.fillColor->components(), 1);
          cairo_fill_preserve(cr);
        }
        if (st.strokeColor && st.lineWidth > 0) {
          setSource(cr, st.strokeColor->components(), 1);
          cairo_set_line_width(cr, st.lineWidth);
          cairo_set_line_cap(cr, st.lineCap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                                 : st.lineCap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                                 : CAIRO_LINE_CAP_BUTT);
          cairo_set_line_join(cr, st.lineJoin == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                                  : st.lineJoin == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                   : CAIRO_LINE_JOIN_MITER);
          cairo_stroke_preserve(cr);
        }
        cairo_new_path(cr);
      }
      break;
    case LayerKind::text:
      if (!st.string.empty() && st.foregroundColor)
        drawText(cr, st.string, st.font, st.foregroundColor->components(), 1, topLeftOf(cr, b), b.width,
                 st.alignment, st.truncation);
      break;
    case LayerKind::gradient:
      if (!st.colors.empty()) {
        cairo_pattern_t* pat = cairo_pattern_create_linear(st.startPoint.x * b.width, st.startPoint.y * b.height,
                                                           st.endPoint.x * b.width, st.endPoint.y * b.height);
        for (size_t i = 0; i < st.colors.size(); ++i) {
          double at = i < st.locations.size() ? st.locations[i]
                      : st.colors.size() > 1  ? static_cast<double>(i) / (st.colors.size() - 1)
                                              : 0;
          Rgba c = st.colors[i].components();
          cairo_pattern_add_color_stop_rgba(pat, at, c.r, c.g, c.b, c.a);
        }
        cairo_rectangle(cr, 0, 0, b.width, b.height);
        cairo_set_source(cr, pat);
        cairo_fill(cr);
        cairo_pattern_destroy(pat);
      }
      break;
    case LayerKind::plain: break;
  }
  content();
  drawSublayers(cr, st);
  if (after) after();
  endRoundedCut(cr, cut);
  cairo_restore(cr);
  if (st.borderWidth > 0 && st.borderColor) {
    double h = st.borderWidth / 2;
    Path outline;
    outline.addRoundedRect(b.insetBy(h, h), std::max(0.0, st.cornerRadius - h), st.maskedCorners);
    cairo_set_line_width(cr, st.borderWidth);
    paintPath(cr, outline, true, st.borderColor->components());
  }
  if (group) {
    cairo_pattern_t* body = cairo_pop_group(cr);
    if (st.mask) {
      cairo_push_group(cr);
      drawLayer(cr, *st.mask);
      cairo_pattern_t* mask = cairo_pop_group(cr);
      cairo_push_group(cr);
      cairo_set_source(cr, body);
      cairo_mask(cr, mask);
      cairo_pattern_destroy(mask);
      cairo_pattern_destroy(body);
      body = cairo_pop_group(cr);
    }
    cairo_set_source(cr, body);
    cairo_paint_with_alpha(cr, st.opacity);
    cairo_pattern_destroy(body);
  }
  if (bounded) cairo_restore(cr);
}

void drawLayer(cairo_t* cr, const Layer& layer) {
  const LayerState& st = layer.committed();
  if (st.hidden || st.opacity <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, st.frame.x, st.frame.y);
  drawLayerBody(cr, st, layer.kind(), [] {}, {});
  cairo_restore(cr);
}

void drawLayerTree(cairo_t* cr, const Layer& layer) {
  std::lock_guard lock(drawingLock());
  const Rect f = layer.committed().frame;
  cairo_save(cr);
  cairo_translate(cr, -f.x, -f.y);
  drawLayer(cr, layer);
  cairo_restore(cr);
}

// ---- views ----

// A view that shows nothing (alpha 0) is still told it is about to draw, as
// are the views under it, in the order drawing would reach them: some keep
// their state current there.
void announceDraw(View& view) {
  if (view.isHidden()) return;
  performAsCurrentDrawingAppearance(view.effectiveAppearance(), [&] {
    view.viewWillDraw();
    auto subs = view.subviews();
    for (auto& s : subs) announceDraw(*s);
  });
}

void drawView(cairo_t* cr, View& view) {
  if (view.isHidden()) return;
  // Painted at alpha 0 its pixels would all be dropped: a scratch surface
  // as large as the clip, filled and thrown away.
  if (view.alphaValue() <= 0) return announceDraw(view);
  const LayerState& st = view.layer()->committed();
  Rect f = view.frame();
  cairo_save(cr);
  cairo_translate(cr, f.x, f.y);
  LayerState looks = st;
  looks.frame = f;
  looks.opacity = view.alphaValue();
  looks.hidden = false;
  looks.geometryFlipped = false;
  performAsCurrentDrawingAppearance(view.effectiveAppearance(), [&] {
    drawLayerBody(
        cr, looks, LayerKind::plain,
        [&] {
          view.viewWillDraw();
          CairoContext context(cr);
          cairo_save(cr);
          view.draw(context, view.bounds());
          cairo_restore(cr);
        },
        [&] {
          auto subs = view.subviews();
          for (auto& s : subs) drawView(cr, *s);
        });
  });
  cairo_restore(cr);
}

}  // namespace detail

namespace {

// A drawing target whose pixels are the image's own: Cairo draws straight
// into the words the caller gets, with nothing copied afterwards.
class Canvas {
 public:
  static Result<Canvas> make(Size size, double scale) {
    if (!(scale > 0 && scale <= 8)) return fail("scale must be above 0 and at most 8");
    double w = std::ceil(size.width * scale), h = std::ceil(size.height * scale);
    if (!(w >= 1 && h >= 1)) return fail("the window has no area to draw");
    if (w > 16384 || h > 16384) return fail("the window is too large to draw");
    Canvas c;
    c.image_.width = static_cast<int>(w);
    c.image_.height = static_cast<int>(h);
    c.image_.argb.assign(static_cast<size_t>(c.image_.width) * c.image_.height, 0);
    c.surface_ = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(c.image_.argb.data()),
                                                     CAIRO_FORMAT_ARGB32, c.image_.width, c.image_.height,
                                                     c.image_.width * 4);
    if (cairo_surface_status(c.surface_) != CAIRO_STATUS_SUCCESS) return fail("could not make a drawing surface");
    c.cr_ = cairo_create(c.surface_);
    // Cairo draws onto a surface it knows to be clear by other means than
    // onto one it is merely told holds pixels; clearing it through Cairo
    // keeps every pixel as a surface of its own would have it.
    cairo_set_operator(c.cr_, CAIRO_OPERATOR_CLEAR);
    cairo_paint(c.cr_);
    cairo_set_operator(c.cr_, CAIRO_OPERATOR_OVER);
    // Points with y up: the bottom-left corner is the origin.
    cairo_scale(c.cr_, scale, -scale);
    cairo_translate(c.cr_, 0, -size.height);
    return c;
  }
  Canvas(Canvas&& o) noexcept : image_(std::move(o.image_)), surface_(o.surface_), cr_(o.cr_) {
    o.surface_ = nullptr, o.cr_ = nullptr;
  }
  Canvas& operator=(Canvas&&) = delete;
  ~Canvas() { release(); }

  cairo_t* cr() const { return cr_; }
  // Ends drawing and hands the pixels over.
  RenderedImage finish() {
    release();
    return std::move(image_);
  }

 private:
  Canvas() = default;
  void release() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) {
      cairo_surface_flush(surface_);
      cairo_surface_finish(surface_);
      cairo_surface_destroy(surface_);
    }
    cr_ = nullptr, surface_ = nullptr;
  }
  RenderedImage image_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

}  // namespace

RenderedImage::Pixel RenderedImage::pixel(int x, int y) const {
  uint32_t v = argb.at(static_cast<size_t>(y) * width + x);
  int a = static_cast<int>(v >> 24);
  auto un = [&](uint32_t c) { return a == 0 ? 0 : static_cast<int>(std::lround(c * 255.0 / a)); };
  return {un((v >> 16) & 0xFF), un((v >> 8) & 0xFF), un(v & 0xFF), a};
}

Result<RenderedImage> renderWindow(Window& window, double scale) {
  // The views are the main thread's: drawn anywhere else they would be read
  // while that thread changes them.
  if (!Application::shared().isMainThread()) return fail("a window is drawn on the main thread only");
  window.layoutIfNeeded();
  Transaction::flush();
  Size size = window.frame().size();
  std::lock_guard lock(detail::drawingLock());
  auto canvas = Canvas::make(size, scale);
  if (!canvas) return std::unexpected(canvas.error());
  cairo_t* cr = canvas->cr();
  performAsCurrentDrawingAppearance(window.effectiveAppearance(), [&] {
    Color bg = window.backgroundColor().value_or(Color::windowBackgroundColor());
    Rgba c = bg.components();
    if (c.a > 0) {
      cairo_rectangle(cr, 0, 0, size.width, size.height);
      detail::setSource(cr, c, 1);
      cairo_fill(cr);
    }
    if (window.contentView()) detail::drawView(cr, *window.contentView());
  });
  return canvas->finish();
}

Result<RenderedImage> renderLayerTree(const LayerRef& root, Size size, double scale) {
  if (!root) return fail("no layer to draw");
  Transaction::flush();
  // From the canvas's making to its end: see drawingLock().
  std::lock_guard lock(detail::drawingLock());
  auto canvas = Canvas::make(size, scale);
  if (!canvas) return std::unexpected(canvas.error());
  detail::drawLayer(canvas->cr(), *root);
  return canvas->finish();
}

Result<RenderedImage> renderHostedWindow(uint32_t windowNumber, double scale) {
  std::lock_guard lock(detail::hostRegistryMutex());
  auto& reg = detail::hostRegistry();
  auto it = reg.find(windowNumber);
  if (it == reg.end()) return fail(fmt::format("window {} is not drawn by this program", windowNumber));
  auto w = platform::SimDesktop::shared().window(windowNumber);
  if (!w) return fail(fmt::format("window {} does not exist", windowNumber));
  return renderLayerTree(it->second, {w->spec.frame.width, w->spec.frame.height}, scale);
}

Result<RenderedImage> renderWindowNumber(uint32_t windowNumber, double scale) {
  if (auto w = Application::shared().windowWithNumber(windowNumber)) return renderWindow(*w, scale);
  // Overlay windows: this process's window-server windows draw through their surfaces.
  if (drawsRemoteWindow(windowNumber)) return renderRemoteWindow(windowNumber, scale);
  return renderHostedWindow(windowNumber, scale);
}

Result<std::string> encodePng(const RenderedImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.argb.size() != static_cast<size_t>(image.width) * image.height)
    return fail("no image to encode");
  std::vector<uint8_t> rgba(image.argb.size() * 4);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      auto p = image.pixel(x, y);
      uint8_t* o = &rgba[(static_cast<size_t>(y) * image.width + x) * 4];
      o[0] = static_cast<uint8_t>(p.r), o[1] = static_cast<uint8_t>(p.g), o[2] = static_cast<uint8_t>(p.b),
      o[3] = static_cast<uint8_t>(p.a);
    }
  auto bytes = platform::encodePng(image.width, image.height, platform::PngPixels::rgba, rgba);
  if (!bytes) return fail("PNG encoding failed: " + bytes.error());
  return bytes;
}

Result<RenderedImage> decodePng(const std::string& bytes) {
  auto decoded = platform::decodeImage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  if (!decoded) return fail("not a PNG or JPEG image that can be decoded");
  RenderedImage out{decoded->width, decoded->height, {}};
  out.argb.resize(static_cast<size_t>(out.width) * out.height);
  for (size_t i = 0; i < out.argb.size(); ++i) {
    const uint8_t* p = &decoded->rgba[i * 4];
    auto pre = [&](uint8_t c) { return static_cast<uint32_t>(std::lround(c * p[3] / 255.0)); };
    out.argb[i] = (static_cast<uint32_t>(p[3]) << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
  }
  return out;
}

Status writePng(const RenderedImage& image, const std::string& path) {
  auto bytes = encodePng(image);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto s = atomic_file::write_bytes(path, *bytes); !s) return fail(fmt::format("cannot write {}: {}", path, s.error()));
  return {};
}

}  // namespace velmora::ui
