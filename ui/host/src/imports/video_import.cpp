#include "imports/video_import.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "library/library_scan.hpp"
#include "library/manifest.hpp"
#include "imports/package_archive.hpp"
#include "library/package_files.hpp"
#include "library/preview.hpp"
#include "platform/media_asset.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/json.hpp"
#include "velmora/os_error.hpp"
#include "velmora/outside.hpp"
#include "velmora/utf8.hpp"
#include "velmora/uuid.hpp"
#include "wallpaper_config/playback_settings.hpp"

namespace velmora_ui {

namespace fs = std::filesystem;
using velmora::fail;

namespace workshop {

FfmpegSearch FfmpegSearch::standard() {
  FfmpegSearch s;
  s.fixed = {"/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg"};
  if (const char* p = std::getenv("PATH")) s.path_var = p;
  return s;
}

namespace {
velmora::outside::Program ffmpeg_program(const FfmpegSearch& search) {
  return {"ffmpeg", search.fixed, search.path_var};
}
}  // namespace

std::optional<fs::path> find_ffmpeg(const FfmpegSearch& search) { return velmora::outside::locate(ffmpeg_program(search)); }

namespace {

// Whether ffmpeg's standard error shows progress: its status lines carry
// "frame=" (video) or "time=" (audio). Four bytes of the previous chunk are
// kept so a word cut between two reads mostly still counts, and none counts twice.
struct ProgressWatch {
  std::string tail;
  bool operator()(std::string_view chunk) {
    std::string text = tail;
    text.append(chunk);
    bool seen = text.find("frame=") != std::string::npos || text.find("time=") != std::string::npos;
    tail = text.substr(text.size() > 4 ? text.size() - 4 : 0);
    return seen;
  }
};

// ffmpeg's last line of standard error: lines end at a line feed, one
// carriage return before it dropped, and a final line feed opens no line.
std::optional<std::string> last_line(const std::string& err) {
  if (err.empty()) return std::nullopt;
  std::string_view text = err;
  bool ended = text.back() == '\n';
  if (ended) text.remove_suffix(1);
  size_t nl = text.rfind('\n');
  std::string_view line = nl == std::string_view::npos ? text : text.substr(nl + 1);
  if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

velmora::Status transcode_video_to_mp4(const fs::path& source, const fs::path& destination,
                                       const FfmpegSearch& search, std::chrono::nanoseconds stall) {
  if (!find_ffmpeg(search)) return fail(kFfmpegMissing);
  velmora::outside::Options o;
  o.program = ffmpeg_program(search);
  o.args = {"-y", "-i", source.native(), "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
            "-c:a", "aac", "-b:a", "192k", destination.native()};
  // Its last line says why it failed: the end of its output is kept.
  o.keep_last = true;
  o.stall = stall;
  o.progress = ProgressWatch{};
  auto out = velmora::outside::run(std::move(o));
  if (!out) return fail(fmt::format(kFfmpegStartFormat, out.error()));
  if (out->status.success() && !out->stalled) return {};
  files::remove_quietly(destination);
  if (out->stalled) {
    auto seconds = std::chrono::ceil<std::chrono::seconds>(stall).count();
    return fail(fmt::format(kTranscodeFailedFormat, fmt::format(kTranscodeStalledFormat, seconds)));
  }
  auto line = last_line(velmora::utf8::lossy(out->err));
  return fail(fmt::format(kTranscodeFailedFormat, line ? *line : std::string(kTranscodeFailedEmpty)));
}

}  // namespace workshop

std::string video_manifest_text(const std::string& id, const std::string& title, const std::string& entry,
                                const std::optional<std::string>& preview, const std::optional<std::string>& source) {
  velmora::json::Object m;
  m.set("spec", 0.2);
  m.set("id", id);
  m.set("title", title);
  m.set("type", "video");
  m.set("entry", entry);
  if (preview) m.set("preview", *preview);
  m.set("loop", true);
  m.set("volume", 0.0);
  m.set("gravity", "cover");
  if (source) m.set("source", *source);
  return velmora::json::write(m, {.pretty = true});
}

velmora::Status check_playable_video(const fs::path& video) {
  auto tracks = velmora::platform::loadPlayableVideoTrackCount(velmora::platform::MediaSource::file(video));
  if (!tracks || *tracks == 0) return fail(kNotAVideoText);
  return {};
}

std::optional<std::string> video_extension(const fs::path& video) {
  std::string ext = video.extension().native();
  if (ext.size() < 2 || video.stem().empty() || !velmora::utf8::valid(ext)) return std::nullopt;
  ext.erase(0, 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const char* known : kVideoExtensions)
    if (ext == known) return ext;
  return std::nullopt;
}

namespace {

std::string simple_uuid() {
  std::string u = velmora::uuid_v4();
  u.erase(std::remove(u.begin(), u.end(), '-'), u.end());
  return u;
}

velmora::Result<std::string> build_and_select(const fs::path& video, const fs::path& support_dir,
                                              const fs::path& staging, const fs::path& final_dir,
                                              const std::string& ext, const std::string& id,
                                              const std::string& title, const workshop::FfmpegSearch& search) {
  if (auto s = files::make_dir(staging); !s) return fail(s.error());
  bool convert = ext == "webm" || ext == "mkv";
  std::string entry = convert ? "video.mp4" : "video." + ext;
  if (convert) {
    if (auto s = workshop::transcode_video_to_mp4(video, staging / entry, search); !s) return fail(s.error());
  } else {
    if (auto s = velmora::atomic_file::copy_new_file(video, staging / entry); !s) return fail(s.error());
  }
  // A file that is no video is refused before it reaches the library.
  if (auto s = check_playable_video(staging / entry); !s) return fail(s.error());
  if (auto s = files::write_plain(staging / kManifestName, video_manifest_text(id, title, entry)); !s)
    return fail(s.error());
  std::error_code ec;
  fs::rename(staging, final_dir, ec);
  if (ec) return fail(velmora::os_error_text(ec));
  auto pkg = validate_package_reasoned(final_dir);
  if (!pkg) return fail(kVideoInvalidText);
  // The preview's outcome does not decide the import: a failure is only logged.
  std::vector<WallPackage> one{*pkg};
  preview::populate_missing(one);
  fs::path canonical = fs::canonical(final_dir, ec);
  if (ec) return fail(velmora::os_error_text(ec));
  if (auto s = wallpaper_config::write_active_selection(support_dir, files::path_text(canonical)); !s)
    return fail(s.error());
  return id;
}

}  // namespace

velmora::Result<std::string> import_video_at(const fs::path& video, const fs::path& support_dir,
                                             const workshop::FfmpegSearch& search) {
  auto ext = video_extension(video);
  struct stat st {};
  if (!ext || ::stat(video.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(kVideoWrongKindText);
  std::string stem = video.stem().native();
  std::string title = velmora::utf8::valid(stem) ? stem : "Video";
  std::string base = safe_id(title);
  if (base.empty()) base = "video";
  std::string id = base + "-" + simple_uuid();

  fs::path library = support_dir / kLibraryFolder;
  if (auto s = files::make_dirs(library); !s) return fail(s.error());
  fs::path staging = library / files::staging_name(kImportStagingPrefix);
  fs::path final_dir = library / id;
  auto result = build_and_select(video, support_dir, staging, final_dir, *ext, id, title, search);
  files::remove_quietly(staging);
  if (!result) files::remove_quietly(final_dir);
  return result;
}

}  // namespace velmora_ui
