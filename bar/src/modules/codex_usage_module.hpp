#pragma once
// The AI-usage module: one bar item per known provider showing the share of
// its current usage limit used, with a countdown caption, a tooltip and a
// hover card of every usage window. Every 300 s, and at once when started,
// the enabled providers are queried on the module's own worker thread (a
// direct probe first where one exists, else the usage tool); the results
// are shown on the main thread only while their session is the current one.
//
//   auto usage = std::make_shared<CodexUsageModule>();
//   usage->configure({"codex", "zai"});
//   usage->start();   // queries at once
//   usage->stop();    // ends a running tool; late results are dropped
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "modules/placeholder_module.hpp"
#include "usage/agy_usage_card.hpp"
#include "usage/codex_usage_display.hpp"
#include "usage/usage_query.hpp"
#include "velmora/run_loop.hpp"
#include "views/module_item_view.hpp"
#include "views/module_pod.hpp"

namespace velmora::bar {

class CodexUsageModule : public PlaceholderModule, public std::enable_shared_from_this<CodexUsageModule> {
 public:
  using ProbeOutcome = CodexUsageDisplay::ProbeOutcome;
  using Reading = CodexUsageDisplay::Reading;
  // What the module reaches outside itself; tests swap each part.
  struct Environment {
    RunLoop* mainLoop = nullptr;  // the application's main loop when none
    Clock* queryClock = nullptr;  // the query worker's loop's clock; the system clock when none
    std::function<Instant()> now;
    std::function<std::optional<ProbeOutcome>(const std::string&)> nativeQuery;
    std::function<ProbeOutcome(const std::string&, QuerySession*)> query;
    std::function<void(const std::string&)> chipLine;  // standard error by default
  };

  CodexUsageModule();
  explicit CodexUsageModule(Environment env);
  ~CodexUsageModule() override;

  void start() override;
  void stop() override;

  void configure(const std::vector<std::string>& usageProviders);
  void applyReadings(const std::vector<CodexUsageDisplay::ProviderUsage>& aggregate, Instant now);
  void applyReadings(const std::vector<std::pair<std::string, Reading>>& readings, Instant now);
  void applyReadings(const std::vector<std::pair<std::string, double>>& percents);

  static std::string scopeLabel(const std::string& provider, const Reading& reading);
  static std::string multiWindowToolTip(const std::string& provider, const AgyWindowSelection& selection, Instant now);
  static std::optional<ProbeOutcome> nativeQuery(const std::string& provider);

  // The self-check of every usage part: the PASS or FAIL line (takes about a second).
  std::string statusLine() const override;
  static bool selftestCancellationProbe();
  // Empties the readings and hides every item and the pod.
  void hide();

  // Whether a refresh of `session` may still hand its results over: it is the
  // module's session, of the module's generation, and not cancelled.
  bool isCurrent(const std::shared_ptr<QuerySession>& session) const;
  // The self-check's hold on the session and generation.
  void adoptSession(std::shared_ptr<QuerySession> session, uint64_t generation) {
    session_ = std::move(session);
    generation_ = generation;
  }
  void replaceAgySelection(AgyWindowSelection selection) { agySelection_ = std::move(selection); }

  std::shared_ptr<ModulePod> pod() const { return pod_; }
  const std::vector<std::string>& providers() const { return enabledProviders_; }
  const std::shared_ptr<ModuleItemView>& item(const std::string& provider) const { return providerItems_.at(provider); }
  uint64_t generation() const { return generation_; }
  bool isRunning() const { return session_ != nullptr; }
  const std::vector<std::pair<std::string, Reading>>& currentReadings() const { return currentReadings_; }
  const AgyWindowSelection& agySelection() const { return agySelection_; }
  // The usage card last made for a hover, while the hover card still holds it.
  std::shared_ptr<AgyUsageCardView> usageCard() const { return activeUsageCard_.lock(); }

 private:
  void renderReadings(Instant now);
  void queueRefresh(std::shared_ptr<QuerySession> session);
  void refresh(const std::shared_ptr<QuerySession>& session, std::vector<std::string> providers);
  void presentUsageCard(const std::string& provider, ui::View& anchor);
  void updateUsageCard(AgyUsageCardView& card, const std::string& provider);
  void installHandlers();
  void ensureWorker();
  Instant now() const { return env_->now(); }

  RunLoop& mainLoop();

  std::shared_ptr<const Environment> env_;
  std::shared_ptr<ModulePod> pod_;
  std::map<std::string, std::shared_ptr<ModuleItemView>> providerItems_;
  uint64_t generation_ = 0;
  std::shared_ptr<QuerySession> session_;
  std::optional<RunLoop::TimerId> countdownTimer_;
  std::vector<std::pair<std::string, Reading>> currentReadings_;
  AgyWindowSelection agySelection_;
  std::weak_ptr<AgyUsageCardView> activeUsageCard_;
  std::optional<std::string> activeUsageCardProvider_;
  std::weak_ptr<ui::View> agyAnchor_;
  std::vector<std::string> enabledProviders_;

  // The query worker: a thread with its own run loop; its timer only while running.
  std::unique_ptr<RunLoop> queryLoop_;
  std::thread queryThread_;
  // The query timer, set and cancelled on the worker's loop.
  std::shared_ptr<RunLoop::TimerId> timer_;
  // The enabled list as the timer's refreshes read it.
  std::mutex listLock_;
  std::vector<std::string> queuedList_;
};

}  // namespace velmora::bar
