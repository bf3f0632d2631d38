#include "modules/codex_usage_module.hpp"

#include <cmath>
#include <future>
#include <iostream>

#include "cards/chip_hover_card.hpp"
#include "design/design_tokens.hpp"
#include "platform/ui/application.hpp"
#include "platform/ui/layer.hpp"
#include "settings/bar_settings.hpp"
#include "usage/native_usage_probe.hpp"
#include "usage/provider_icon.hpp"
#include "usage/usage_status_line.hpp"
#include "usage/usage_text.hpp"

namespace velmora::bar {

namespace U = CodexUsageDisplay;

namespace {

CodexUsageModule::Environment withDefaults(CodexUsageModule::Environment env) {
  if (!env.now) env.now = [] { return std::chrono::system_clock::now(); };
  if (!env.nativeQuery) env.nativeQuery = [](const std::string& p) { return CodexUsageModule::nativeQuery(p); };
  if (!env.query) env.query = [](const std::string& p, QuerySession* s) { return UsageQuery::query(p, s); };
  if (!env.chipLine) env.chipLine = [](const std::string& line) { std::cerr << line << '\n' << std::flush; };
  return env;
}

// The reset time as the user's locale writes a short date and time, in the
// system's zone.
std::string resetDate(Instant t) {
  static const DateFormatter format = DateFormatter::localizedShort();
  return format.format(t);
}

std::string percentText(double percent) { return std::to_string(int64_t(std::floor(percent))); }

void markAncestorsForLayout(ui::View* v) {
  for (; v; v = v->superview()) v->setNeedsLayout();
}

}  // namespace

CodexUsageModule::CodexUsageModule() : CodexUsageModule(Environment{}) {}

namespace {
std::vector<ui::ViewRef> providerItemViews() {
  std::vector<ui::ViewRef> items;
  for (const std::string& p : U::kProviders) {
    auto item = ui::make<ModuleItemView>(std::nullopt, DesignTokens::textMuted(), std::string(), DesignTokens::textMuted());
    item->setImage(ProviderIcon::image(p), DesignTokens::textMuted());
    item->setLabelFont(DesignTokens::numFont());
    item->setHidden(true);
    items.push_back(item);
  }
  return items;
}
}  // namespace

CodexUsageModule::CodexUsageModule(Environment env)
    : PlaceholderModule("codex-usage", ui::make<ModulePod>(providerItemViews())),
      env_(std::make_shared<const Environment>(withDefaults(std::move(env)))),
      pod_(std::static_pointer_cast<ModulePod>(view())),
      enabledProviders_(defaultEnabledUsageProviders()) {
  for (std::size_t i = 0; i < U::kProviders.size(); ++i)
    providerItems_[U::kProviders[i]] = std::static_pointer_cast<ModuleItemView>(pod_->items().at(i));
  queuedList_ = enabledProviders_;
}

CodexUsageModule::~CodexUsageModule() {
  if (countdownTimer_) mainLoop().cancel_timer(*countdownTimer_);
  if (session_) session_->cancel();
  if (queryLoop_) {
    queryLoop_->stop();
    queryThread_.join();
  }
}

RunLoop& CodexUsageModule::mainLoop() {
  return env_->mainLoop ? *env_->mainLoop : ui::Application::shared().mainLoop();
}

void CodexUsageModule::installHandlers() {
  std::weak_ptr<CodexUsageModule> weak = weak_from_this();
  for (const std::string& p : U::kProviders) {
    auto& item = providerItems_[p];
    if (item->onHover()) continue;
    if (p == "antigravity") {
      item->setOnHover([weak](bool inside, ui::View& v) {
        auto self = weak.lock();
        if (!self) return;
        self->agyAnchor_ = inside ? v.weak_from_this() : std::weak_ptr<ui::View>();
        self->agySelection_.hovering = inside;
        self->renderReadings(self->now());
        if (inside)
          self->presentUsageCard("antigravity", v);
        else
          ChipHoverCard::shared().scheduleDismiss();
      });
      item->setOnActivate([weak](ui::View&) {
        auto self = weak.lock();
        if (!self) return;
        self->agySelection_ = self->agySelection_.advanced();
        self->renderReadings(self->now());
      });
    } else {
      item->setOnHover([weak, p](bool inside, ui::View& v) {
        auto self = weak.lock();
        if (!self) return;
        if (inside)
          self->presentUsageCard(p, v);
        else
          ChipHoverCard::shared().scheduleDismiss();
      });
    }
  }
}

void CodexUsageModule::ensureWorker() {
  if (queryLoop_) return;
  queryLoop_ = env_->queryClock ? std::make_unique<RunLoop>(*env_->queryClock) : std::make_unique<RunLoop>();
  RunLoop* loop = queryLoop_.get();
  std::promise<void> ready;
  auto started = ready.get_future();
  queryThread_ = std::thread([loop, &ready] {
    loop->post([&ready] { ready.set_value(); });
    loop->run();
  });
  started.wait();
}

void CodexUsageModule::start() {
  if (session_) return;
  PlaceholderModule::start();
  installHandlers();
  ensureWorker();
  ++generation_;
  session_ = std::make_shared<QuerySession>(generation_);
  timer_ = std::make_shared<RunLoop::TimerId>(0);
  std::weak_ptr<CodexUsageModule> weak = weak_from_this();
  RunLoop* loop = queryLoop_.get();
  auto session = session_;
  auto timer = timer_;
  RunLoop* main = &mainLoop();
  // The worker reads only what it was handed, never the module itself.
  auto tick = [this, session] {
    std::vector<std::string> list;
    {
      std::lock_guard<std::mutex> g(listLock_);
      list = queuedList_;
    }
    refresh(session, std::move(list));
  };
  loop->post([loop, timer, tick] { *timer = loop->add_timer(Nanos(0), std::chrono::seconds(UsageQuery::cadenceSeconds), tick); });
  countdownTimer_ = main->add_timer(std::chrono::seconds(60), std::chrono::seconds(60), [weak] {
    auto self = weak.lock();
    if (self && !self->currentReadings_.empty()) self->renderReadings(self->now());
  });
}

void CodexUsageModule::refresh(const std::shared_ptr<QuerySession>& session, std::vector<std::string> providers) {
  // Runs on the worker; touches only the session, the environment and the main loop.
  std::vector<std::pair<std::string, ProbeOutcome>> outcomes;
  for (const std::string& p : providers) {
    if (session->cancelled()) return;
    std::optional<ProbeOutcome> outcome = env_->nativeQuery(p);
    if (!outcome) outcome = env_->query(p, session.get());
    if (session->cancelled()) return;
    outcomes.emplace_back(p, std::move(*outcome));
  }
  auto aggregate = U::aggregate(outcomes);
  std::weak_ptr<CodexUsageModule> weak = weak_from_this();
  auto handOver = [weak, session, aggregate = std::move(aggregate)] {
    auto self = weak.lock();
    if (!self || !self->isCurrent(session)) return;
    if (aggregate.empty())
      self->hide();
    else
      self->applyReadings(aggregate, self->now());
  };
  mainLoop().post(std::move(handOver));
}

bool CodexUsageModule::isCurrent(const std::shared_ptr<QuerySession>& session) const {
  return session && session_ == session && generation_ == session->generation() && !session->cancelled();
}

std::string CodexUsageModule::statusLine() const { return UsageStatusLine::line(); }

bool CodexUsageModule::selftestCancellationProbe() { return UsageStatusLine::selftestCancellationProbe(); }

void CodexUsageModule::stop() {
  PlaceholderModule::stop();
  if (timer_ && queryLoop_) {
    RunLoop* loop = queryLoop_.get();
    auto timer = timer_;
    loop->post([loop, timer] { loop->cancel_timer(*timer); });
  }
  timer_.reset();
  if (countdownTimer_) mainLoop().cancel_timer(*countdownTimer_);
  countdownTimer_.reset();
  ++generation_;
  if (session_) session_->cancel();
  session_.reset();
  hide();
}

void CodexUsageModule::configure(const std::vector<std::string>& usageProviders) {
  std::vector<std::string> resolved = U::resolveProviders(usageProviders);
  if (resolved == enabledProviders_) return;
  enabledProviders_ = resolved;
  {
    std::lock_guard<std::mutex> g(listLock_);
    queuedList_ = resolved;
  }
  if (resolved.empty()) {
    hide();
    return;
  }
  if (session_ && timer_ && queryLoop_) {
    auto session = session_;
    queryLoop_->post([this, session, resolved] { refresh(session, resolved); });
  }
}

void CodexUsageModule::applyReadings(const std::vector<U::ProviderUsage>& aggregate, Instant now) {
  currentReadings_.clear();
  std::vector<std::pair<std::string, double>> line;
  for (const U::ProviderUsage& u : aggregate) {
    currentReadings_.emplace_back(u.provider, u.reading);
    line.emplace_back(u.provider, u.reading.percent);
  }
  agySelection_.windows.clear();
  for (const U::ProviderUsage& u : aggregate)
    if (u.provider == "antigravity") {
      agySelection_.windows = u.windows;
      break;
    }
  renderReadings(now);
  env_->chipLine(UsageQuery::usageChipLine(line));
}

void CodexUsageModule::applyReadings(const std::vector<std::pair<std::string, Reading>>& readings, Instant now) {
  std::vector<U::ProviderUsage> aggregate;
  for (const auto& [p, r] : readings) aggregate.push_back({p, r, {r}});
  applyReadings(aggregate, now);
}

void CodexUsageModule::applyReadings(const std::vector<std::pair<std::string, double>>& percents) {
  std::vector<std::pair<std::string, Reading>> readings;
  for (const auto& [p, percent] : percents) {
    Reading r;
    r.percent = percent;
    readings.emplace_back(p, r);
  }
  applyReadings(readings, now());
}

void CodexUsageModule::renderReadings(Instant now) {
  {
    ui::ScopedTransaction tx(true);
    bool anyShown = false;
    for (const std::string& p : U::kProviders) {
      ModuleItemView& item = *providerItems_[p];
      const Reading* entry = nullptr;
      for (const auto& [id, r] : currentReadings_)
        if (id == p) {
          entry = &r;
          break;
        }
      if (!entry || !std::isfinite(entry->percent) || entry->percent < 0 || entry->percent > 100) {
        item.setCaption(std::nullopt);
        item.setHidden(true);
        if (p == "antigravity") agySelection_.hovering = false;
        continue;
      }
      Reading shown = *entry;
      const bool multi = p == "antigravity" && agySelection_.windows.size() > 1;
      if (multi) {
        AgyWindowSelection resting = agySelection_;
        resting.hovering = false;
        shown = resting.windows[resting.baseIndex()];
      }
      const ui::Color& colour = shown.percent >= 80   ? DesignTokens::alert()
                                : shown.percent >= 50 ? DesignTokens::warning()
                                                      : DesignTokens::textMuted();
      std::optional<std::string> caption = U::resetCaption(shown.resetsAt, now);
      if (p == "antigravity" && agySelection_.hasMultipleGroups()) {
        if (auto tag = U::shortGroupTag(shown.group)) caption = caption ? *tag + " " + *caption : *tag;
      }
      item.setLabelFont(caption ? DesignTokens::Usage::percentFont() : DesignTokens::numFont());
      item.setCaption(caption);
      item.setText(percentText(shown.percent) + "%");
      item.setTextColor(colour);
      item.setImage(ProviderIcon::image(p), colour);
      std::string tip;
      if (multi) {
        tip = multiWindowToolTip(p, agySelection_, now);
      } else {
        tip = ProviderIcon::name(p) + " · " + scopeLabel(p, shown);
        if (auto when = U::resetDescription(shown.resetsAt, now, resetDate)) tip += " · " + *when;
      }
      item.setToolTip(tip);
      item.setAccessibilityElement(true);
      item.setAccessibilityRole(item.onActivate() || item.onHover() ? "AXButton" : "AXStaticText");
      item.setAccessibilityLabel(tip);
      item.setHidden(false);
      anyShown = true;
    }
    pod_->setHidden(!anyShown);
  }
  markAncestorsForLayout(pod_.get());
  auto card = activeUsageCard_.lock();
  if (!card || !ChipHoverCard::sharedIfMade() || !ChipHoverCard::shared().isShowing(card.get())) return;
  auto anchor = agyAnchor_.lock();
  if (agySelection_.hovering && anchor && activeUsageCardProvider_ == "antigravity") {
    updateUsageCard(*card, "antigravity");
    ChipHoverCard::shared().present(card, card->cardSize(), *anchor);
  } else if (activeUsageCardProvider_) {
    updateUsageCard(*card, *activeUsageCardProvider_);
  }
}

void CodexUsageModule::hide() {
  currentReadings_.clear();
  agySelection_.windows.clear();
  agySelection_.hovering = false;
  agyAnchor_.reset();
  if (auto card = activeUsageCard_.lock(); card && ChipHoverCard::sharedIfMade())
    ChipHoverCard::shared().close(card.get());
  for (auto& [p, item] : providerItems_) {
    item->setCaption(std::nullopt);
    item->setHidden(true);
  }
  if (!pod_->isHidden()) {
    {
      ui::ScopedTransaction tx(true);
      pod_->setHidden(true);
    }
    markAncestorsForLayout(pod_.get());
  }
}

void CodexUsageModule::presentUsageCard(const std::string& provider, ui::View& anchor) {
  auto card = activeUsageCard_.lock();
  if (!card || activeUsageCardProvider_ != provider) {
    card = ui::make<AgyUsageCardView>(ProviderIcon::name(provider));
    activeUsageCard_ = card;
    activeUsageCardProvider_ = provider;
  }
  updateUsageCard(*card, provider);
  ChipHoverCard::shared().present(card, card->cardSize(), anchor);
}

void CodexUsageModule::updateUsageCard(AgyUsageCardView& card, const std::string& provider) {
  const Instant t = now();
  if (provider == "antigravity" && agySelection_.windows.size() > 1) {
    AgyWindowSelection resting = agySelection_;
    resting.hovering = false;
    std::optional<std::string> footer;
    if (resting.selectableIndices().size() >= 2) footer = "클릭으로 창 전환";
    card.render(AgyUsageCard::rows(resting.windows, resting.baseIndex(), t), footer);
    return;
  }
  for (const auto& [id, r] : currentReadings_)
    if (id == provider) {
      card.render(AgyUsageCard::rows({r}, 0, t), std::nullopt);
      return;
    }
  card.render({}, std::nullopt);
}

std::string CodexUsageModule::scopeLabel(const std::string& provider, const Reading& reading) {
  const std::string used = percentText(reading.percent) + "% 소진";
  if (provider == "cursor")
    return reading.windowMinutes == 10080 ? "주간 공유 풀 " + used + " (glm 포함 Cursor 과금)" : "사용 한도 " + used;
  if (provider == "zai")
    return reading.windowMinutes == 300 ? "5시간 토큰 창 " + used + " (코딩플랜; BYOK 과금 미반영)" : "플랜 창 " + used;
  if (provider == "antigravity") {
    std::string label;
    if (reading.windowMinutes == 300)
      label = "5시간 창";
    else if (reading.windowMinutes == 10080)
      label = "주간 창";
    else if (std::string t = reading.title ? usage_text::trim(*reading.title) : ""; !t.empty())
      label = t;
    else
      label = "사용 한도";
    std::string prefix = reading.group ? usage_text::trim(*reading.group) : "";
    if (prefix.empty() && (reading.windowMinutes == 300 || reading.windowMinutes == 10080)) prefix = "Gemini";
    const std::string u = reading.usageKnown ? used : "미적용";
    return prefix.empty() ? label + " " + u : prefix + " " + label + " " + u;
  }
  return "사용 한도 소진율 " + used;
}

std::string CodexUsageModule::multiWindowToolTip(const std::string& provider, const AgyWindowSelection& selection,
                                                 Instant now) {
  std::string tip = ProviderIcon::name(provider) + " · ";
  for (std::size_t i = 0; i < selection.windows.size(); ++i) {
    const Reading& w = selection.windows[i];
    if (i) tip += " · ";
    tip += scopeLabel(provider, w);
    if (w.usageKnown)
      if (auto when = U::resetDescription(w.resetsAt, now, resetDate)) tip += " · " + *when;
  }
  if (selection.selectableIndices().size() >= 2) tip += " · 클릭으로 창 전환";
  return tip;
}

std::optional<CodexUsageModule::ProbeOutcome> CodexUsageModule::nativeQuery(const std::string& provider) {
  std::variant<Reading, ProbeError> probed = ProbeError::noCredentials();
  if (provider == "cursor")
    probed = NativeUsageProbe::cursorWeeklyReading(10);
  else if (provider == "zai")
    probed = NativeUsageProbe::zaiReading(8);
  else
    return std::nullopt;
  // Whatever went wrong, the usage tool is asked instead.
  const Reading* r = std::get_if<Reading>(&probed);
  if (!r) return std::nullopt;
  return ProbeOutcome::valid(*r, {*r});
}

}  // namespace velmora::bar
