#pragma once
// The CPU, memory and network modules. The three
// telemetry modules sample this machine through a TelemetrySource on a
// TelemetryClock; tests hand them fakes of both.
#include <array>
#include <functional>
#include <cstdint>
#include <string_view>
#include <memory>
#include <optional>
#include <vector>

#include "cards/sparkline_view.hpp"
#include "cards/telemetry_cards.hpp"
#include "modules/placeholder_module.hpp"
#include "platform/telemetry.hpp"
#include "telemetry/readouts.hpp"
#include "telemetry/telemetry_clock.hpp"
#include "views/module_item_view.hpp"
#include "views/module_pod.hpp"

namespace velmora::bar {

// The hover card a module shows under its item: held weakly and built again
// once the panel has let it go, refreshed while it shows.
template <class Card>
class ModuleHoverCard {
 public:
  using Fill = std::function<void(Card&)>;
  // The item's hover: on builds or reuses the card, fills and presents it
  // at `anchor`; off forgets the anchor and asks for a dismissal.
  void hover(bool inside, ui::View& anchor, const std::function<std::shared_ptr<Card>()>& make, const Fill& fill);
  // While the card shows: fills it and presents it again at the anchor.
  void refreshIfShowing(const Fill& fill);
  std::shared_ptr<Card> card() const { return card_.lock(); }

 private:
  std::weak_ptr<Card> card_;
  std::weak_ptr<ui::View> anchor_;
};

// What the telemetry modules share: the source and clock they sample, the
// item in its pod with the item's hover card, and a repeating sampler that
// starts with the module (sampling at once) and stops with it and at its end.
// Self is the module; it opens or dismisses the card in hover().
template <class Self, class Item, class Card>
class SampledModule : public PlaceholderModule {
 public:
  std::shared_ptr<ModulePod> pod() const { return std::static_pointer_cast<ModulePod>(view()); }
  const std::shared_ptr<Item>& item() const { return item_; }
  const ModuleHoverCard<Card>& hoverCard() const { return hoverCard_; }

  ~SampledModule() override;
  void start() override;
  void stop() override;

 protected:
  // `sample` runs every `seconds` while the module runs.
  SampledModule(std::string name, std::shared_ptr<Item> item,
                std::shared_ptr<platform::telemetry::TelemetrySource> source, std::shared_ptr<TelemetryClock> clock,
                double seconds, void (Self::*sample)());

  ModuleHoverCard<Card> hoverCard_;
  std::shared_ptr<platform::telemetry::TelemetrySource> source_;
  std::shared_ptr<TelemetryClock> clock_;
  std::shared_ptr<Item> item_;

 private:
  std::optional<TelemetryClock::TimerId> timer_;
  double seconds_;
  void (Self::*sample_)();
};

// The system-wide memory share: (active + wired + compressed pages) over
// the installed memory, sampled every 30 s unless the core socket owns the
// value.
class MemoryModule : public SampledModule<MemoryModule, ModuleItemView, TelemetryHoverCardView>,
                     public CorePatchable,
                     public std::enable_shared_from_this<MemoryModule> {
 public:
  static constexpr double fallbackInterval = 30.0;
  using Breakdown = std::array<uint64_t, 3>;  // active, wired, compressed bytes

  explicit MemoryModule(std::shared_ptr<platform::telemetry::TelemetrySource> source = nullptr,
                        std::shared_ptr<TelemetryClock> clock = nullptr);

  std::string statusLine() const override;
  void setCoreOwned(bool owned) override { coreOwned = owned; }
  // An object with an integer "percent" in 0...100 and the optional unsigned
  // "used_bytes" and "total_bytes"; anything else changes nothing.
  void applyCore(const std::optional<json::Value>& data) override;
  // One sample of the built-in collector.
  void sample();
  // The card's rows: the used summary and the page breakdown when known.
  std::vector<HoverCardRow> cardRows() const;

  std::optional<int> percent;
  std::optional<uint64_t> usedBytes, totalBytes;
  std::optional<Breakdown> breakdown;
  bool coreOwned = false;
  // The item's hover: opens or dismisses the card.
  void hover(bool inside, ui::View& anchor);

 private:
  void fillCard(TelemetryHoverCardView& card) const;
  MemoryModule(std::shared_ptr<ModuleItemView> item, std::shared_ptr<platform::telemetry::TelemetrySource> source,
               std::shared_ptr<TelemetryClock> clock);
  void render(int p, std::optional<uint64_t> used, std::optional<uint64_t> total);
};

// The system-wide CPU share from the tick counters, every 2 s. The core's
// CPU readings are accepted through applyCore for the self-test; the module
// set routes none to it.
class CPUModule : public SampledModule<CPUModule, ModuleItemView, TelemetryHoverCardView>,
                  public CorePatchable,
                  public std::enable_shared_from_this<CPUModule> {
 public:
  static constexpr double fallbackInterval = 2.0;

  explicit CPUModule(std::shared_ptr<platform::telemetry::TelemetrySource> source = nullptr,
                     std::shared_ptr<TelemetryClock> clock = nullptr);

  std::string statusLine() const override;
  void setCoreOwned(bool owned) override { coreOwned = owned; }
  void applyCore(const std::optional<json::Value>& data) override;
  void sample();
  std::string loadAverageText() const;
  // The card's rows: the user and system split when known, then the load.
  std::vector<HoverCardRow> cardRows() const;

  std::optional<int> percent;
  std::optional<CpuSplit> split;
  std::optional<CpuTicks> previousTicks;
  bool coreOwned = false;
  // The item's hover: opens or dismisses the card.
  void hover(bool inside, ui::View& anchor);

 private:
  void fillCard(TelemetryHoverCardView& card) const;
  CPUModule(std::shared_ptr<ModuleItemView> item, std::shared_ptr<platform::telemetry::TelemetrySource> source,
            std::shared_ptr<TelemetryClock> clock);
  void render(int p);
};

namespace NetworkInterface {
// Every name but loopback, tunnels, peer-to-peer links, bridges and access
// points (by prefix).
bool isPhysical(std::string_view name);
bool isConnected(std::string_view name, unsigned flags, bool hasAddress);
}  // namespace NetworkInterface

// Whether a wired or wireless link is up and the bytes per second through
// the physical interfaces, polled every 5 s.
class NetworkModule : public SampledModule<NetworkModule, SparklineView, NetworkHoverCardView>,
                      public std::enable_shared_from_this<NetworkModule> {
 public:
  static constexpr double interval = 5.0;

  explicit NetworkModule(std::shared_ptr<platform::telemetry::TelemetrySource> source = nullptr,
                         std::shared_ptr<TelemetryClock> clock = nullptr);

  std::string statusLine() const override;
  // A stop keeps the sums, rates, graph and text: the first poll after a
  // later start reads everything counted since the last poll before the
  // stop as one 5 s interval, as every poll uses the fixed interval.
  void refresh();

  bool connected() const { return connected_; }
  int interfaceCount() const { return interfaceCount_; }
  const std::optional<double>& bytesPerSecond() const { return bytesPerSecond_; }
  const std::optional<double>& rxBytesPerSecond() const { return rxBytesPerSecond_; }
  const std::optional<double>& txBytesPerSecond() const { return txBytesPerSecond_; }
  const SparklineBuffer& buffer() const { return buffer_; }
  // The item's hover: opens or dismisses the card.
  void hover(bool inside, ui::View& anchor);

 private:
  void fillCard(NetworkHoverCardView& card) const;
  NetworkModule(std::shared_ptr<SparklineView> item, std::shared_ptr<platform::telemetry::TelemetrySource> source,
                std::shared_ptr<TelemetryClock> clock);
  bool connected_ = false;
  int interfaceCount_ = 0;
  std::optional<double> bytesPerSecond_, rxBytesPerSecond_, txBytesPerSecond_;
  std::optional<uint64_t> previousRx_, previousTx_;
  SparklineBuffer buffer_{SparklineSpec::capacity};
};

}  // namespace velmora::bar
