#include "velmora/own_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "velmora/os_error.hpp"
#include "velmora/support_dir.hpp"

namespace fs = std::filesystem;

namespace velmora::atomic_file {
namespace {

// Whether `inner` is `outer` or lies inside it, both absolute and normal.
bool within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

fs::path absolute_normal(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::absolute(p, ec);
  if (ec) out = p;
  out = out.lexically_normal();
  if (out.has_relative_path() && out.filename().empty()) out = out.parent_path();
  return out;
}

}  // namespace

fs::path owner_of(const fs::path& folder, const fs::path& own) {
  auto root = app_root();
  const fs::path at = absolute_normal(folder);
  if (root)
    if (fs::path owner = absolute_normal(*root); within(at, owner)) return owner;
  if (!own.empty())
    if (fs::path owner = absolute_normal(own); within(at, owner)) return owner.parent_path();
  return {};
}

Status make_private_folders(const fs::path& folder_in, const fs::path& owner_in) {
  const fs::path folder = absolute_normal(folder_in);
  const fs::path owner = owner_in.empty() ? fs::path() : absolute_normal(owner_in);
  const bool judged = !owner.empty() && within(folder, owner);
  fs::path real_owner;  // where owner leads, once it exists
  fs::path at;
  for (const fs::path& part : folder) {
    if (part.empty()) continue;
    at /= part;
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return fail(last_os_error());
      if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return fail(last_os_error());
      if (::lstat(at.c_str(), &st) != 0) return fail(last_os_error());
    }
    const bool below = judged && at != owner && within(at, owner);
    if (below && real_owner.empty()) {
      std::error_code ec;
      real_owner = fs::canonical(owner, ec);
      if (ec) return fail(fmt::format("{}: {}", owner.native(), os_error_text(ec)));
    }
    if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      const fs::path leads = fs::canonical(at, ec);
      if (below && (ec || !within(leads, real_owner)))
        return fail(fmt::format(fmt::runtime(kLinkOutsideFormat), at.native(), owner.native()));
      if (ec) return fail(fmt::format("{}: {}", at.native(), os_error_text(ec)));
      if (!fs::is_directory(leads, ec)) return fail(os_error_text(ENOTDIR));
    } else if (!S_ISDIR(st.st_mode)) {
      return fail(os_error_text(ENOTDIR));
    }
  }
  return {};
}

Status make_private(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return errno == ENOENT ? Status{} : fail(last_os_error());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return {};
  if (::chmod(folder.c_str(), st.st_mode & 07700) != 0) return fail(last_os_error());
  return {};
}

Status prepare_own_folder(const fs::path& folder) {
  if (auto made = make_private_folders(folder, owner_of(folder, folder)); !made) return made;
  return make_private(folder);
}

}  // namespace velmora::atomic_file
