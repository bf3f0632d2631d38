#include "modules/file_stack_model.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <concepts>
#include <optional>

#include "velmora/atomic_file.hpp"
#include "velmora/json.hpp"

namespace velmora::bar {

namespace file_stack_model {

constexpr size_t kMaxManifestBytes = size_t(1) << 20;

enum class Presence { missing, ours, refused };

// What lies at the path without following a final link: nothing, a folder
// (or regular file, by `wantDir`) of this user's, or something not to use.
Presence presence(const std::filesystem::path& path, bool wantDir) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Presence::missing : Presence::refused;
  bool kindOk = wantDir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
  return kindOk && st.st_uid == ::geteuid() ? Presence::ours : Presence::refused;
}

bool ensureDir(const std::filesystem::path& path, mode_t mode) {
  Presence p = presence(path, true);
  if (p == Presence::missing) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
    p = presence(path, true);
  }
  return p == Presence::ours;
}

std::optional<int64_t> integral(const json::Value& v) {
  int64_t out = 0;
  if (v.is_integer()) return v.get_i64(&out) ? std::optional(out) : std::nullopt;
  if (v.is_float()) {
    double d = v.as_double();
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace file_stack_model

bool fileExistsAtPath(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

FileStackMachine::InsertOutcome FileStackMachine::insert(const std::vector<std::string>& paths, int64_t nowMs,
                                                         const FileExistsTest&) {
  InsertOutcome out;
  for (const auto& path : paths) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const FileStackEntry& e) { return e.path == path; });
    if (it != entries.end()) {
      entries.erase(it);
      ++out.deduped;
    } else {
      ++out.inserted;
    }
    entries.insert(entries.begin(), FileStackEntry{path, nowMs});
  }
  while (entries.size() > cap) {
    out.evicted.push_back(entries.back().path);
    entries.pop_back();
  }
  return out;
}

bool FileStackMachine::remove(const std::string& path) {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const FileStackEntry& e) { return e.path == path; });
  if (it == entries.end()) return false;
  entries.erase(it);
  return true;
}

std::vector<std::string> FileStackMachine::prune(const FileExistsTest& fileExists) {
  std::vector<std::string> removed = missingPaths(fileExists);
  std::erase_if(entries, [&](const FileStackEntry& e) { return !fileExists(e.path); });
  return removed;
}

std::vector<std::string> FileStackMachine::missingPaths(const FileExistsTest& fileExists) const {
  std::vector<std::string> out;
  for (const auto& e : entries)
    if (!fileExists(e.path)) out.push_back(e.path);
  return out;
}

FileStackStore FileStackStore::sessionDefault() {
  auto var = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
  };
  if (auto tmp = var("TMPDIR")) return FileStackStore(std::filesystem::path(*tmp) / FileStackSpec::dirName);
  if (auto run = var("XDG_RUNTIME_DIR")) return FileStackStore(std::filesystem::path(*run) / FileStackSpec::dirName);
  std::filesystem::path own = "/tmp/velmora-" + std::to_string(::geteuid());
  return FileStackStore(own / FileStackSpec::dirName, own);
}

bool FileStackStore::folderUsable(bool create) const {
  using file_stack_model::Presence;
  if (!privateParent_.empty()) {
    if (create ? !file_stack_model::ensureDir(privateParent_, 0700)
               : file_stack_model::presence(privateParent_, true) != Presence::ours)
      return false;
    if (::chmod(privateParent_.c_str(), 0700) != 0) return false;
  }
  if (create) return file_stack_model::ensureDir(dirURL_, 0777);
  return file_stack_model::presence(dirURL_, true) == Presence::ours;
}

std::vector<FileStackEntry> FileStackStore::load() {
  damaged_ = false;
  if (!folderUsable(false)) return {};
  std::filesystem::path manifest = manifestURL();
  int fd = ::open(manifest.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  std::string text;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  if (ok) {
    char buf[8192];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) { ok = false; break; }
      if (n == 0) break;
      text.append(buf, size_t(n));
      if (text.size() > file_stack_model::kMaxManifestBytes) { ok = false; break; }
    }
  }
  ::close(fd);
  // Links and other users' files are left alone altogether; a file of ours
  // that cannot be read as a stack is kept aside before it is replaced.
  if (!(S_ISREG(st.st_mode) && st.st_uid == ::geteuid())) return {};
  std::optional<json::Value> parsed;
  if (ok)
    if (auto v = json::parse(text)) parsed = std::move(*v);
  if (!parsed || !parsed->is_array() ||
      !std::all_of(parsed->as_array().begin(), parsed->as_array().end(),
                   [](const json::Value& v) { return v.is_object(); })) {
    damaged_ = true;
    return {};
  }
  std::vector<FileStackEntry> out;
  for (const auto& element : parsed->as_array()) {
    const json::Value* path = element.find("path");
    const json::Value* added = element.find("addedAtMs");
    if (!path || !path->is_string() || !added) continue;
    auto ms = file_stack_model::integral(*added);
    if (!ms) continue;
    out.push_back({path->as_string(), *ms});
  }
  return out;
}

std::string FileStackStore::encode(const std::vector<FileStackEntry>& entries) {
  json::Array array;
  for (const auto& e : entries) array.push_back(json::Object{{"addedAtMs", e.addedAtMs}, {"path", e.path}});
  json::WriteOptions opts;
  opts.escape_slash = true;
  return json::write(json::Value(std::move(array)), opts);
}

bool FileStackStore::save(const std::vector<FileStackEntry>& entries) {
  if (!folderUsable(true)) return false;
  std::filesystem::path manifest = manifestURL();
  if (file_stack_model::presence(manifest, false) == file_stack_model::Presence::refused) return false;
  if (damaged_) {
    if (!atomic_file::keep_damaged(manifest)) return false;
    damaged_ = false;
  }
  return static_cast<bool>(atomic_file::write_bytes(manifest, encode(entries)));
}

}  // namespace velmora::bar
