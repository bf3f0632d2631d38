#include "usage/provider_icon.hpp"

#include <librsvg/rsvg.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "process/process_arguments.hpp"

namespace velmora::bar::ProviderIcon {

namespace {

constexpr std::size_t kArtworkLimit = std::size_t(1) << 20;

bool plainName(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

std::optional<std::string> artworkBytes(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kArtworkLimit) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.good() && !in.eof()) return std::nullopt;
  return bytes;
}

}  // namespace

std::string name(std::string_view provider) {
  if (provider == "codex") return "Codex";
  if (provider == "cursor") return "Cursor";
  if (provider == "zai") return "Z.ai";
  if (provider == "gemini") return "Gemini";
  if (provider == "antigravity") return "Antigravity";
  return std::string(provider);
}

Sources processSources() {
  Sources s;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // <bundle>.app/Contents/MacOS/<program>
  if (!ec && exe.parent_path().filename() == "MacOS" && exe.parent_path().parent_path().filename() == "Contents")
    s.resources = exe.parent_path().parent_path() / "Resources";
  s.selftest = ProcessArguments::contains("--selftest");
  s.workingDir = std::filesystem::current_path(ec);
  return s;
}

std::optional<std::filesystem::path> artworkFile(std::string_view provider, const Sources& sources) {
  if (!plainName(provider)) return std::nullopt;
  const std::string file = std::string(provider) + ".svg";
  std::error_code ec;
  if (sources.resources) {
    auto p = *sources.resources / "ProviderIcons" / file;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  if (sources.selftest) {
    auto p = sources.workingDir / "bar/Assets" / file;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

std::shared_ptr<ui::Image> loadSVG(const std::filesystem::path& file, int pixels) {
  auto bytes = artworkBytes(file);
  if (!bytes || bytes->empty() || pixels <= 0) return nullptr;
  GError* error = nullptr;
  // From the bytes, without a base file: the artwork can reach no other file.
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes->data()), gsize(bytes->size()), &error);
  if (!handle) {
    if (error) g_error_free(error);
    return nullptr;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, double(pixels), double(pixels)};
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
  if (error) g_error_free(error);
  cairo_destroy(cr);
  g_object_unref(handle);
  std::shared_ptr<ui::Image> image;
  if (drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<uint8_t> rgba(std::size_t(pixels) * pixels * 4);
    for (int y = 0; y < pixels; ++y)
      for (int x = 0; x < pixels; ++x) {
        // Premultiplied native-endian ARGB to straight RGBA.
        const uint32_t px = *reinterpret_cast<const uint32_t*>(data + std::size_t(y) * stride + std::size_t(x) * 4);
        const uint32_t a = px >> 24;
        auto straight = [a](uint32_t c) { return uint8_t(a ? (c * 255 + a / 2) / a : 0); };
        uint8_t* out = &rgba[(std::size_t(y) * pixels + x) * 4];
        out[0] = straight((px >> 16) & 0xFF), out[1] = straight((px >> 8) & 0xFF), out[2] = straight(px & 0xFF);
        out[3] = uint8_t(a);
      }
    image = ui::Image::bitmap(pixels, pixels, std::move(rgba));
  }
  cairo_surface_destroy(surface);
  return image;
}

std::shared_ptr<ui::Image> load(std::string_view provider, const Sources& sources) {
  std::shared_ptr<ui::Image> img;
  if (auto file = artworkFile(provider, sources)) img = loadSVG(*file);
  if (!img && !provider.empty()) {
    const std::string symbol = std::string(1, char(std::tolower(static_cast<unsigned char>(provider[0])))) + ".circle";
    img = ui::Image::symbol(symbol);
  }
  if (img) img->setTemplate(true);
  return img;
}

std::shared_ptr<ui::Image> image(std::string_view provider) {
  static std::map<std::string, std::shared_ptr<ui::Image>, std::less<>> cache;
  if (auto it = cache.find(provider); it != cache.end()) return it->second;
  static const Sources sources = processSources();
  auto img = load(provider, sources);
  if (img) cache.emplace(std::string(provider), img);
  return img;
}

}  // namespace velmora::bar::ProviderIcon
