#include "selftest.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "png_image.hpp"
#include "preview_error.hpp"
#include "thumbnail.hpp"
#include "media.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/os_error.hpp"
#include "velmora/uuid.hpp"

namespace fs = std::filesystem;

namespace velmora::preview {
namespace {

constexpr int kWidth = 64, kHeight = 36, kFrames = 3;
constexpr const char* kInvalidVideoText = "invalid video";

std::unexpected<std::string> failWith(PreviewError e) { return fail(std::string(text(e))); }

struct RemoveFolder {
  fs::path path;
  ~RemoveFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Left half red, right half green, in 32-bit BGRA.
std::vector<uint8_t> fixtureFrame() {
  std::vector<uint8_t> bgra(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &bgra[(static_cast<size_t>(y) * kWidth + x) * 4];
      p[0] = 30;
      p[1] = x < kWidth / 2 ? 25 : 220;
      p[2] = x < kWidth / 2 ? 230 : 25;
      p[3] = 255;
    }
  }
  return bgra;
}

Status writeFixture(const fs::path& path) {
  VideoWriterSettings settings;
  settings.container = "mov";
  settings.codec = "libx264";
  settings.width = kWidth;
  settings.height = kHeight;
  settings.timescale = kFrames;
  auto writer = VideoWriter::start(path, settings);
  if (!writer) return std::unexpected(writer.error());
  const std::vector<uint8_t> frame = fixtureFrame();
  for (int n = 0; n < kFrames; ++n) {
    if (auto appended = writer->appendBgra(frame.data(), kWidth * 4, n); !appended)
      return appended;
  }
  return writer->finish();
}

Status checkPreview(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return fail(os_error_text(ec));
  std::string bytes(size, '\0');
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail(last_os_error());
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (got != bytes.size()) return failWith(PreviewError::invalidFixture);

  auto image = decodePng(bytes);
  if (!image || image->width != kWidth || image->height != kHeight)
    return failWith(PreviewError::invalidFixture);
  auto channel = [&](int x, int y, int c) {
    return image->pixels[(static_cast<size_t>(y) * kWidth + x) * 3 + c] / 255.0;
  };
  const bool leftRed = channel(16, 18, 0) > 0.7 && channel(16, 18, 1) < 0.3;
  const bool rightGreen = channel(48, 18, 1) > 0.7 && channel(48, 18, 0) < 0.3;
  if (!leftRed || !rightGreen) return failWith(PreviewError::invalidFixture);
  return {};
}

}  // namespace

Result<std::string> selftest() {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return fail(os_error_text(ec));
  std::string id = uuid_v4();
  std::transform(id.begin(), id.end(), id.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const fs::path folder = temp / ("velmora-preview-" + id);
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec));
  RemoveFolder removeAfterwards{folder};

  const fs::path fixture = folder / "fixture.mov";
  const fs::path preview = folder / "preview.png";
  if (auto written = writeFixture(fixture); !written) return std::unexpected(written.error());
  if (auto made = thumbnail(fixture, preview); !made) return std::unexpected(made.error());
  if (auto checked = checkPreview(preview); !checked) return std::unexpected(checked.error());

  const fs::path invalid = folder / "invalid.mp4";
  const fs::path invalidPreview = folder / "invalid.png";
  if (auto written = atomic_file::write_bytes(invalid, kInvalidVideoText); !written)
    return std::unexpected(written.error());
  (void)thumbnail(invalid, invalidPreview);  // only what it leaves behind is judged
  if (fs::exists(fs::symlink_status(invalidPreview, ec)))
    return failWith(PreviewError::invalidFixture);
  return std::string(kSelftestPassText);
}

}  // namespace velmora::preview
