#include "library/manifest.hpp"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "library/package_files.hpp"
#include "velmora/number_text.hpp"
#include "velmora/os_error.hpp"
#include "velmora/utf8.hpp"

namespace velmora_ui {

namespace fs = std::filesystem;
namespace json = velmora::json;
using namespace manifest_text;

namespace {

// The final name of the path as given (not its canonical form), the way a
// path's components read it: "." components and repeated separators vanish.
std::optional<std::string> final_name(const fs::path& p) {
  std::string s = p.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  while (s.size() > 2 && s.ends_with("/.")) {
    s.resize(s.size() - 2);
    while (s.size() > 1 && s.back() == '/') s.pop_back();
  }
  size_t slash = s.rfind('/');
  std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  if (!velmora::utf8::valid(last)) return std::nullopt;
  return last;
}

bool valid_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool folder_exists(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// A number in its shortest decimal form without exponent: 1 for 1.0.
std::string plain_number(double d) {
  std::string s = velmora::number_text::shortest(d, velmora::number_text::FloatStyle::kPositional);
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

const json::Value* member(const json::Value& v, std::string_view key) {
  return v.is_object() ? v.find(key) : nullptr;
}

const std::string* text_member(const json::Value& v, std::string_view key) {
  const json::Value* m = member(v, key);
  return m && m->is_string() ? &m->as_string() : nullptr;
}

using files::path_text;
using files::read_all;

}  // namespace

std::string unicode_lower(std::string_view utf8) {
  bool ascii = true;
  for (unsigned char c : utf8)
    if (c >= 0x80) ascii = false;
  if (ascii) {
    std::string out(utf8);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
  }
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

bool has_non_space(std::string_view utf8) {
  int32_t i = 0, n = int32_t(utf8.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(utf8.data(), i, n, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return true;
  }
  return false;
}

std::optional<fs::path> safe_file(const fs::path& root, std::string_view relative) {
  if (!relative.empty() && relative.front() == '/') return std::nullopt;
  fs::path joined = root;
  bool first = true;
  size_t pos = 0;
  while (pos <= relative.size()) {
    size_t slash = relative.find('/', pos);
    std::string_view part = relative.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    pos = slash == std::string_view::npos ? relative.size() + 1 : slash + 1;
    if (part.empty()) continue;
    if (part == "." && !first) continue;
    first = false;
    // A leading "." or a parent step is no plain name.
    if (part == "." || part == "..") return std::nullopt;
    joined /= fs::path(std::string(part));
  }
  std::error_code ec;
  fs::path canonical = fs::canonical(joined, ec);
  if (ec) return std::nullopt;
  auto r = root.begin(), c = canonical.begin();
  for (; r != root.end(); ++r, ++c) {
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator of root
    if (c == canonical.end() || *r != *c) return std::nullopt;
  }
  return canonical;
}

std::string safe_id(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = 1;
    if (c >= 0x80) {
      // One "-" for each character, whatever its encoded length.
      int32_t j = int32_t(i);
      UChar32 cp;
      U8_NEXT(text.data(), j, int32_t(text.size()), cp);
      len = size_t(j) - i;
      out.push_back('-');
    } else if (c >= 'A' && c <= 'Z') {
      out.push_back(char(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(char(c));
    } else {
      out.push_back('-');
    }
    i += len;
  }
  size_t b = out.find_first_not_of('-');
  if (b == std::string::npos) return {};
  size_t e = out.find_last_not_of('-');
  return out.substr(b, e - b + 1);
}

std::string normalize_gravity(std::string_view text) {
  if (text == "contain" || text == "stretch") return std::string(text);
  return "cover";
}

bool is_executable(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & 0111) != 0;
}

std::vector<std::string> detect_unity_builds(const fs::path& folder, const json::Value* builds) {
  std::vector<std::string> found;
  std::error_code ec;
  fs::path root = fs::canonical(folder, ec);
  if (ec) return found;
  const json::Value none;
  const json::Value& b = builds ? *builds : none;
  if (const std::string* mac = text_member(b, "macos")) {
    if (auto p = safe_file(root, *mac))
      if (folder_exists(*p / "Contents/Frameworks/UnityFramework.framework") && folder_exists(*p / "Contents/Resources/Data"))
        found.push_back("macos");
  }
  if (const std::string* win = text_member(b, "windows")) {
    if (auto p = safe_file(root, *win)) {
      fs::path dir = p->parent_path();
      std::string data = p->stem().native() + "_Data";
      if (is_regular(*p) && is_regular(dir / "UnityPlayer.dll") && folder_exists(dir / data)) found.push_back("windows");
    }
  }
  return found;
}

velmora::Result<WallPackage> validate_manifest_text(const fs::path& root, std::string_view folder_name,
                                                    std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return velmora::fail(std::string(kParseFailed) + parsed.error().text());
  const json::Value& m = *parsed;

  const json::Value* spec = member(m, "spec");
  if (!spec || !spec->is_number()) return velmora::fail(kNoSpec);
  double version = spec->as_double();
  if (version != 0.1 && version != 0.2 && version != 0.3)
    return velmora::fail(std::string(kUnsupportedSpec) + plain_number(version));

  const std::string* id = text_member(m, "id");
  if (!id) return velmora::fail(kNoId);
  if (*id != folder_name || !valid_id(*id)) return velmora::fail(kBadId);

  const std::string* title = text_member(m, "title");
  if (!title && version == 0.1) title = text_member(m, "name");
  if (!title) return velmora::fail(kNoTitle);

  const std::string* type = text_member(m, "type");
  if (!type) return velmora::fail(kNoType);
  if (!has_non_space(*title)) return velmora::fail(kEmptyTitle);
  if (*type != "web" && *type != "video" && *type != "scene") return velmora::fail(std::string(kUnsupportedType) + *type);

  const json::Value* scene = member(m, "scene");
  const std::string* runtime_member = scene ? text_member(*scene, "runtime") : nullptr;
  std::string runtime = runtime_member ? *runtime_member : "executable";
  auto interactive_ok = [&] {
    const json::Value* i = scene ? member(*scene, "interactive") : nullptr;
    return i && i->is_bool();
  };

  WallPackage pkg;
  if (*type == "scene" && runtime == "unity" && version == 0.3) {
    pkg.platforms = detect_unity_builds(root, scene ? member(*scene, "builds") : nullptr);
    if (pkg.platforms.empty()) return velmora::fail(kNoUnityBuild);
    if (!interactive_ok()) return velmora::fail(kNoInteractive);
  } else {
    const std::string* entry = text_member(m, "entry");
    if (!entry) return velmora::fail(kNoEntry);
    if (*type == "web") {
      size_t dot = entry->rfind('.');
      std::string_view ext = dot == std::string::npos ? std::string_view() : std::string_view(*entry).substr(dot + 1);
      if (dot == std::string::npos || !(ascii_iequals(ext, "html") || ascii_iequals(ext, "htm")))
        return velmora::fail(kWebEntryExtension);
    }
    if (*type == "scene" && !interactive_ok()) return velmora::fail(kNoInteractive);
    auto resolved = safe_file(root, *entry);
    if (!resolved) return velmora::fail(kEntryOutside);
    if (!is_regular(*resolved)) return velmora::fail(kEntryNotFile);
    if (*type == "scene" && !is_executable(*resolved)) return velmora::fail(kEntryNotExecutable);
    if (*type == "video") pkg.entryPath = path_text(*resolved);
  }

  const std::string* preview = text_member(m, "preview");
  // Both arms are views: a conditional of a std::string and a C string would
  // make a temporary string that dies before the loop reads it.
  const std::string_view named = preview ? std::string_view(*preview) : std::string_view(kDefaultPreviewName);
  for (std::string_view name : {named, std::string_view(kGeneratedPreviewName)}) {
    auto p = safe_file(root, name);
    if (p && is_regular(*p)) {
      pkg.previewPath = path_text(*p);
      break;
    }
  }

  pkg.id = *id;
  pkg.title = *title;
  pkg.path = path_text(root);
  pkg.packageType = *type;
  const std::string* gravity = text_member(m, "gravity");
  pkg.gravity = gravity ? normalize_gravity(*gravity) : "cover";
  const json::Value* props = member(m, "properties");
  pkg.hasProperties = props && props->is_object() && !props->as_object().empty();
  const json::Value* audio = member(m, "audioResponsive");
  pkg.audioResponsive = audio && audio->is_bool() && audio->as_bool();
  if (const std::string* kind = text_member(m, "sourceKind")) pkg.sourceKind = *kind;
  return pkg;
}

velmora::Result<WallPackage> validate_package_reasoned(const fs::path& folder) {
  std::error_code ec;
  fs::path root = fs::canonical(folder, ec);
  if (ec) return velmora::fail(std::string(kCanonicalizeFailed) + velmora::os_error_text(ec));
  auto name = final_name(folder);
  if (!name) return velmora::fail(kBadFolderName);

  auto text = read_all(root / kManifestName);
  if (!text) return velmora::fail(std::string(kReadFailed) + text.error());
  return validate_manifest_text(root, *name, *text);
}

std::optional<WallPackage> validate_package(const fs::path& folder) {
  auto r = validate_package_reasoned(folder);
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace velmora_ui
