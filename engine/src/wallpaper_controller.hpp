#pragma once
// WallpaperController: the one object that owns everything the engine shows —
// windows, players, web views, timers, the active.json watch — used on the
// main loop's thread only. Split by concern over several source files:
// lifecycle and teardown, the contract watch, application, window builders,
// readiness reports, video adoption, and the hooks that later features fill.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "active_contract.hpp"
#include "content_rule_list.hpp"
#include "desktop.hpp"
#include "display_assignment.hpp"
#include "media_palette.hpp"
#include "media_remote_client.hpp"
#include "performance_rules.hpp"
#include "playback_state.hpp"
#include "scene_host.hpp"
#include "system_audio_tap.hpp"
#include "video_player.hpp"
#include "wallpaper_window.hpp"
#include "web_package.hpp"
#include "web_power_policy.hpp"
#include "web_view.hpp"
#include "velmora/end_signals.hpp"
#include "velmora/file_watch.hpp"
#include "velmora/json.hpp"
#include "velmora/leftovers.hpp"
#include "velmora/result.hpp"
#include "velmora/run_loop.hpp"

namespace velmora::engine {

inline constexpr const char* kApplyLinePrefix = "VELMORA_APPLY ";
inline constexpr const char* kIgnoringPrefix = "Velmora: ignoring active.json: ";
// A package refused by its checks is named by the file that failed them:
// "Velmora: ignoring <file>: <reason>".
inline constexpr const char* kIgnoringPackagePrefix = "Velmora: ignoring ";
// The packages' folder in the support folder.
inline constexpr const char* kLibraryFolderName = "library";
inline constexpr const char* kAdoptedPrefix = "Velmora: 영상 입항 ";
inline constexpr const char* kAdoptedArrow = " ← ";
inline constexpr const char* kAdoptFailedPrefix = "Velmora: 영상 입항 실패(";
inline constexpr const char* kAdoptFailedSuffix = ") — 직접 재생으로 폴백";
inline constexpr const char* kBridgeHandlerName = "velmoraBridge";
inline constexpr const char* kPlaybackLogPrefix = "PLAYBACK shouldPlay=";
inline constexpr const char* kPlaybackStateFailedPrefix = "Velmora: playback state write failed: ";
inline constexpr const char* kWebPauseAttention =
    "ATTENTION: WKWebView media paused and cooperative window.velmora.pause() requested; pages without a hook may "
    "continue arbitrary JavaScript timers. Full JavaScript suspension is not guaranteed.";

// Reasons of the readiness lines this engine decides itself.
inline constexpr const char* kReasonNoScreens = "no-screens";
inline constexpr const char* kReasonTimeout = "timeout";
inline constexpr const char* kReasonPlayerFailed = "player-failed";
inline constexpr const char* kReasonPlayerItemFailed = "player-item-failed";
inline constexpr const char* kReasonLooperFailed = "looper-failed";
inline constexpr const char* kReasonWebContentProcessTerminated = "web-content-process-terminated";
// The readiness identifier of web windows built without a contract.
inline constexpr const char* kWebReadinessID = "web";

struct ReadinessPolicy {
  static constexpr double videoAckSettle = 0.3;
  static constexpr double deadline = 15.0;
};

// The video layer gravity a gravity word maps to.
std::string videoGravity(const std::string& gravity);

// Where the engine's lines go: standard output (reports) and standard error
// (diagnostics), each call one whole line with its line feed.
struct EngineOutput {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
  static EngineOutput standardStreams();
};

enum class SlotKind { video, web };

struct ScreenSlot {
  std::string displayID;
  Frame frame;
  std::string packagePath;
  SlotKind kind = SlotKind::video;
  std::shared_ptr<WallpaperWindow> window;
  std::shared_ptr<QueuePlayer> player;
  std::shared_ptr<PlayerLooper> looper;
  std::shared_ptr<PlayerLayer> playerLayer;
  std::shared_ptr<WebView> webView;
  std::shared_ptr<WebPackage> webPackage;
  std::string packageGravity = "cover";
  std::optional<std::string> overrideGravity;
  double manifestVolume = 0;
  std::optional<double> volumeOverride;
  double playbackRate = 1;
  int fpsLimit = 0;
  json::Object defaultProperties;
  json::Object propertyOverrides;
  bool receivesAudio = false;
  bool webCursorFeedEnabled = false;
  bool audioListenerRegistered = false;
  bool mediaListenerRegistered = false;
  std::optional<std::string> lastPushedPropsJSON;
  std::optional<std::string> lastPushedGeneralJSON;
  std::optional<bool> lastPushedPaused;
  std::optional<bool> lastPushedAudioMuted;
  std::optional<double> lastPushedAudioVolume;
};

struct DisplayContent {
  enum class Kind { none, video, web };
  Kind kind = Kind::none;
  std::filesystem::path webRoot;  // web: the staged package's folder
};

struct PreparedTarget {
  std::string displayID;
  Frame frame;
  std::optional<Screen> screen;
  std::filesystem::path packageURL;
  std::filesystem::path entryURL;
  json::Object manifest;
  std::string type;
  std::shared_ptr<WebPackage> webPackage;
  ResolvedDisplayTarget target;
};

// The video named on a command line: the first argument that does not begin
// with "--" (every option is skipped).
std::optional<std::filesystem::path> videoArgument(const std::vector<std::string>& arguments);

// Removes from each package of `library` the manifest an adoption staged
// and never put in place because its engine was killed (".wall.json." and a
// UUID), as velmora/leftovers.hpp takes what killed runs left, `started`
// standing for this process's start; the number removed.
size_t removeLeftManifests(const std::filesystem::path& library,
                           std::chrono::system_clock::time_point started = leftovers::process_started());
// Removes, as above, the packages of `library` that adoptions left without
// their manifest (a killed one's folder, with the video copied in part or
// whole), then the staged manifests; the number of both removed.
size_t removeLeftAdoptions(const std::filesystem::path& library,
                           std::chrono::system_clock::time_point started = leftovers::process_started());

struct ControllerOptions {
  std::vector<std::string> arguments;   // after the program name
  std::string executablePath;           // the program name as started; the scene host sits beside it
  // SIGTERM (and SIGINT, SIGHUP) stop the wallpapers, then onTerminate
  // asks the application to end, given the signal.
  bool handleTerminationSignal = true;
  std::function<void(int signal)> onTerminate;
  // The web views' rule-list store; absent: compiled here, its completion
  // posted to the main loop as the store would deliver it.
  ContentRuleListCompiler compileRuleList;
  // Makes the web views; absent: views that only record what they are asked.
  WebViewFactory makeWebView;
  // Runs between the interaction rewrite's read of active.json and its
  // check before the rename (tests: another writer's change lands there).
  std::function<void()> beforeInteractionRename;
  // The system output's tap source; absent: the process's.
  platform::SimAudioTaps* audioTaps = nullptr;
  // The now-playing adapter for each launch of the stream; absent: the
  // outside program when a resource folder holds it, else the simulated one.
  EngineMediaRemoteClient::AdapterFactory mediaAdapter;
};

class WallpaperController {
 public:
  WallpaperController(RunLoop& loop, Desktop& desktop, EngineOutput output, std::filesystem::path video,
                      ControllerOptions options = {});
  ~WallpaperController();
  WallpaperController(const WallpaperController&) = delete;
  WallpaperController& operator=(const WallpaperController&) = delete;

  void start();
  void stop();
  void teardown();

  // <VELMORA_SUPPORT_DIR or ~/Library/Application Support/Velmora>/active.json, at every use.
  std::filesystem::path activeJSONPath() const;
  void pollActiveJSON();
  void watchActiveJSON();

  void applyContract(const ActiveContract& contract, const std::optional<std::string>& rawData);
  void buildWindows();
  void buildPreparedTargets(std::vector<PreparedTarget> targets, const ActiveContract& contract);

  void startReadinessWatch(int64_t generation, size_t expectedScreens, std::string readinessID);
  void stopReadinessWatch();
  std::optional<std::string> readinessFailure() const;
  void emitReadiness(std::string_view event, std::string_view id, std::optional<std::string_view> reason = {});

  std::optional<std::filesystem::path> adoptVideoAsPackage(const std::filesystem::path& video);

  // The one place where play, pause, mute, rate and the web power state are
  // applied; idempotent.
  void applyPlaybackState();
  // Registers the desktop's notifications and the one-second sampler.
  void setupObservers();
  // One tick of the sampler of the playback rules' inputs.
  void sampleRuleInputs();
  void readIsOnBattery();
  void togglePause();
  void setPausedByUser(bool paused) { isPausedByUser_ = paused; }
  // Displays were added, removed or rearranged.
  void handleDisplayChange();
  // Other applications' normal windows, in screen coordinates.
  std::vector<Frame> coveringWindowFrames();

  // ---- scenes ----
  // The package's own executable; its end shows the current video again.
  void launchScene(const std::filesystem::path& entry);
  // A Unity build in the scene host, which the playback pass keeps running.
  void launchUnityScene(const std::filesystem::path& packageURL, const json::Object& manifest);
  std::shared_ptr<SceneHostProcess> spawnLiveSceneHost(const std::filesystem::path& packageRoot,
                                                       const std::string& runtime);
  // Starts the plain scene again with pointer input flipped.
  void toggleSceneInteraction();
  // Ends any scene; a plain scene ended here reports nothing.
  void stopScene();
  SceneHostSupervisor& sceneSupervisor();
  const std::optional<Child>& sceneProcess() const { return sceneProcess_; }
  bool sceneSuspended() const { return sceneSuspended_; }
  bool sceneInteractive() const { return sceneInteractive_; }
  const std::optional<std::pair<std::filesystem::path, std::string>>& activeUnityScene() const {
    return activeUnityScene_;
  }

  // ---- interaction and the cursor feed ----
  // Web wallpaper windows take the pointer and keys (Escape leaves), or lie
  // behind everything again.
  void setInteractive(bool interactive);
  // Records the request in active.json, then applies it.
  void updateInteractionRequest(bool interactive);
  void toggleInteraction();
  bool canInteractWithWeb() const { return !webViews_.empty(); }
  bool webInteractionActive() const { return isInteractive_; }
  void installWebCursorMonitorIfNeeded();
  void scheduleWebCursorFlush();
  void flushWebCursor();
  // An event delivered to the engine: while interactive, into the page of
  // the wallpaper window it falls in.
  void routeInteractiveEvent(const DesktopEvent& event);
  bool lastRequestedInteraction() const { return lastRequestedInteraction_; }
  int64_t webCursorFeedCount() const { return webCursorFeedCount_; }
  bool hasWebCursorMonitor() const { return webCursorMonitor_ != 0; }
  bool hasEscapeMonitors() const { return escapeMonitor_ != 0 || globalEscapeMonitor_ != 0; }

  // ---- the parts of the playback pass and teardown per feature ----
  void pushWebProperties(ScreenSlot& slot);
  void stopAudioTap();
  void stopMediaClient();
  // The parts of applyPlaybackState() that belong to scenes, web views, the
  // audio tap and the now-playing client.
  void syncScenePlayback(const PlaybackDirective& directive);
  void applyWebPlaybackState(const PlaybackDirective& directive, bool lowPower);
  void syncAudioTapState();
  void syncMediaClientState();

  // ---- the audio spectrum and now playing for web pages ----
  // The 128 values to the listening pages that are shown.
  void dispatchAudioSpectrum(const AudioSpectrumAnalyzer::Spectrum& values);
  const std::shared_ptr<SystemAudioTap>& audioTap() const { return audioTapBox_; }
  // The loaded, shown pages with a media listener, in slot order.
  std::vector<std::shared_ptr<WebView>> subscribedMediaWebViews() const;
  void pushMediaState(const std::optional<EngineMediaState>& state, const std::vector<std::shared_ptr<WebView>>& views,
                      bool forceThumbnail);
  void dispatchMediaDict(const json::Object& object, std::string_view fn,
                         const std::vector<std::shared_ptr<WebView>>& views);
  void startMediaTimelineTimerIfNeeded();
  const std::shared_ptr<EngineMediaRemoteClient>& mediaClient() const { return mediaClient_; }
  const std::optional<EngineMediaState>& latestMediaState() const { return latestMediaState_; }
  bool hasMediaTimelineTimer() const { return mediaTimelineTimer_.has_value(); }
  // A web view hidden for the debounce becomes a still image in its window;
  // a restored one is its window's content again. `autoWebOverride`: the
  // caller's auto flag, or nothing to look it up.
  void detachWebViewWithSnapshot(const std::shared_ptr<WebView>& view, std::optional<bool> autoWebOverride);
  void restoreWebView(const std::shared_ptr<WebView>& view);
  // The picture of one of the wallpaper windows: its page's, the still
  // image while it stands in, or the frame its video shows now (decoded on
  // the media thread, answered on the loop); an error for any other window.
  void snapshotWindow(uint64_t windowNumber, std::function<void(Result<WebSnapshot>)> done);
  // The web windows of a staged package, without a contract.
  void rebuildWebWindows(const std::filesystem::path& root);
  void buildWebWindows(const std::filesystem::path& packageRoot);
  void installWebWindows(const std::filesystem::path& packageRoot, const std::shared_ptr<ContentRuleList>& rules);

  // ---- the web views' delegate ----
  bool decideNavigationPolicy(WebView& view, const NavigationAction& action);
  void webViewDidFinish(WebView& view);
  void webViewDidFail(WebView& view, const std::string& description);
  void webViewContentProcessDidTerminate(WebView& view);
  // A page's message to the engine.
  void handleWebBridgeMessage(WebView& view, const std::string& name, const json::Value& body);

  // ---- state, for the program and for checks ----
  const DisplayContent& displayContent() const { return displayContent_; }
  const std::vector<ScreenSlot>& slots() const { return slots_; }
  const std::vector<std::shared_ptr<WallpaperWindow>>& windows() const { return windows_; }
  const std::vector<std::shared_ptr<QueuePlayer>>& players() const { return players_; }
  const std::vector<std::shared_ptr<PlayerLayer>>& playerLayers() const { return playerLayers_; }
  const std::vector<std::shared_ptr<PlayerLooper>>& loopers() const { return loopers_; }
  const std::vector<std::shared_ptr<WebView>>& webViews() const { return webViews_; }
  const std::optional<ActiveContract>& currentContract() const { return currentContract_; }
  const std::filesystem::path& currentVideo() const { return currentVideo_; }
  const std::optional<std::string>& lastAppliedData() const { return lastAppliedData_; }
  const std::optional<std::string>& lastAppliedActive() const { return lastAppliedActive_; }
  bool hasAppliedContractState() const { return hasAppliedContractState_; }
  int64_t readinessGeneration() const { return readinessGeneration_; }
  bool isPausedByContract() const { return isPausedByContract_; }
  bool isPausedByUser() const { return isPausedByUser_; }
  bool isOnBattery() const { return isOnBattery_; }
  bool isInteractive() const { return isInteractive_; }
  const PerformanceRules& currentRules() const { return currentRules_; }
  const FullscreenPausePolicy& fullscreenPause() const { return fullscreenPause_; }
  const std::optional<PlaybackDirective>& lastDirective() const { return lastDirective_; }
  bool lastMaximizedCovering() const { return lastMaximizedCovering_; }
  bool lastOtherAudioPlaying() const { return lastOtherAudioPlaying_; }
  const std::set<std::string>& lastRunningBundleIDs() const { return lastRunningBundleIDs_; }
  const std::string& packageGravity() const { return packageGravity_; }
  const std::optional<std::string>& activeGravityOverride() const { return activeGravityOverride_; }
  const std::shared_ptr<WebPackage>& webPackage() const { return webPackage_; }
  const std::set<const WebView*>& loadedWebViews() const { return loadedWebViews_; }
  std::map<const WebView*, WebPowerSignal>& webPowerSignals() { return webPowerSignals_; }
  const std::map<const WebView*, std::shared_ptr<ImageView>>& webSnapshots() const { return webSnapshots_; }
  const std::set<const WebView*>& webSnapshotPending() const { return webSnapshotPending_; }
  const std::optional<std::filesystem::path>& currentWebEntry() const { return currentWebEntry_; }
  void setCurrentWebEntry(std::optional<std::filesystem::path> entry) { currentWebEntry_ = std::move(entry); }
  bool isWatching() const { return activeJSONWatcher_ != nullptr; }
  double lastWatcherFire() const { return lastWatcherFire_; }

 private:
  void snapshotVideo(uint64_t windowNumber, const PlayerLayer& layer, Frame frame,
                     std::function<void(Result<WebSnapshot>)> done);
  struct ReadinessWatch {
    bool finished = false;
    bool settlePending = false;
  };
  struct Observation {
    std::weak_ptr<void> owner;
    StatusObservers* observers;
    uint64_t token;
  };

  void reject(const std::string& description);
  void reject(const PackageFault& fault);
  void evaluateReadiness(int64_t generation, const std::shared_ptr<ReadinessWatch>& watch,
                         size_t expected, const std::string& id);
  void settleReadiness(int64_t generation, const std::shared_ptr<ReadinessWatch>& watch, size_t expected,
                       const std::string& id);
  bool allPlayersReady(size_t expected) const;
  void cancelTimer(std::optional<RunLoop::TimerId>& timer);
  std::shared_ptr<WallpaperWindow> makeWindow(Frame frame);
  void buildVideoTarget(const PreparedTarget& target, const ActiveContract& contract);
  void buildWebTargets(const std::vector<PreparedTarget>& webTargets, const ActiveContract& contract,
                       const std::shared_ptr<ContentRuleList>& ruleList);
  // The rule list compiled by the store (or here); the completion comes later, on the loop.
  void compileRuleList(std::string rules,
                       std::function<void(std::shared_ptr<ContentRuleList>, std::optional<std::string>)> completion);
  // A web view of ours with its configuration and the controller as its delegate.
  std::shared_ptr<WebView> makeWebView(const Frame& frame, const std::string& powerPolicy, int initialRate,
                                       const std::shared_ptr<ContentRuleList>& rules);
  // The web step's parts: one view's power state, and whether a view must
  // show its still image now (fresh covering windows and Low Power Mode).
  void pushWebPowerSignal(WebView& view, const WebPowerSignal& signal, ScreenSlot* slot);
  bool webViewMustDetach(const WebView& view, bool autoWeb);
  std::shared_ptr<WallpaperWindow> windowShowing(const WebView& view) const;
  void webSnapshotCompleted(const std::weak_ptr<WebView>& view, const std::weak_ptr<WallpaperWindow>& window,
                            int64_t generation, bool autoWeb, std::optional<WebSnapshot> image);
  void applyVideoSlots(const PlaybackDirective& directive);
  void applyPlayersWithoutSlots(const PlaybackDirective& directive);
  void writePlaybackLog(const PlaybackDirective& directive, bool lowPower);
  // What the wallpapers do and what holds them, for velmora_ui: written
  // beside active.json when it changes, removed when the controller stops.
  void publishPlaybackState(const PlaybackVerdict& verdict);
  void withdrawPlaybackState();
  std::filesystem::path playbackStatePath() const;
  void sampleApplications(bool& applied);
  void handleNotification(DesktopNotification notification);
  std::vector<std::shared_ptr<WallpaperWindow>> interactionTargets() const;
  void removeEscapeMonitors();
  void removeWebCursorMonitor();
  // Rewrites the interactive key of active.json; false when the file does
  // not describe what is shown (or cannot be read).
  enum class RequestWrite { written, notOurs, unreadable, failed };
  RequestWrite writeInteractionRequest(bool interactive, std::string& written, std::string& error);
  void sceneProcessEnded(const std::filesystem::path& entry);
  std::string sceneReadinessID(const std::filesystem::path& url) const;
  void installTerminationSignal();
  void removeTerminationSignal();

  RunLoop& loop_;
  Desktop& desktop_;
  EngineOutput output_;
  ControllerOptions options_;
  std::unique_ptr<MediaLoader> mediaLoader_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  DisplayContent displayContent_;
  std::vector<ScreenSlot> slots_;
  std::optional<ActiveContract> currentContract_;
  DisplayMode currentDisplayMode_ = DisplayMode::clone;
  PerformanceRules currentRules_;
  bool audioTapErrorLogged_ = false;
  std::shared_ptr<SystemAudioTap> audioTapBox_;
  std::shared_ptr<EngineMediaRemoteClient> mediaClient_;
  std::optional<EngineMediaState> latestMediaState_;
  std::optional<RunLoop::TimerId> mediaTimelineTimer_;
  std::optional<std::string> lastMediaThumbnailArtworkKey_;
  std::optional<EngineMediaPalette::Colors> lastMediaThumbnailColors_;
  std::filesystem::path currentVideo_;
  std::optional<std::filesystem::path> currentWebEntry_;
  std::shared_ptr<WebPackage> webPackage_;
  bool sceneInteractive_ = false;
  bool sceneHostInteractive_ = false;
  std::optional<Child> sceneProcess_;
  ProcessWatch sceneProcessWatch_;
  bool sceneSuspended_ = false;
  uint64_t sceneLaunchSerial_ = 0;
  std::optional<std::pair<std::filesystem::path, std::string>> activeUnityScene_;
  std::unique_ptr<SceneHostSupervisor> sceneSupervisor_;
  std::vector<std::shared_ptr<WebView>> webViews_;
  std::set<const WebView*> loadedWebViews_;
  std::map<const WebView*, WebPowerSignal> webPowerSignals_;
  std::map<const WebView*, std::shared_ptr<ImageView>> webSnapshots_;
  std::set<const WebView*> webSnapshotPending_;
  bool isInteractive_ = false;
  std::optional<RunningApplication> previousApplication_;
  uint64_t escapeMonitor_ = 0;
  uint64_t globalEscapeMonitor_ = 0;
  std::weak_ptr<WallpaperWindow> interactiveKeyWindow_;
  bool eventHandlerInstalled_ = false;
  bool webCursorFeedEnabled_ = false;
  uint64_t webCursorMonitor_ = 0;
  std::optional<Point> webCursorLatest_;
  double webCursorPrimaryHeight_ = 0;
  bool webCursorFlushPending_ = false;
  int64_t webCursorFeedCount_ = 0;
  std::vector<std::shared_ptr<WallpaperWindow>> windows_;
  std::vector<std::shared_ptr<QueuePlayer>> players_;
  std::vector<std::shared_ptr<PlayerLayer>> playerLayers_;
  std::vector<std::shared_ptr<PlayerLooper>> loopers_;
  std::string packageGravity_ = "cover";
  std::optional<std::string> activeGravityOverride_;
  bool isPausedByUser_ = false;
  bool isPausedByContract_ = false;
  bool isOnBattery_ = false;
  FullscreenPausePolicy fullscreenPause_{2.0, 1.0};
  bool lastMaximizedCovering_ = false;
  bool lastOtherAudioPlaying_ = false;
  std::set<std::string> lastRunningBundleIDs_;
  std::set<std::string> lastRunningAppNames_;
  std::optional<std::string> lastFrontmostBundleID_;
  std::optional<std::string> lastFrontmostAppName_;
  std::optional<PlaybackDirective> lastDirective_;
  std::optional<bool> lastLoggedShouldPlay_;
  std::optional<PlaybackState> publishedPlayback_;
  bool pauseAttentionEmitted_ = false;
  bool observersRegistered_ = false;
  bool batteryObserved_ = false;
  std::optional<RunLoop::TimerId> coverageTimer_;
  std::optional<std::string> lastAppliedData_;
  std::optional<std::string> lastAppliedActive_;
  bool lastRequestedInteraction_ = false;
  bool hasAppliedContractState_ = false;
  std::optional<RunLoop::TimerId> pollTimer_;
  std::unique_ptr<FileWatcher> activeJSONWatcher_;
  double lastWatcherFire_ = 0;
  std::vector<Observation> readinessObservers_;
  std::optional<RunLoop::TimerId> readinessSettleTimer_;
  std::optional<RunLoop::TimerId> readinessDeadlineTimer_;
  double readinessWatchStarted_ = 0;
  int64_t readinessGeneration_ = 0;
  end_signals::Watch terminationSignal_;
};

}  // namespace velmora::engine
