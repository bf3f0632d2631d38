#include "unity_runtime.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/ui/window.hpp"
#include "velmora/json.hpp"

namespace fs = std::filesystem;

namespace velmora::scenehost {

namespace {

// A manifest is a few kilobytes; anything past this is not one.
constexpr std::uintmax_t kManifestLimit = 16u << 20;

using UnityRuntimeLoader::MissingComponent;

std::unexpected<MissingComponent> missing(std::string component) {
  return std::unexpected(MissingComponent{std::move(component)});
}

std::optional<json::Value> readManifest(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec || size > kManifestLimit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  auto value = json::parse(text, {.duplicates = json::DuplicateKeys::kLastWins});
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

// A value as the spec gate's failure quotes it: a string as its text, anything else as JSON.
std::string valueText(const json::Value& value) {
  return value.is_string() ? value.as_string() : json::write(value);
}

// Symbolic links resolved as far as the path exists, then "." and ".." and a trailing "/" folded away.
fs::path resolvedStandard(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) resolved = path;
  std::string text = resolved.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// `relative` taken inside `package`: no absolute path, no empty, "." or ".."
// component, no NUL, colon or backslash, and no link that leads out.
std::expected<fs::path, MissingComponent> safePackagePath(const std::string& relative, const fs::path& package) {
  bool safe = !relative.empty() && relative.front() != '/' && relative.find_first_of(std::string_view(":\\\0", 3)) == std::string::npos;
  for (size_t start = 0; safe;) {
    const size_t end = relative.find('/', start);
    const std::string_view part = std::string_view(relative).substr(start, end == std::string::npos ? end : end - start);
    if (part.empty() || part == "." || part == "..") safe = false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!safe) return missing("builds.macos 경로 안전성(" + relative + ")");
  const std::string prefix = resolvedStandard(package).string() + "/";
  fs::path resolved = resolvedStandard(package / relative);
  if (!resolved.string().starts_with(prefix)) return missing("builds.macos 심링크 이탈(" + relative + ")");
  return resolved;
}

bool isFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

class NoCodeLoader : public CodeLoader {
 public:
  bool loadBundle(const fs::path&) override { return false; }
  std::shared_ptr<FrameworkClass> lookUpClass(std::string_view) override { return nullptr; }
};

}  // namespace

CodeLoader& systemCodeLoader() {
  static NoCodeLoader loader;
  return loader;
}

std::string UnityRuntimeLoader::MissingComponent::description() const {
  return "unity 런타임 구성 누락 또는 무효: " + component;
}

std::expected<fs::path, MissingComponent> UnityRuntimeLoader::resolveBuild(const fs::path& packageRoot) {
  const fs::path manifestPath = packageRoot / "wall.json";
  auto manifest = readManifest(manifestPath);
  if (!manifest) return missing("wall.json 읽기(" + manifestPath.string() + ")");
  const json::Value* spec = manifest->find("spec");
  if (!spec) return missing("spec 0.3 게이트(누락)");
  if (!spec->is_number() || spec->as_double() != 0.3) return missing("spec 0.3 게이트(" + valueText(*spec) + ")");
  const json::Value* scene = manifest->find("scene");
  const json::Value* runtime = scene ? scene->find("runtime") : nullptr;
  if (!scene || !scene->is_object() || !runtime || !runtime->is_string() || runtime->as_string() != "unity")
    return missing("scene.runtime unity 게이트");
  const json::Value* builds = scene->find("builds");
  const json::Value* macos = builds ? builds->find("macos") : nullptr;
  if (!builds || !builds->is_object() || !macos || !macos->is_string() || macos->as_string().empty())
    return missing("scene.builds.macos 문자열");
  return safePackagePath(macos->as_string(), packageRoot);
}

std::expected<fs::path, MissingComponent> UnityRuntimeLoader::validateBuild(const fs::path& build) {
  const fs::path framework = build / "Contents/Frameworks/UnityFramework.framework";
  if (!isFolder(framework)) return missing("UnityFramework.framework(" + build.string() + ")");
  if (!isFolder(build / "Contents/Resources/Data")) return missing("Resources/Data(" + build.string() + ")");
  return framework;
}

std::expected<std::unique_ptr<UnitySceneRuntime>, MissingComponent> UnityRuntimeLoader::load(
    const fs::path& framework, CodeLoader& loader) {
  if (!loader.loadBundle(framework)) return missing("framework load(" + framework.string() + ")");
  auto cls = loader.lookUpClass(kFrameworkClass);
  if (!cls || !cls->derivesFromNSObject()) return missing("UnityFramework class");
  auto instance = cls->makeInstance();
  if (!instance) return missing("UnityFramework class");
  for (std::string_view selector : {kSetDataBundleId, kAttachToWindow, kSetPausedBool, kInjectCursor})
    if (!instance->respondsToSelector(selector)) return missing("seam " + std::string(selector));
  const fs::path data = framework.parent_path().parent_path().parent_path() / "Contents/Resources/Data";
  return std::make_unique<UnitySceneRuntime>(std::move(instance), data.string());
}

std::expected<std::unique_ptr<SceneRuntime>, MissingComponent> UnityRuntimeLoader::loadFromPackage(
    const std::string& root, CodeLoader& loader) {
  std::error_code ec;
  fs::path package = fs::absolute(root, ec);
  if (ec) package = root;
  auto build = resolveBuild(package);
  if (!build) return std::unexpected(build.error());
  auto framework = validateBuild(*build);
  if (!framework) return std::unexpected(framework.error());
  auto runtime = load(*framework, loader);
  if (!runtime) return std::unexpected(runtime.error());
  return std::unique_ptr<SceneRuntime>(std::move(*runtime));
}

UnitySceneRuntime::UnitySceneRuntime(std::shared_ptr<FrameworkObject> instance, std::string dataBundlePath)
    : instance_(std::move(instance)), dataBundlePath_(std::move(dataBundlePath)) {}

std::expected<void, SceneHostError> UnitySceneRuntime::start(ui::Window& window) {
  if (!window.contentView()) return std::unexpected(SceneHostError::contentViewMissing);
  instance_->callWithString(UnityRuntimeLoader::kSetDataBundleId, dataBundlePath_);
  instance_->callWithWindow(UnityRuntimeLoader::kAttachToWindow, window);
  return {};
}

void UnitySceneRuntime::setPaused(bool paused) { instance_->callWithBool(UnityRuntimeLoader::kSetPausedBool, paused); }

void UnitySceneRuntime::injectCursor(double x, double y) {
  instance_->callWithDoubles(UnityRuntimeLoader::kInjectCursor, x, y);
}

}  // namespace velmora::scenehost
