#pragma once
// The now-playing adapter: the outside program that streams now-playing
// snapshots as JSON lines ("stream", "--no-diff", "--debounce=<ms>") and sends
// transport commands ("send", "2" / "4" / "5"). Its clients start it here and
// get its standard output in chunks and its end with the exit status on their
// own loop; each child is tracked by its handle (never by a remembered pid) and
// can be asked to terminate (SIGTERM) or killed (SIGKILL).
//
//   auto adapter = velmora::platform::chooseMediaAdapter({bundleFolder});
//   if (!adapter) …                                   // no adapter installed
//   auto child = adapter->start({"stream", "--no-diff", "--debounce=150"}, loop,
//                               {.output = [](std::string_view chunk) { … },
//                                .ended = [](velmora::ExitStatus s) { … }});
//   child.value()->terminate();
//
// Two kinds:
// - the outside program: "/usr/bin/perl" (found through the outside-program
//   runner, so VELMORA_OUTSIDE_BIN may hold a stand-in) with the root's
//   "mediaremote-adapter.pl" and "MediaRemoteAdapter.framework" paths, then the
//   arguments; standard error to the null device, environment and working
//   folder inherited; used when a resource root holds both entries;
// - the simulated adapter over the desktop's now-playing source: one line per
//   snapshot, {"type":"data","diff":false,"payload":{…}} or null when nothing
//   plays, at the start and after changes (coalesced over the debounce
//   milliseconds from the first change), and "send" acting on the source.
// A scenario with "adapter": false has neither (chooseMediaAdapter gives none).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/now_playing.hpp"
#include "velmora/process.hpp"
#include "velmora/result.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::platform {

inline constexpr const char* kMediaAdapterScript = "mediaremote-adapter.pl";
inline constexpr const char* kMediaAdapterFramework = "MediaRemoteAdapter.framework";
inline constexpr const char* kMediaAdapterInterpreter = "/usr/bin/perl";

struct MediaAdapterCallbacks {
  // A chunk of the child's standard output. Without it, the output goes to
  // the null device.
  std::function<void(std::string_view chunk)> output;
  // Once, after the last chunk.
  std::function<void(ExitStatus status)> ended;
};

// A started adapter child. Dropping the handle leaves the child running; its
// callbacks still come.
class MediaAdapterChild {
 public:
  virtual ~MediaAdapterChild() = default;
  // Until the end has been delivered.
  virtual bool running() const = 0;
  virtual void terminate() = 0;  // SIGTERM
  virtual void kill() = 0;       // SIGKILL
};
using MediaAdapterHandle = std::shared_ptr<MediaAdapterChild>;

class MediaAdapter {
 public:
  virtual ~MediaAdapter() = default;
  // The callbacks run on `loop`'s thread; start from that thread. The loop
  // outlives the children started on it.
  virtual Result<MediaAdapterHandle> start(const std::vector<std::string>& args, RunLoop& loop,
                                           MediaAdapterCallbacks callbacks) = 0;
  // "outside <root>" or "simulated".
  virtual std::string describe() const = 0;
};

// The first of `candidates` that holds both the script and the framework
// (plain existence checks), or none.
std::optional<std::filesystem::path> findMediaAdapterRoot(const std::vector<std::filesystem::path>& candidates);

class OutsideMediaAdapter final : public MediaAdapter {
 public:
  explicit OutsideMediaAdapter(std::filesystem::path root) : root_(std::move(root)) {}
  Result<MediaAdapterHandle> start(const std::vector<std::string>& args, RunLoop& loop,
                                   MediaAdapterCallbacks callbacks) override;
  std::string describe() const override { return "outside " + root_.string(); }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

class SimulatedMediaAdapter final : public MediaAdapter {
 public:
  explicit SimulatedMediaAdapter(NowPlaying& source) : source_(source) {}
  Result<MediaAdapterHandle> start(const std::vector<std::string>& args, RunLoop& loop,
                                   MediaAdapterCallbacks callbacks) override;
  std::string describe() const override { return "simulated"; }

 private:
  NowPlaying& source_;
};

// The outside adapter when one of `candidates` holds it; else the simulated
// one over `source`, unless the source says no adapter is installed (none).
std::unique_ptr<MediaAdapter> chooseMediaAdapter(const std::vector<std::filesystem::path>& candidates,
                                                 NowPlaying& source = NowPlaying::shared());

// The simulated adapter's line for a snapshot (without the newline).
std::string mediaAdapterLine(const std::optional<NowPlayingState>& state);

}  // namespace velmora::platform
