#include "package_checks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>

#include "velmora/number_text.hpp"
#include "velmora/os_error.hpp"
#include "velmora/utf8.hpp"

namespace velmora::engine {
namespace fs = std::filesystem;
namespace {

Result<fs::path> resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  if (ec) return fail(os_error_text(ec));
  return r;
}

std::string lowerExtension(const fs::path& p) {
  std::string ext = p.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool isSpecVersion(double v) { return v == 0.3 || v == 0.2 || v == 0.1; }

}  // namespace

std::string normalizeGravity(const std::optional<std::string>& gravity) {
  if (gravity == "contain" || gravity == "stretch") return *gravity;
  return "cover";
}

Result<fs::path> safePackageFile(std::string_view name, const fs::path& root) {
  if (name.empty() || name.front() == '/' || name.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos)
    return fail(kInvalid);
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    const std::string_view part = name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
    if (part.empty() || part == "." || part == "..") return fail(kInvalid);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  auto base = resolved(root);
  if (!base) return std::unexpected(base.error());
  auto candidate = resolved(*base / fs::path(std::string(name)));
  if (!candidate) return std::unexpected(candidate.error());
  const std::string prefix = base->string() + "/";
  if (candidate->string().compare(0, prefix.size(), prefix) != 0) return fail(kInvalid);
  return *candidate;
}

SceneRuntime parseSceneRuntime(const json::Object& manifest) {
  SceneRuntime r;
  const json::Value* scene = manifest.find("scene");
  const json::Value* spec = manifest.find("spec");
  if (!scene || !scene->is_object()) return r;
  const json::Value* runtime = scene->find("runtime");
  r.unity = runtime && runtime->is_string() && runtime->as_string() == "unity" && spec && spec->is_number() &&
            spec->as_double() == 0.3;
  if (const json::Value* i = scene->find("interactive"); i && i->is_bool()) r.interactive = i->as_bool();
  if (!r.unity) return r;
  if (const json::Value* builds = scene->find("builds"))
    if (const json::Value* mac = builds->find("macos"); mac && mac->is_string() && !mac->as_string().empty())
      r.macosBuild = mac->as_string();
  return r;
}

Result<json::Value> readManifest(const fs::path& package) {
  auto bytes = readPackageFile(package / "wall.json");
  if (!bytes) return std::unexpected(bytes.error());
  auto doc = json::parse(*bytes, {.duplicates = json::DuplicateKeys::kLastWins});
  if (!doc) return fail(doc.error().text());
  return std::move(*doc);
}

Result<std::string> readPackageFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return fail(last_os_error());
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return fail(last_os_error());
  return bytes;
}

fs::path standardized(const fs::path& path) {
  fs::path p = path.lexically_normal();
  if (p.filename().empty() && p.has_relative_path()) p = p.parent_path();
  return p;
}

std::string PackageFault::text() const { return file.string() + ": " + reason; }

namespace {

// A failure of the system or the JSON reader: its text is the cause.
PackageFault fault(const fs::path& file, std::string reason) { return PackageFault{file, std::move(reason), {}}; }
// A broken rule: the engine's invalid, with the rule in words.
PackageFault broken(const fs::path& file, const char* rule) { return PackageFault{file, kInvalid, rule}; }

// A package file named in the manifest: its checked path, or the fault
// against the name it was given.
PackageResult<fs::path> namedFile(std::string_view name, const fs::path& package) {
  auto file = safePackageFile(name, package);
  const fs::path named = package / fs::path(std::string(name));
  if (!file && file.error() == kInvalid) return std::unexpected(broken(named, package_rule::kBadName));
  if (!file) return std::unexpected(fault(named, file.error()));
  return *file;
}

}  // namespace

std::optional<std::string> containedRelative(const fs::path& item, const std::string& rootText) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(item, ec);
  if (ec) return std::nullopt;
  const std::string text = standardized(r).string();
  const std::string prefix = rootText + "/";
  if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return text.substr(prefix.size());
}

bool isPageFile(const fs::path& p) {
  const std::string ext = lowerExtension(p);
  return ext == "html" || ext == "htm";
}

const char* pageRuleBroken(std::string_view bytes) {
  if (!utf8::valid(bytes)) return package_rule::kNotUtf8;
  std::string lower(bytes);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("<html") == std::string::npos && lower.find("<!doctype") == std::string::npos)
    return package_rule::kNoHtml;
  return nullptr;
}

bool acceptablePage(std::string_view bytes) { return pageRuleBroken(bytes) == nullptr; }

PackageResult<PackageWalk> walkPackageFolder(const fs::path& source) {
  PackageWalk w;
  const std::string rootText = source.string();
  std::error_code ec;
  fs::recursive_directory_iterator it(source, fs::directory_options::none, ec), end;
  if (ec) return std::unexpected(fault(source, os_error_text(ec)));
  for (; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(fault(source, os_error_text(ec)));
    const fs::path path = it->path();
    if (++w.count > kMaxPackageEntries) return std::unexpected(broken(source, package_rule::kTooManyEntries));
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(fault(path, last_os_error()));
    if (S_ISLNK(st.st_mode)) return std::unexpected(broken(path, package_rule::kLink));
    auto relative = containedRelative(path, rootText);
    if (!relative) return std::unexpected(broken(path, package_rule::kOutside));
    if (S_ISDIR(st.st_mode)) {
      w.items.push_back({path, *relative, true});
    } else if (S_ISREG(st.st_mode)) {
      const auto size = static_cast<uintmax_t>(st.st_size);
      w.bytes += size;
      if (w.bytes > kMaxPackageBytes) return std::unexpected(broken(source, package_rule::kTooManyBytes));
      const double mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
      w.rows.push_back(*relative + "=" + std::to_string(size) + ":" + number_text::shortest(mtime));
      w.items.push_back({path, *relative, false});
    } else {
      return std::unexpected(broken(path, package_rule::kSpecial));
    }
  }
  if (ec) return std::unexpected(fault(source, os_error_text(ec)));
  return w;
}

PackageResult<fs::path> inspectManifest(const fs::path& package) {
  auto manifestPath = namedFile("wall.json", package);
  if (!manifestPath) return std::unexpected(manifestPath.error());
  auto invalid = [&](const char* rule) { return std::unexpected(broken(*manifestPath, rule)); };
  struct stat st{};
  if (::stat(manifestPath->c_str(), &st) != 0) return std::unexpected(fault(*manifestPath, last_os_error()));
  if (!S_ISREG(st.st_mode)) return invalid(package_rule::kNotFile);
  if (static_cast<uintmax_t>(st.st_size) > kMaxManifestBytes) return invalid(package_rule::kManifestTooLarge);
  auto bytes = readPackageFile(*manifestPath);
  if (!bytes) return std::unexpected(fault(*manifestPath, bytes.error()));
  auto doc = json::parse(*bytes, {.duplicates = json::DuplicateKeys::kLastWins});
  if (!doc) return std::unexpected(fault(*manifestPath, doc.error().text()));
  if (!doc->is_object()) return invalid(package_rule::kNotObject);
  const json::Object& m = doc->as_object();

  const json::Value* spec = m.find("spec");
  const json::Value* id = m.find("id");
  const json::Value* type = m.find("type");
  if (!spec || !spec->is_number()) return invalid(package_rule::kNoSpec);
  if (!id || !id->is_string() || id->as_string() != standardized(package).filename().string())
    return invalid(package_rule::kIdNotFolder);
  if (!type || !type->is_string()) return invalid(package_rule::kBadType);
  const std::string& kind = type->as_string();
  if (kind != "video" && kind != "web" && kind != "scene") return invalid(package_rule::kBadType);
  if (!isSpecVersion(spec->as_double())) return invalid(package_rule::kBadSpec);

  const SceneRuntime runtime = parseSceneRuntime(m);
  const json::Value* scene = m.find("scene");
  const bool sceneInteractiveKnown =
      scene && scene->is_object() && scene->find("interactive") && scene->find("interactive")->is_bool();
  fs::path result;
  if (kind == "scene" && runtime.unity) {
    if (!sceneInteractiveKnown) return invalid(package_rule::kNoInteractive);
    if (runtime.macosBuild) {
      auto build = namedFile(*runtime.macosBuild, package);
      if (!build) return std::unexpected(build.error());
    }
    result = package;
  } else {
    const json::Value* entry = m.find("entry");
    if (!entry || !entry->is_string() || entry->as_string().empty()) return invalid(package_rule::kNoEntry);
    auto file = namedFile(entry->as_string(), package);
    if (!file) return std::unexpected(file.error());
    struct stat es{};
    if (::stat(file->c_str(), &es) != 0 || !S_ISREG(es.st_mode))
      return std::unexpected(broken(*file, package_rule::kNotFile));
    result = *file;
  }

  if (const json::Value* preview = m.find("preview")) {
    if (!preview->is_string()) return invalid(package_rule::kPreviewNotText);
    auto p = namedFile(preview->as_string(), package);
    if (!p) return std::unexpected(p.error());
  }

  if (kind == "scene" && !runtime.unity) {
    if (!sceneInteractiveKnown) return invalid(package_rule::kNoInteractive);
    if (::access(result.c_str(), X_OK) != 0) return std::unexpected(broken(result, package_rule::kNotExecutable));
  }

  if (kind == "web") {
    if (!isPageFile(result)) return std::unexpected(broken(result, package_rule::kNotPage));
    std::error_code ec;
    const uintmax_t size = fs::file_size(result, ec);
    if (!ec && size > kMaxWebEntryBytes) return std::unexpected(broken(result, package_rule::kPageTooLarge));
    auto page = readPackageFile(result);
    if (!page) return std::unexpected(fault(result, page.error()));
    if (!utf8::valid(*page)) return std::unexpected(broken(result, package_rule::kNotUtf8));
  }
  return result;
}

Result<fs::path> validateWallpkg(const fs::path& package) {
  auto checked = inspectManifest(package);
  if (!checked) return fail(checked.error().reason);
  return *checked;
}

PackageResult<fs::path> inspectPackage(const fs::path& package) {
  auto entry = inspectManifest(package);
  if (!entry) return entry;
  auto manifest = readManifest(package);
  const json::Value* type = manifest && manifest->is_object() ? manifest->find("type") : nullptr;
  if (!type || !type->is_string() || type->as_string() != "web") return entry;
  std::error_code ec;
  const fs::path source = standardized(fs::weakly_canonical(package, ec));
  if (ec) return std::unexpected(fault(package, os_error_text(ec)));
  auto walk = walkPackageFolder(source);
  if (!walk) return std::unexpected(walk.error());
  for (const PackageEntry& item : walk->items) {
    if (item.directory || !isPageFile(item.path)) continue;
    auto bytes = readPackageFile(item.path);
    if (!bytes) return std::unexpected(fault(item.path, bytes.error()));
    if (const char* rule = pageRuleBroken(*bytes)) return std::unexpected(broken(item.path, rule));
  }
  return entry;
}

}  // namespace velmora::engine
