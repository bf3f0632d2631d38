#pragma once
// A web package is shown from a private copy: staged under the temporary
// folder (mode 0700), every entry checked, every page given a fixed
// Content-Security-Policy. Copies are cached by a fingerprint of the source
// folder; copies left by engines that no longer run are swept at start.
// Main thread only.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "package_checks.hpp"
#include "velmora/result.hpp"

namespace velmora::engine {

inline constexpr const char* kCachedStagingPrefix = "velmora-webcache-";
inline constexpr const char* kStagingPrefix = "velmora-web-";
inline constexpr const char* kWebCacheEnv = "VELMORA_WEB_CACHE";

class WebPackage {
 public:
  static constexpr const char* policy =
      "default-src 'none'; script-src file: 'unsafe-inline'; style-src file: 'unsafe-inline'; "
      "img-src file: data:; font-src file:; media-src file:; connect-src 'none'; frame-src 'none'; "
      "child-src 'none'; worker-src 'none'; object-src 'none'; form-action 'none'; base-uri 'none'";
  // What every staged page begins with; the policy and `">` follow it.
  static constexpr const char* pagePrefix =
      "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"";

  struct Fingerprint {
    std::string sourceRoot;
    std::string powerPolicy;
    std::string digest;
    bool operator==(const Fingerprint&) const = default;
  };

  // A staged copy for `entry` of `directory`, reused from the cache when the
  // folder is unchanged. caching absent: cacheEnabled() of the environment.
  static Result<std::shared_ptr<WebPackage>> assemble(const std::filesystem::path& directory,
                                                      const std::filesystem::path& entry,
                                                      const std::string& powerPolicy,
                                                      std::optional<bool> caching = std::nullopt);
  // A new staged copy.
  static Result<std::shared_ptr<WebPackage>> stage(const std::filesystem::path& directory,
                                                   const std::filesystem::path& entry,
                                                   const std::string& powerPolicy = "auto", bool caching = false);
  // Unless VELMORA_WEB_CACHE is exactly "0".
  static bool cacheEnabled();
  // Removes cached copies whose owning process no longer runs. Never fails.
  static void sweepOrphans();
  // "alwaysActive" stays; anything else is "auto".
  static std::string normalizePowerPolicy(const std::string& text);
  // The digest text of a walk: "<count>:<bytes>|" and the sorted rows joined by ";".
  static std::string digest(size_t count, uintmax_t bytes, std::vector<std::string> rows);

  WebPackage(std::filesystem::path root, std::filesystem::path entry, std::string powerPolicy, bool ownsRoot)
      : root_(std::move(root)), entry_(std::move(entry)), powerPolicy_(std::move(powerPolicy)), ownsRoot_(ownsRoot) {}
  ~WebPackage();
  WebPackage(const WebPackage&) = delete;
  WebPackage& operator=(const WebPackage&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& entry() const { return entry_; }
  const std::string& powerPolicy() const { return powerPolicy_; }
  bool ownsRoot() const { return ownsRoot_; }
  // The folder stays on disk when this object goes.
  void disown() { ownsRoot_ = false; }

  // The process-wide cache, for checks.
  static void clearCacheForTesting();

 private:
  std::filesystem::path root_;
  std::filesystem::path entry_;
  std::string powerPolicy_;
  bool ownsRoot_;
};

}  // namespace velmora::engine
