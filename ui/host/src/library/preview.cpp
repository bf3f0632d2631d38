#include "library/preview.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "lock_screen/lock_screen.hpp"
#include "library/manifest.hpp"
#include "library/package_files.hpp"
#include "velmora/log.hpp"
#include "velmora/os_error.hpp"
#include "velmora/outside.hpp"
#include "velmora/uuid.hpp"

namespace velmora_ui::preview {

namespace fs = std::filesystem;
using velmora::fail;

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

bool regular_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

velmora::Status run_and_place(const fs::path& video, const fs::path& temp, const fs::path& target,
                              const fs::path& program) {
  velmora::outside::Options o;
  o.program = {program.native(), {}, std::nullopt};
  o.args = {video.native(), temp.native()};
  o.stdout_mode = velmora::Stdio::Null;
  o.stderr_mode = velmora::Stdio::Null;
  auto ran = velmora::outside::run(std::move(o));
  if (!ran) return fail(ran.error());
  // Any failure status (a video it cannot read, its watchdog, a signal).
  if (!ran->status.success()) return fail(kExtractFailedText);
  auto bytes = files::read_all(temp);
  if (!bytes) return fail(bytes.error());
  if (bytes->size() < sizeof kPngSignature || bytes->compare(0, 8, reinterpret_cast<const char*>(kPngSignature), 8) != 0)
    return fail(kNotPngText);
  if (::link(temp.c_str(), target.c_str()) != 0) return fail(velmora::last_os_error());
  return {};
}

}  // namespace

std::optional<fs::path> find_preview_program() { return lock_screen::find_frame_helper(); }

velmora::Result<fs::path> generate(const fs::path& package_folder, const fs::path& video, const fs::path& program) {
  std::error_code ec;
  fs::path root = fs::canonical(package_folder, ec);
  if (ec) return fail(velmora::os_error_text(ec));
  fs::path real_video = fs::canonical(video, ec);
  if (ec) return fail(velmora::os_error_text(ec));
  if (!files::is_within(real_video, root) || !regular_file(real_video)) return fail(kOutsideText);
  fs::path target = root / kGeneratedPreviewName;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) return fail(kTakenText);
  fs::path temp = root / (kTempPrefix + velmora::uuid_v4() + kTempSuffix);
  auto placed = run_and_place(real_video, temp, target, program);
  if (!placed) {
    ::unlink(temp.c_str());
    return fail(placed.error());
  }
  if (::unlink(temp.c_str()) != 0) return fail(velmora::last_os_error());
  return target;
}

namespace {

// Makes the missing preview of a video package with `program`; other
// packages, and those with a preview, are left as they are.
velmora::Status populate_one(const fs::path& program, WallPackage& package) {
  if (package.packageType != "video" || package.previewPath || !package.entryPath) return {};
  auto made = preview::generate(package.path, *package.entryPath, program);
  if (!made) return fail(made.error());
  package.previewPath = files::path_text(*made);
  return {};
}

void log_failure(const WallPackage& package, const std::string& error) {
  velmora::log::warn(kLogTarget, fmt::format(kFailedFormat, package.id, error));
}

}  // namespace

void populate_missing_with(const std::optional<fs::path>& program, std::vector<WallPackage>& packages) {
  if (!program) return;
  for (auto& pkg : packages)
    if (auto made = populate_one(*program, pkg); !made) log_failure(pkg, made.error());
}

void populate_missing(std::vector<WallPackage>& packages) {
  populate_missing_with(find_preview_program(), packages);
}

}  // namespace velmora_ui::preview
