#include "imports/package_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "library/manifest.hpp"
#include "library/package_files.hpp"
#include "wallpaper_config/active_selection.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/json.hpp"
#include "velmora/os_error.hpp"
#include "velmora/utf8.hpp"

namespace velmora_ui {

namespace fs = std::filesystem;
using velmora::fail;

namespace {

constexpr uint16_t kDosDate1980 = 0x0021;
constexpr uint32_t kFolderMode = 040755;
constexpr uint32_t kFileMode = 0100644;
constexpr int kDeflateLevel = 6;

std::string zip_code_text(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  std::string text = zip_error_strerror(&err);
  zip_error_fini(&err);
  return text;
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

bool is_package_id(std::string_view id) {
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Whether the entry's recorded Unix mode, where it has one, is a folder or a
// regular file. MS-DOS entries only know their folder flag.
bool entry_kind_allowed(zip_t* z, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0) return true;
  if (opsys != ZIP_OPSYS_UNIX || attributes == 0) return true;
  uint32_t type = (attributes >> 16) & 0170000;
  return type == 0 || type == 040000 || type == 0100000;
}

// Copies at most `budget` bytes of the entry into `fd`; the count copied.
velmora::Result<uint64_t> copy_entry(zip_t* z, zip_uint64_t index, int fd, uint64_t budget) {
  std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(z, index, 0));
  if (!in) return fail(std::string(zip_strerror(z)));
  std::vector<char> buf(1 << 16);
  uint64_t copied = 0;
  while (copied < budget) {
    uint64_t want = std::min<uint64_t>(buf.size(), budget - copied);
    zip_int64_t n = zip_fread(in.get(), buf.data(), want);
    if (n < 0) return fail(std::string(zip_file_strerror(in.get())));
    if (n == 0) break;
    if (auto s = files::write_fd(fd, std::string_view(buf.data(), static_cast<size_t>(n))); !s) return fail(s.error());
    copied += static_cast<uint64_t>(n);
  }
  return copied;
}

velmora::Status extract(zip_t* z, const fs::path& package, uint64_t entry_limit, uint64_t total_limit) {
  const std::string entry_text = fmt::format(archive_text::kEntryTooLargeFormat, entry_limit);
  const std::string total_text = fmt::format(archive_text::kTotalTooLargeFormat, total_limit);
  uint64_t total = 0;
  zip_int64_t count = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) return fail(std::string(zip_strerror(z)));
    std::string_view name = st.name;
    auto target_rel = archive_entry_target(name);
    if (!target_rel) return fail(archive_text::kPathEscape);
    if (!entry_kind_allowed(z, index)) return fail(archive_text::kLinkOrSpecial);
    fs::path target = target_rel->empty() ? package : package / *target_rel;
    bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    if (folder) {
      if (auto s = files::make_dirs(target); !s) return s;
      continue;
    }
    uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    if (declared > entry_limit) return fail(entry_text);
    if (declared > total_limit - total) return fail(total_text);
    if (auto s = files::make_dirs(target.parent_path()); !s) return s;
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(velmora::last_os_error());
    auto copied = copy_entry(z, index, fd, std::min(total_limit - total, entry_limit) + 1);
    if (!copied) {
      ::close(fd);
      return fail(copied.error());
    }
    if (*copied > entry_limit) {
      ::close(fd);
      return fail(entry_text);
    }
    total += *copied;
    if (total > total_limit) {
      ::close(fd);
      return fail(total_text);
    }
    if (::close(fd) != 0) return fail(velmora::last_os_error());
  }
  return {};
}

// The steps after the staging folder exists; the caller removes it.
velmora::Result<std::string> import_into(zip_t* z, const fs::path& staging, const fs::path& library,
                                         uint64_t entry_limit, uint64_t total_limit) {
  if (auto s = files::make_dir(staging); !s) return fail(s.error());
  fs::path package = staging / "package";
  if (auto s = files::make_dir(package); !s) return fail(s.error());
  if (auto s = extract(z, package, entry_limit, total_limit); !s) return fail(s.error());

  // A package zipped inside its folder has its manifest one level down.
  struct stat manifest {};
  if (::lstat((package / kManifestName).c_str(), &manifest) != 0 && errno == ENOENT)
    return fail(archive_text::kNoManifest);
  auto text = files::read_all(package / kManifestName);
  if (!text) return fail(text.error());
  auto doc = velmora::json::parse(*text);
  if (!doc) return fail(doc.error().text());
  const velmora::json::Value* id_value = doc->find("id");
  if (!id_value || !id_value->is_string()) return fail(archive_text::kNoId);
  const std::string id = id_value->as_string();
  if (!is_package_id(id)) return fail(archive_text::kBadId);

  fs::path named = staging / id;
  std::error_code ec;
  fs::rename(package, named, ec);
  if (ec) return fail(velmora::os_error_text(ec));
  auto validated = validate_package(named);
  if (!validated) return fail(archive_text::kInvalidArchive);
  // A package the engine could never play does not enter the library; the
  // user hears which file breaks which rule, as a selection would say it.
  if (auto showable = check_showable(*validated); !showable) return fail(showable.error());

  fs::path final_dir = library / validated->id;
  struct stat st {};
  if (::stat(final_dir.c_str(), &st) == 0) return fail(fmt::format(archive_text::kExistsFormat, validated->id));
  fs::rename(named, final_dir, ec);
  if (ec) return fail(velmora::os_error_text(ec));
  return validated->id;
}

// A file source that opens its file only when libzip reads it (so a large
// package does not hold one descriptor per file) and refuses anything that
// is no longer a regular file by then.
struct LazyFile {
  std::string path;
  int fd = -1;
  zip_error_t error;
};

zip_int64_t lazy_file_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* f = static_cast<LazyFile*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: {
      f->fd = ::open(f->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      struct stat st {};
      if (f->fd < 0 || ::fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        zip_error_set(&f->error, ZIP_ER_OPEN, f->fd < 0 ? errno : EINVAL);
        if (f->fd >= 0) ::close(f->fd), f->fd = -1;
        return -1;
      }
      return 0;
    }
    case ZIP_SOURCE_READ: {
      for (;;) {
        ssize_t n = ::read(f->fd, data, len);
        if (n >= 0) return n;
        if (errno != EINTR) {
          zip_error_set(&f->error, ZIP_ER_READ, errno);
          return -1;
        }
      }
    }
    case ZIP_SOURCE_CLOSE:
      if (f->fd >= 0) ::close(f->fd), f->fd = -1;
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->mtime = 0;
      st->valid |= ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&f->error, data, len);
    case ZIP_SOURCE_FREE:
      if (f->fd >= 0) ::close(f->fd);
      zip_error_fini(&f->error);
      delete f;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&f->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::string entry_name(const fs::path& root, const fs::path& path) {
  std::string name = velmora::utf8::lossy(path.lexically_relative(root).native());
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

velmora::Status set_entry_options(zip_t* z, zip_int64_t index, uint32_t mode, bool deflate) {
  auto i = static_cast<zip_uint64_t>(index);
  if (zip_file_set_dostime(z, i, 0, kDosDate1980, 0) != 0 ||
      zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, mode << 16) != 0 ||
      (deflate && zip_set_file_compression(z, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0))
    return fail(std::string(zip_strerror(z)));
  return {};
}

velmora::Status add(zip_t* z, const fs::path& root, const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(velmora::os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(velmora::os_error_text(ec));
    const fs::path child = it->path();
    struct stat st {};
    if (::lstat(child.c_str(), &st) != 0) return fail(velmora::last_os_error());
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return fail(archive_text::kExportLinkOrSpecial);
    std::string name = entry_name(root, child);
    if (S_ISDIR(st.st_mode)) {
      zip_int64_t index = zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
      if (index < 0) return fail(std::string(zip_strerror(z)));
      if (auto s = set_entry_options(z, index, kFolderMode, false); !s) return s;
      if (auto s = add(z, root, child); !s) return s;
      continue;
    }
    auto* state = new LazyFile{child.native(), -1, {}};
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function(z, lazy_file_callback, state);
    if (!source) {
      zip_error_fini(&state->error);
      delete state;
      return fail(std::string(zip_strerror(z)));
    }
    zip_int64_t index = zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      return fail(std::string(zip_strerror(z)));
    }
    if (auto s = set_entry_options(z, index, kFileMode, true); !s) return s;
  }
  if (ec) return fail(velmora::os_error_text(ec));
  return {};
}

velmora::Status copy(const fs::path& source, const fs::path& destination, const fs::path& root) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) return fail(velmora::last_os_error());
  if (S_ISDIR(st.st_mode)) {
    if (auto s = files::make_dirs(destination); !s) return s;
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) return fail(velmora::os_error_text(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return fail(velmora::os_error_text(ec));
      if (auto s = copy(it->path(), destination / it->path().filename(), root); !s) return s;
    }
    if (ec) return fail(velmora::os_error_text(ec));
    return {};
  }
  if (S_ISREG(st.st_mode)) {
    std::error_code ec;
    fs::path real = fs::canonical(source, ec);
    if (ec) return fail(velmora::os_error_text(ec));
    if (!files::is_within(real, root)) return fail(archive_text::kCopyOutside);
    // A new file in the folder being filled; a failed copy removes it.
    if (auto copied = velmora::atomic_file::copy_new_file(real, destination); !copied) return fail(copied.error());
    return {};
  }
  if (S_ISLNK(st.st_mode)) return fail(archive_text::kCopyLink);
  return fail(archive_text::kCopySpecial);
}

}  // namespace

std::optional<std::string> archive_entry_target(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (!name.empty() && name.front() == '/') return std::nullopt;
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (auto part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

velmora::Result<std::string> import_archive_at_with_limits(const fs::path& archive, const fs::path& library,
                                                           uint64_t entry_limit, uint64_t total_limit) {
  if (auto s = files::make_dirs(library); !s) return fail(s.error());
  int code = 0;
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(archive.c_str(), ZIP_RDONLY, &code));
  if (!z) return fail(zip_code_text(code));
  fs::path staging = library / files::staging_name(kImportStagingPrefix);
  auto result = import_into(z.get(), staging, library, entry_limit, total_limit);
  files::remove_quietly(staging);
  return result;
}

velmora::Result<std::string> import_archive_at(const fs::path& archive, const fs::path& library) {
  return import_archive_at_with_limits(archive, library, kArchiveEntryLimit, kArchiveTotalLimit);
}

velmora::Status export_archive(const fs::path& package, const fs::path& destination) {
  if (!validate_package_reasoned(package)) return fail(archive_text::kInvalidPackage);
  // A destination that is there must be one we may write: the user hears the
  // system's reason now, and the file stays as it is.
  struct stat st {};
  if (::stat(destination.c_str(), &st) == 0) {
    int fd = ::open(destination.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return fail(velmora::last_os_error());
    ::close(fd);
  }
  // The archive is built beside the destination and put in place only once
  // it is complete, so a failed export leaves no partial archive and keeps
  // the file that stood there. Creating it here also names an unwritable or
  // missing folder with the system's reason.
  fs::path temporary = destination.parent_path() /
                       files::staging_name("." + destination.filename().string() + ".");
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(velmora::last_os_error());
  ::close(fd);
  auto written = [&]() -> velmora::Status {
    int code = 0;
    zip_t* z = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z) return fail(zip_code_text(code));
    if (auto added = add(z, package, package); !added) {
      zip_discard(z);
      return added;
    }
    if (zip_close(z) != 0) {
      std::string text = zip_strerror(z);
      zip_discard(z);
      return fail(text);
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) return fail(velmora::last_os_error());
    return {};
  }();
  if (!written) files::remove_quietly(temporary);
  return written;
}

velmora::Status copy_package_safely(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::path root = fs::canonical(source, ec);
  if (ec) return fail(velmora::os_error_text(ec));
  return copy(root, destination, root);
}

}  // namespace velmora_ui
