#include "modules/telemetry_modules.hpp"

#include "cards/chip_hover_card.hpp"

#include <fmt/format.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>

namespace velmora::bar {

template <class Card>
void ModuleHoverCard<Card>::hover(bool inside, ui::View& anchor, const std::function<std::shared_ptr<Card>()>& make,
                                  const Fill& fill) {
  ChipHoverCard& shared = ChipHoverCard::shared();
  if (!inside) {
    anchor_.reset();
    shared.scheduleDismiss();
    return;
  }
  std::shared_ptr<Card> card = card_.lock();
  if (!card) {
    card = make();
    card_ = card;
  }
  anchor_ = anchor.shared_from_this();
  fill(*card);
  shared.present(card, card->cardSize(), anchor);
}

template <class Card>
void ModuleHoverCard<Card>::refreshIfShowing(const Fill& fill) {
  std::shared_ptr<Card> card = card_.lock();
  if (!card) return;
  ChipHoverCard& shared = ChipHoverCard::shared();
  if (!shared.isShowing(card.get())) return;
  fill(*card);
  if (std::shared_ptr<ui::View> anchor = anchor_.lock()) shared.present(card, card->cardSize(), *anchor);
}

template class ModuleHoverCard<TelemetryHoverCardView>;
template class ModuleHoverCard<NetworkHoverCardView>;

namespace {
// The item's hover handler, holding the module weakly.
template <class M>
auto hoverHandler(M& module) {
  return [weak = module.weak_from_this()](bool inside, ui::View& anchor) {
    if (std::shared_ptr<M> m = weak.lock()) m->hover(inside, anchor);
  };
}
}  // namespace

namespace {
// The whole-number percent 0...100 of an object's "percent", when it is an
// integral number (any number, rounded, when `rounding`).
std::optional<int> percentOf(const json::Value& object, bool rounding) {
  const json::Value* p = object.find("percent");
  if (!p || !p->is_number()) return std::nullopt;
  double v = p->as_double();
  if (rounding)
    v = std::round(v);
  else if (!p->is_integer() && v != std::floor(v))
    return std::nullopt;
  if (!(v >= 0 && v <= 100)) return std::nullopt;
  return static_cast<int>(v);
}

// An unsigned 64-bit count: a fraction is cut; negative values and values
// beyond 64 bits read as unknown.
std::optional<uint64_t> unsignedOf(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (!v || !v->is_number()) return std::nullopt;
  uint64_t out = 0;
  if (v->get_u64(&out)) return out;
  if (!v->is_float()) return std::nullopt;
  double d = v->as_double();
  if (!(d >= 0 && d < 18446744073709551616.0)) return std::nullopt;
  return static_cast<uint64_t>(d);
}

const ui::Color& colourOf(int p) {
  switch (bandOf(p)) {
    case ReadingBand::alert: return DesignTokens::alert();
    case ReadingBand::warning: return DesignTokens::warning();
    case ReadingBand::normal: break;
  }
  return DesignTokens::text();
}

std::shared_ptr<ModuleItemView> telemetryItem(const char* toolTip, const char* accessibilityLabel) {
  auto item = ui::make<ModuleItemView>(std::nullopt, DesignTokens::textMuted(), "--", DesignTokens::textMuted());
  item->setLabelFont(DesignTokens::numFont());
  item->setToolTip(toolTip);
  item->setAccessibilityLabel(accessibilityLabel);
  return item;
}

std::shared_ptr<platform::telemetry::TelemetrySource> orSystem(std::shared_ptr<platform::telemetry::TelemetrySource> s) {
  return s ? std::move(s) : platform::telemetry::systemTelemetry();
}
std::shared_ptr<TelemetryClock> orMainLoop(std::shared_ptr<TelemetryClock> c) {
  return c ? std::move(c) : mainLoopTelemetryClock();
}

// Starts a module's repeating sampler once and samples at once.
template <class M, class Fire>
void startSampler(M& module, TelemetryClock& clock, std::optional<TelemetryClock::TimerId>& timer, double seconds,
                  Fire fire) {
  if (timer) return;
  std::weak_ptr<M> weak = module.weak_from_this();
  auto tick = [weak, fire] {
    if (auto m = weak.lock()) fire(*m);
  };
  timer = clock.repeat(seconds, tick);
  fire(module);
}

void stopSampler(TelemetryClock& clock, std::optional<TelemetryClock::TimerId>& timer) {
  if (timer) clock.cancel(*timer);
  timer.reset();
}

constexpr const char* kCpuToolTip = "시스템 전체 CPU 사용률(사용자 + 시스템 + nice). VelmoraBar 자체 점유율이 아닙니다.";
constexpr const char* kMemoryToolTip =
    "시스템 전체 RAM 사용량(활성 + 고정 + 압축 페이지 / 설치 RAM). VelmoraBar 자체 사용량이나 메모리 압박도가 아닙니다.";

ui::ViewRef podOf(const std::shared_ptr<ui::View>& item) { return ui::make<ModulePod>(std::vector<ui::ViewRef>{item}); }
}  // namespace

template <class Self, class Item, class Card>
SampledModule<Self, Item, Card>::SampledModule(std::string name, std::shared_ptr<Item> item,
                                               std::shared_ptr<platform::telemetry::TelemetrySource> source,
                                               std::shared_ptr<TelemetryClock> clock, double seconds,
                                               void (Self::*sample)())
    : PlaceholderModule(std::move(name), podOf(item)),
      source_(std::move(source)),
      clock_(std::move(clock)),
      item_(std::move(item)),
      seconds_(seconds),
      sample_(sample) {}

template <class Self, class Item, class Card>
SampledModule<Self, Item, Card>::~SampledModule() {
  stopSampler(*clock_, timer_);
}

template <class Self, class Item, class Card>
void SampledModule<Self, Item, Card>::start() {
  PlaceholderModule::start();
  Self& self = static_cast<Self&>(*this);
  item_->setOnHover(hoverHandler(self));
  startSampler(self, *clock_, timer_, seconds_, [sample = sample_](Self& m) { (m.*sample)(); });
}

template <class Self, class Item, class Card>
void SampledModule<Self, Item, Card>::stop() {
  PlaceholderModule::stop();
  stopSampler(*clock_, timer_);
}

template class SampledModule<MemoryModule, ModuleItemView, TelemetryHoverCardView>;
template class SampledModule<CPUModule, ModuleItemView, TelemetryHoverCardView>;
template class SampledModule<NetworkModule, SparklineView, NetworkHoverCardView>;

MemoryModule::MemoryModule(std::shared_ptr<platform::telemetry::TelemetrySource> source,
                           std::shared_ptr<TelemetryClock> clock)
    : MemoryModule(telemetryItem(kMemoryToolTip, "시스템 전체 RAM 사용률 알 수 없음"), orSystem(std::move(source)),
                   orMainLoop(std::move(clock))) {}

MemoryModule::MemoryModule(std::shared_ptr<ModuleItemView> item,
                           std::shared_ptr<platform::telemetry::TelemetrySource> source,
                           std::shared_ptr<TelemetryClock> clock)
    : SampledModule("memory", std::move(item), std::move(source), std::move(clock), fallbackInterval,
                    &MemoryModule::sample) {
  view()->setToolTip(kMemoryToolTip);
}

void MemoryModule::sample() {
  if (coreOwned) return;
  std::optional<platform::telemetry::MemoryPages> pages = source_->memoryPages();
  if (!pages || pages->pageSize == 0 || pages->installedBytes == 0) return;
  Breakdown b{pages->active * pages->pageSize, pages->wired * pages->pageSize, pages->compressor * pages->pageSize};
  uint64_t used = b[0] + b[1] + b[2];
  std::optional<int> p = MemoryDisplay::percent(used, pages->installedBytes);
  if (!p) return;
  breakdown = b;
  render(*p, used, pages->installedBytes);
}

void MemoryModule::applyCore(const std::optional<json::Value>& data) {
  if (!data || !data->is_object()) return;
  std::optional<int> p = percentOf(*data, /*rounding=*/false);
  if (!p) return;
  breakdown.reset();
  render(*p, unsignedOf(*data, "used_bytes"), unsignedOf(*data, "total_bytes"));
}

void MemoryModule::render(int p, std::optional<uint64_t> used, std::optional<uint64_t> total) {
  percent = p;
  usedBytes = used;
  totalBytes = total;
  const ui::Color& colour = colourOf(p);
  item_->setGauge(DesignTokens::Gauge::fraction(p), colour);
  item_->setText(std::to_string(p));
  std::optional<std::string> summary;
  if (used && total) summary = MemoryDisplay::byteSummary(*used, *total);
  std::string label, tip;
  if (summary) {
    label = fmt::format("시스템 전체 RAM 사용량 {} ({}%)", *summary, p);
    tip = fmt::format("시스템 전체 RAM 사용량 {} ({}%) — 활성 + 고정 + 압축 페이지 / 설치 RAM. VelmoraBar 자체 사용량이 아닙니다.",
                      *summary, p);
  } else {
    label = fmt::format("시스템 전체 RAM 사용률 {}%", p);
    tip = fmt::format(
        "시스템 전체 RAM 사용량 {}% (활성 + 고정 + 압축 페이지 / 설치 RAM). VelmoraBar 자체 사용량이나 메모리 압박도가 아닙니다.",
        p);
  }
  item_->setAccessibilityLabel(label);
  item_->setTextColor(colour);
  view()->setToolTip(tip);
  item_->setToolTip(tip);
  hoverCard_.refreshIfShowing([this](TelemetryHoverCardView& c) { fillCard(c); });
}

void MemoryModule::fillCard(TelemetryHoverCardView& card) const { card.update(percent.value_or(0), cardRows()); }

void MemoryModule::hover(bool inside, ui::View& anchor) {
  hoverCard_.hover(
      inside, anchor, [] { return ui::make<TelemetryHoverCardView>("메모리"); },
      [this](TelemetryHoverCardView& c) { fillCard(c); });
}

std::vector<HoverCardRow> MemoryModule::cardRows() const {
  std::vector<HoverCardRow> rows;
  if (usedBytes && totalBytes)
    if (std::optional<std::string> s = MemoryDisplay::byteSummary(*usedBytes, *totalBytes))
      rows.push_back({"memorychip", "사용량", *s});
  if (breakdown) {
    rows.push_back({"bolt.fill", "활성", MemoryDisplay::gbString((*breakdown)[0])});
    rows.push_back({"lock.fill", "고정", MemoryDisplay::gbString((*breakdown)[1])});
    rows.push_back({"arrow.down.right.and.arrow.up.left", "압축", MemoryDisplay::gbString((*breakdown)[2])});
  }
  return rows;
}

std::string MemoryModule::statusLine() const {
  std::string line = fmt::format("module memory ok source={} state={}%",
                                 coreOwned ? "core UDS(30s 폴링 산출 소비)" : "host_statistics64 폴백(30s — 커널 이벤트 소스 부재)",
                                 percent.value_or(0));
  if (usedBytes && totalBytes)
    if (std::optional<std::string> s = MemoryDisplay::byteSummary(*usedBytes, *totalBytes)) line += " used=" + *s;
  return line + " metric=system-active+wired+compressed render=gauge";
}

CPUModule::CPUModule(std::shared_ptr<platform::telemetry::TelemetrySource> source, std::shared_ptr<TelemetryClock> clock)
    : CPUModule(telemetryItem(kCpuToolTip, "시스템 전체 CPU 사용률 알 수 없음"), orSystem(std::move(source)),
                orMainLoop(std::move(clock))) {}

CPUModule::CPUModule(std::shared_ptr<ModuleItemView> item, std::shared_ptr<platform::telemetry::TelemetrySource> source,
                     std::shared_ptr<TelemetryClock> clock)
    : SampledModule("cpu", std::move(item), std::move(source), std::move(clock), fallbackInterval, &CPUModule::sample) {
  view()->setToolTip(kCpuToolTip);
}

void CPUModule::sample() {
  if (coreOwned) return;
  std::optional<CpuTicks> now = source_->cpuTicks();
  if (!now) return;
  if (previousTicks) {
    std::optional<int> p = CPUDisplay::percent(*now, *previousTicks);
    if (p) {
      split = CPUDisplay::split(*now, *previousTicks);
      render(*p);
    }
  }
  previousTicks = now;
}

void CPUModule::applyCore(const std::optional<json::Value>& data) {
  if (!data || !data->is_object()) return;
  std::optional<int> p = percentOf(*data, /*rounding=*/false);
  if (!p) return;
  split.reset();
  render(*p);
}

std::vector<HoverCardRow> CPUModule::cardRows() const {
  std::vector<HoverCardRow> rows;
  if (split) {
    rows.push_back({"person.fill", "사용자", std::to_string(split->user) + "%"});
    rows.push_back({"gearshape.fill", "시스템", std::to_string(split->system) + "%"});
  }
  rows.push_back({"gauge", "부하 평균 1/5/15", loadAverageText()});
  return rows;
}

std::string CPUModule::loadAverageText() const { return CPUDisplay::loadAverageText(source_->loadAverages()); }

void CPUModule::render(int p) {
  percent = p;
  const ui::Color& colour = colourOf(p);
  item_->setGauge(DesignTokens::Gauge::fraction(p), colour);
  item_->setText(std::to_string(p));
  item_->setAccessibilityLabel(fmt::format("시스템 전체 CPU 사용률 {}%", p));
  item_->setTextColor(colour);
  std::string tip = fmt::format("시스템 전체 CPU 사용률 {}%(사용자 + 시스템 + nice). VelmoraBar 자체 점유율이 아닙니다.", p);
  view()->setToolTip(tip);
  item_->setToolTip(tip);
  hoverCard_.refreshIfShowing([this](TelemetryHoverCardView& c) { fillCard(c); });
}

void CPUModule::fillCard(TelemetryHoverCardView& card) const { card.update(percent, cardRows()); }

void CPUModule::hover(bool inside, ui::View& anchor) {
  hoverCard_.hover(
      inside, anchor, [] { return ui::make<TelemetryHoverCardView>("CPU"); },
      [this](TelemetryHoverCardView& c) { fillCard(c); });
}

std::string CPUModule::statusLine() const {
  return fmt::format("module cpu ok source={} state={} metric=system-total",
                     coreOwned ? "core UDS(2s 폴링 산출 소비)" : "host_cpu_load_info 폴백(2s 틱 Δ)",
                     percent ? std::to_string(*percent) + "%" : std::string("--%"));
}

bool NetworkInterface::isPhysical(std::string_view name) {
  for (std::string_view prefix : {"lo", "utun", "awdl", "llw", "bridge", "ap"})
    if (name.substr(0, prefix.size()) == prefix) return false;
  return true;
}

bool NetworkInterface::isConnected(std::string_view name, unsigned flags, bool hasAddress) {
  return isPhysical(name) && hasAddress && (flags & IFF_BROADCAST) && (flags & IFF_RUNNING);
}

NetworkModule::NetworkModule(std::shared_ptr<platform::telemetry::TelemetrySource> source,
                             std::shared_ptr<TelemetryClock> clock)
    : NetworkModule(ui::make<SparklineView>("", DesignTokens::text()), orSystem(std::move(source)),
                    orMainLoop(std::move(clock))) {}

NetworkModule::NetworkModule(std::shared_ptr<SparklineView> item,
                             std::shared_ptr<platform::telemetry::TelemetrySource> source,
                             std::shared_ptr<TelemetryClock> clock)
    : SampledModule("network", std::move(item), std::move(source), std::move(clock), interval,
                    &NetworkModule::refresh) {}

void NetworkModule::refresh() {
  std::optional<std::vector<platform::telemetry::InterfaceEntry>> list = source_->interfaces();
  if (!list) return;
  int count = 0;
  bool up = false;
  uint64_t rx = 0, tx = 0;
  std::vector<std::string_view> summed;
  for (const platform::telemetry::InterfaceEntry& e : *list) {
    if (e.name.empty() || !e.hasAddress) continue;
    ++count;
    // Interfaces without a device (bridges, veth, tunnels) carry traffic a
    // physical one counts already.
    if (e.isVirtual || !NetworkInterface::isPhysical(e.name)) continue;
    if ((e.family == AF_INET || e.family == AF_INET6) && NetworkInterface::isConnected(e.name, e.flags, true))
      up = true;
    if (e.hasStatistics && std::find(summed.begin(), summed.end(), e.name) == summed.end()) {
      rx += e.rxBytes;
      tx += e.txBytes;
      summed.push_back(e.name);
    }
  }
  interfaceCount_ = count;
  connected_ = up;
  rxBytesPerSecond_ = NetworkThroughput::deltaPerSecond(rx, previousRx_, interval);
  txBytesPerSecond_ = NetworkThroughput::deltaPerSecond(tx, previousTx_, interval);
  bytesPerSecond_ = NetworkThroughput::bytesPerSecond(rx, tx, previousRx_, previousTx_, interval);
  // The card's graph gets this poll's sample at the next refresh.
  hoverCard_.refreshIfShowing([this](NetworkHoverCardView& c) { fillCard(c); });
  if (connected_ && bytesPerSecond_) {
    buffer_.push(*bytesPerSecond_);
    item_->show(buffer_.normalizedPoints(/*autoScale=*/true), NetworkThroughput::label(*bytesPerSecond_));
  } else {
    item_->show(item_->points(), SparklineSpec::pendingText);
  }
  previousRx_ = rx;
  previousTx_ = tx;
}

void NetworkModule::fillCard(NetworkHoverCardView& card) const {
  card.update(connected_, rxBytesPerSecond_, txBytesPerSecond_, buffer_.normalizedPoints(/*autoScale=*/true));
}

void NetworkModule::hover(bool inside, ui::View& anchor) {
  hoverCard_.hover(
      inside, anchor, [] { return ui::make<NetworkHoverCardView>(); },
      [this](NetworkHoverCardView& c) { fillCard(c); });
}

std::string NetworkModule::statusLine() const {
  auto labelOr = [](const std::optional<double>& v) { return v ? NetworkThroughput::label(*v) : std::string("--"); };
  return fmt::format(
      "PASS module network source=getifaddrs poll({}s — 링크 상태 푸시 이벤트 부재) state={} interfaces={} rate={} rx={} "
      "tx={} graph={}/{}샘플",
      static_cast<int>(interval), connected_ ? "up" : "down", interfaceCount_, labelOr(bytesPerSecond_),
      labelOr(rxBytesPerSecond_), labelOr(txBytesPerSecond_), buffer_.samples().size(), SparklineSpec::capacity);
}

}  // namespace velmora::bar
