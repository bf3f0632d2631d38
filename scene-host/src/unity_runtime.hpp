#pragma once
// The Unity runtime: finds the player framework a scene package carries
// through its manifest, checks the package and the build, loads the
// framework through a code loader and drives one instance of its class.
//
// Loading code is behind CodeLoader. The program's loader (systemCodeLoader)
// loads nothing: this desktop has no loader for the player's code bundles,
// and code that arrives inside a package is never run. Every check before the
// load still runs, so a package is judged exactly; the load itself fails.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "scene_runtime.hpp"

namespace velmora::scenehost {

// An instance of the framework's class, as the object runtime offers it: each
// call looks up the instance's implementation of the selector and calls it.
class FrameworkObject {
 public:
  virtual ~FrameworkObject() = default;
  virtual bool respondsToSelector(std::string_view selector) const = 0;
  virtual void callWithString(std::string_view selector, const std::string& value) = 0;
  virtual void callWithWindow(std::string_view selector, ui::Window& window) = 0;
  virtual void callWithBool(std::string_view selector, bool value) = 0;
  virtual void callWithDoubles(std::string_view selector, double first, double second) = 0;
};

class FrameworkClass {
 public:
  virtual ~FrameworkClass() = default;
  virtual bool derivesFromNSObject() const = 0;
  // Plain allocation and init.
  virtual std::shared_ptr<FrameworkObject> makeInstance() = 0;
};

class CodeLoader {
 public:
  virtual ~CodeLoader() = default;
  // Opens the folder as a code bundle and loads its code into the process;
  // false when the bundle cannot be made or its code cannot be loaded.
  virtual bool loadBundle(const std::filesystem::path& bundle) = 0;
  // The class of that name in the object runtime, or null.
  virtual std::shared_ptr<FrameworkClass> lookUpClass(std::string_view name) = 0;
};

// The program's loader: it opens no bundle, so every load fails.
CodeLoader& systemCodeLoader();

class UnitySceneRuntime : public SceneRuntime {
 public:
  UnitySceneRuntime(std::shared_ptr<FrameworkObject> instance, std::string dataBundlePath);
  std::expected<void, SceneHostError> start(ui::Window& window) override;
  void setPaused(bool paused) override;
  void injectCursor(double x, double y) override;
  void stop() override {}

  const std::string& dataBundlePath() const { return dataBundlePath_; }

 private:
  const std::shared_ptr<FrameworkObject> instance_;
  const std::string dataBundlePath_;
};

namespace UnityRuntimeLoader {

// What is missing or wrong in the package, its build or the framework.
struct MissingComponent {
  std::string component;
  std::string description() const;
  bool operator==(const MissingComponent&) const = default;
};

inline constexpr std::string_view kFrameworkClass = "UnityFramework";
// The four methods the host calls, in the order they are checked.
inline constexpr std::string_view kSetDataBundleId = "setDataBundleId:", kAttachToWindow = "attachToWindow:",
                                  kSetPausedBool = "setPausedBool:", kInjectCursor = "injectCursorX:Y:";

std::expected<std::unique_ptr<SceneRuntime>, MissingComponent> loadFromPackage(
    const std::string& root, CodeLoader& loader = systemCodeLoader());
// The player application bundle the manifest names, inside the package.
std::expected<std::filesystem::path, MissingComponent> resolveBuild(const std::filesystem::path& packageRoot);
// The framework bundle of a build that has it and its data folder.
std::expected<std::filesystem::path, MissingComponent> validateBuild(const std::filesystem::path& build);
std::expected<std::unique_ptr<UnitySceneRuntime>, MissingComponent> load(const std::filesystem::path& framework,
                                                                         CodeLoader& loader = systemCodeLoader());

}  // namespace UnityRuntimeLoader

}  // namespace velmora::scenehost
