#include "web_package.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "active_contract.hpp"
#include "package_checks.hpp"
#include "velmora/atomic_file.hpp"
#include "velmora/os_error.hpp"
#include "velmora/uuid.hpp"

namespace velmora::engine {
namespace fs = std::filesystem;
namespace {

struct CacheEntry {
  WebPackage::Fingerprint fingerprint;
  std::shared_ptr<WebPackage> package;
};
std::map<std::string, CacheEntry>& cache() {
  static std::map<std::string, CacheEntry> c;
  return c;
}
std::optional<CacheEntry>& slot() {
  static std::optional<CacheEntry> s;
  return s;
}

std::string upperUuid() {
  std::string u = uuid_v4();
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

Result<fs::path> temporaryFolder() {
  std::error_code ec;
  fs::path t = fs::temp_directory_path(ec);
  if (ec) return fail(os_error_text(ec));
  fs::path r = fs::weakly_canonical(t, ec);
  if (ec) return fail(os_error_text(ec));
  return standardized(r);
}

struct Resolved {
  fs::path source;
  std::string relativeEntry;
};

Result<Resolved> resolveSource(const fs::path& directory, const fs::path& entry) {
  std::error_code ec;
  fs::path source = fs::weakly_canonical(directory, ec);
  if (ec) return fail(os_error_text(ec));
  source = standardized(source);
  auto rel = containedRelative(entry, source.string());
  if (!rel) return fail(kInvalid);
  return Resolved{source, *rel};
}

std::shared_ptr<WebPackage> reuse(const CacheEntry& e, const std::string& relativeEntry, const std::string& policy) {
  std::error_code ec;
  if (!fs::is_directory(e.package->root(), ec)) return nullptr;
  // The staged folder now belongs to no object; a later engine sweeps it.
  e.package->disown();
  return std::make_shared<WebPackage>(e.package->root(), e.package->root() / relativeEntry, policy, false);
}

}  // namespace

WebPackage::~WebPackage() {
  if (!ownsRoot_) return;
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string WebPackage::normalizePowerPolicy(const std::string& text) {
  return text == "alwaysActive" ? text : "auto";
}

bool WebPackage::cacheEnabled() {
  const char* v = std::getenv(kWebCacheEnv);
  return !(v && std::string_view(v) == "0");
}

std::string WebPackage::digest(size_t count, uintmax_t bytes, std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  std::string out = std::to_string(count) + ":" + std::to_string(bytes) + "|";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out += ';';
    out += rows[i];
  }
  return out;
}

Result<std::shared_ptr<WebPackage>> WebPackage::stage(const fs::path& directory, const fs::path& entry,
                                                       const std::string& powerPolicyText, bool caching) {
  const std::string powerPolicy = normalizePowerPolicy(powerPolicyText);
  auto resolved = resolveSource(directory, entry);
  if (!resolved) return std::unexpected(resolved.error());
  auto temp = temporaryFolder();
  if (!temp) return std::unexpected(temp.error());
  const std::string name = caching ? kCachedStagingPrefix + std::to_string(::getpid()) + "-" + upperUuid()
                                   : kStagingPrefix + upperUuid();
  const fs::path root = *temp / name;
  if (::mkdir(root.c_str(), 0700) != 0) return fail(last_os_error());
  ::chmod(root.c_str(), 0700);  // the umask must not widen or narrow it

  auto staged = [&]() -> Result<PackageWalk> {
    auto walk = walkPackageFolder(resolved->source);
    if (!walk) return fail(walk.error().reason);
    for (const PackageEntry& item : walk->items) {
      const fs::path target = root / item.relative;
      if (item.directory) {
        std::error_code ec;
        fs::create_directories(target, ec);
        if (ec) return fail(os_error_text(ec));
        continue;
      }
      auto bytes = readPackageFile(item.path);
      if (!bytes) return std::unexpected(bytes.error());
      std::string out;
      if (isPageFile(item.path)) {
        if (!acceptablePage(*bytes)) return fail(kInvalid);
        out.reserve(bytes->size() + 400);
        out.append(pagePrefix).append(policy).append("\">").append(*bytes);
      } else {
        out = std::move(*bytes);
      }
      // Each file still appears whole, but unsynced: the copy is this
      // process's cache, removed on failure and swept after a crash.
      auto written = atomic_file::write_bytes_unsynced(target, out);
      if (!written) return std::unexpected(written.error());
    }
    return std::move(*walk);
  }();
  if (!staged) {
    std::error_code ec;
    fs::remove_all(root, ec);
    return std::unexpected(staged.error());
  }
  auto package = std::make_shared<WebPackage>(root, root / resolved->relativeEntry, powerPolicy, true);
  if (caching) {
    CacheEntry e{{resolved->source.string(), powerPolicy, digest(staged->count, staged->bytes, staged->rows)},
                 package};
    slot() = e;
    cache()[resolved->source.string()] = std::move(e);
  }
  return package;
}

Result<std::shared_ptr<WebPackage>> WebPackage::assemble(const fs::path& directory, const fs::path& entry,
                                                          const std::string& powerPolicyText,
                                                          std::optional<bool> caching) {
  const bool useCache = caching.value_or(cacheEnabled());
  const std::string powerPolicy = normalizePowerPolicy(powerPolicyText);
  auto resolved = resolveSource(directory, entry);
  if (!resolved) return std::unexpected(resolved.error());
  if (!useCache) return stage(directory, entry, powerPolicy, false);

  auto walk = walkPackageFolder(resolved->source);
  if (!walk) return fail(walk.error().reason);
  const Fingerprint fp{resolved->source.string(), powerPolicy, digest(walk->count, walk->bytes, walk->rows)};
  if (auto it = cache().find(fp.sourceRoot); it != cache().end() && it->second.fingerprint == fp)
    if (auto p = reuse(it->second, resolved->relativeEntry, powerPolicy)) return p;
  if (slot() && slot()->fingerprint == fp)
    if (auto p = reuse(*slot(), resolved->relativeEntry, powerPolicy)) return p;
  return stage(directory, entry, powerPolicy, true);
}

void WebPackage::sweepOrphans() {
  auto temp = temporaryFolder();
  if (!temp) return;
  std::error_code ec;
  fs::directory_iterator it(*temp, ec), end;
  if (ec) return;
  const std::string_view prefix = kCachedStagingPrefix;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string digits;
    for (size_t i = prefix.size(); i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i)
      digits += name[i];
    if (digits.empty() || digits.size() > 10) continue;
    const long long pid = std::stoll(digits);
    if (pid > 2147483647LL) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
    std::error_code rm;
    fs::remove_all(it->path(), rm);
  }
}

void WebPackage::clearCacheForTesting() {
  cache().clear();
  slot().reset();
}

}  // namespace velmora::engine
