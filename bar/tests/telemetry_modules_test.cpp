#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "cards/chip_hover_card.hpp"
#include "design/design_tokens.hpp"
#include "modules/telemetry_modules.hpp"
#include "platform/ui/window.hpp"
#include "velmora/run_loop.hpp"
#include "view_fixture.hpp"

namespace velmora::bar {
namespace telemetry_modules_test {
namespace {

using platform::telemetry::InterfaceEntry;
using platform::telemetry::MemoryPages;

// Readings handed out one per call; an empty optional is a failed read.
struct FakeTelemetry : platform::telemetry::TelemetrySource {
  std::vector<std::optional<CpuTicks>> ticks;
  std::optional<MemoryPages> memory;
  std::optional<std::vector<double>> load;
  std::vector<std::optional<std::vector<InterfaceEntry>>> lists;
  size_t tickReads = 0, listReads = 0;

  std::optional<CpuTicks> cpuTicks() override {
    return tickReads < ticks.size() ? ticks[tickReads++] : std::nullopt;
  }
  std::optional<MemoryPages> memoryPages() override { return memory; }
  std::optional<std::vector<double>> loadAverages() override { return load; }
  std::optional<std::vector<InterfaceEntry>> interfaces() override {
    return listReads < lists.size() ? lists[listReads++] : std::nullopt;
  }
};

// Timers fire only when the test says so.
struct FakeClock : TelemetryClock {
  std::map<TimerId, std::pair<double, std::function<void()>>> timers;
  TimerId next = 1;
  TimerId repeat(double seconds, std::function<void()> fire) override {
    timers[next] = {seconds, std::move(fire)};
    return next++;
  }
  void cancel(TimerId id) override { timers.erase(id); }
  void fireAll() {
    auto copy = timers;
    for (auto& [id, t] : copy) t.second();
  }
};

struct Fixture : ::testing::Test {
  std::shared_ptr<FakeTelemetry> source = std::make_shared<FakeTelemetry>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

using CpuModuleTest = Fixture;

TEST_F(CpuModuleTest, SamplesTicksAndRendersTheShare) {
  source->ticks = {CpuTicks{100, 50, 800, 50}, CpuTicks{160, 80, 860, 100}, CpuTicks{160, 80, 860, 100},
                   std::nullopt, CpuTicks{400, 80, 860, 100}};
  auto cpu = std::make_shared<CPUModule>(source, clock);
  EXPECT_EQ(cpu->item()->fullText(), "--");
  EXPECT_EQ(cpu->statusLine(), "module cpu ok source=host_cpu_load_info 폴백(2s 틱 Δ) state=--% metric=system-total");

  cpu->start();  // the baseline at once
  ASSERT_EQ(clock->timers.size(), 1u);
  EXPECT_EQ(clock->timers.begin()->second.first, 2.0);
  EXPECT_FALSE(cpu->percent);
  cpu->start();  // a running module keeps its one timer
  EXPECT_EQ(clock->timers.size(), 1u);

  clock->fireAll();
  EXPECT_EQ(cpu->percent, 70);
  EXPECT_EQ(cpu->split, (CpuSplit{55, 15}));
  EXPECT_EQ(cpu->item()->fullText(), "70");
  EXPECT_DOUBLE_EQ(cpu->item()->gaugeView()->fraction(), 0.7);
  EXPECT_EQ(cpu->item()->gaugeView()->tint(), DesignTokens::warning());
  EXPECT_EQ(cpu->item()->toolTip(), "시스템 전체 CPU 사용률 70%(사용자 + 시스템 + nice). VelmoraBar 자체 점유율이 아닙니다.");
  EXPECT_EQ(cpu->view()->toolTip(), cpu->item()->toolTip());
  EXPECT_EQ(cpu->statusLine(), "module cpu ok source=host_cpu_load_info 폴백(2s 틱 Δ) state=70% metric=system-total");

  clock->fireAll();  // no time passed: the display stays
  EXPECT_EQ(cpu->percent, 70);
  clock->fireAll();  // a failed read keeps the previous counters
  EXPECT_EQ(cpu->previousTicks, (CpuTicks{160, 80, 860, 100}));
  clock->fireAll();  // 240 busy user ticks of 240
  EXPECT_EQ(cpu->percent, 100);
  EXPECT_EQ(cpu->item()->gaugeView()->tint(), DesignTokens::alert());

  cpu->stop();
  EXPECT_TRUE(clock->timers.empty());
  EXPECT_EQ(cpu->item()->fullText(), "100");

  source->load = std::vector<double>{1.52, 1.4, 1.31};
  EXPECT_EQ(cpu->cardRows(), (std::vector<HoverCardRow>{{"person.fill", "사용자", "100%"},
                                                         {"gearshape.fill", "시스템", "0%"},
                                                         {"gauge", "부하 평균 1/5/15", "1.52 1.40 1.31"}}));
  cpu->applyCore(*json::parse(R"({"percent":12})"));  // a core value has no split
  EXPECT_EQ(cpu->cardRows().size(), 1u);
}

TEST_F(CpuModuleTest, CoreOwnershipAndReadings) {
  source->ticks = {CpuTicks{100, 50, 800, 50}, CpuTicks{160, 80, 860, 100}};
  auto cpu = std::make_shared<CPUModule>(source, clock);
  cpu->setCoreOwned(true);
  cpu->start();
  clock->fireAll();
  EXPECT_EQ(source->tickReads, 0u);  // silenced: not even read
  EXPECT_NE(cpu->statusLine().find("source=core UDS(2s 폴링 산출 소비)"), std::string::npos);

  struct Case {
    const char* json;
    std::optional<int> want;
  };
  const Case cases[] = {{R"({"percent":101})", std::nullopt},
                        {R"({"percent":-1})", std::nullopt},
                        {R"({"percent":"53"})", std::nullopt},
                        {R"([53])", std::nullopt},
                        {R"({"percent":53})", 53}};
  for (const Case& c : cases) {
    cpu->applyCore(*json::parse(c.json));
    EXPECT_EQ(cpu->percent, c.want) << c.json;
  }
  cpu->applyCore(std::nullopt);
  EXPECT_EQ(cpu->percent, 53);
  EXPECT_DOUBLE_EQ(cpu->item()->gaugeView()->fraction(), 0.53);
  EXPECT_FALSE(cpu->split);
}

TEST_F(CpuModuleTest, LoadAverageText) {
  auto cpu = std::make_shared<CPUModule>(source, clock);
  source->load = std::vector<double>{1.52, 1.4, 1.31};
  EXPECT_EQ(cpu->loadAverageText(), "1.52 1.40 1.31");
  source->load.reset();
  EXPECT_EQ(cpu->loadAverageText(), "--");
}

using MemoryModuleTest = Fixture;

TEST_F(MemoryModuleTest, SamplesPagesAndRendersTheShare) {
  source->memory = MemoryPages{16'384, 32'000'000'000ull, 500'000, 300'000, 200'000};
  auto memory = std::make_shared<MemoryModule>(source, clock);
  memory->start();
  ASSERT_EQ(clock->timers.size(), 1u);
  EXPECT_EQ(clock->timers.begin()->second.first, 30.0);
  EXPECT_EQ(memory->percent, 51);
  EXPECT_EQ(memory->usedBytes, 16'384'000'000ull);
  EXPECT_EQ(memory->breakdown, (MemoryModule::Breakdown{8'192'000'000ull, 4'915'200'000ull, 3'276'800'000ull}));
  EXPECT_EQ(memory->item()->fullText(), "51");
  EXPECT_EQ(memory->item()->toolTip(),
            "시스템 전체 RAM 사용량 16.4 GB / 32.0 GB (51%) — 활성 + 고정 + 압축 페이지 / 설치 RAM. VelmoraBar 자체 "
            "사용량이 아닙니다.");
  EXPECT_EQ(memory->statusLine(),
            "module memory ok source=host_statistics64 폴백(30s — 커널 이벤트 소스 부재) state=51% used=16.4 GB / "
            "32.0 GB metric=system-active+wired+compressed render=gauge");

  EXPECT_EQ(memory->cardRows(),
            (std::vector<HoverCardRow>{{"memorychip", "사용량", "16.4 GB / 32.0 GB"},
                                       {"bolt.fill", "활성", "8.2 GB"},
                                       {"lock.fill", "고정", "4.9 GB"},
                                       {"arrow.down.right.and.arrow.up.left", "압축", "3.3 GB"}}));

  // An unreadable size skips the tick.
  source->memory->installedBytes = 0;
  clock->fireAll();
  EXPECT_EQ(memory->percent, 51);
  source->memory.reset();
  clock->fireAll();
  EXPECT_EQ(memory->percent, 51);
}

TEST_F(MemoryModuleTest, CoreReadingsByShapeAndRange) {
  auto memory = std::make_shared<MemoryModule>(source, clock);
  memory->breakdown = MemoryModule::Breakdown{1, 2, 3};
  memory->applyCore(*json::parse(R"({"percent":40})"));
  EXPECT_EQ(memory->percent, 40);
  EXPECT_FALSE(memory->breakdown);
  EXPECT_TRUE(memory->cardRows().empty());
  EXPECT_EQ(memory->item()->toolTip(),
            "시스템 전체 RAM 사용량 40% (활성 + 고정 + 압축 페이지 / 설치 RAM). VelmoraBar 자체 사용량이나 메모리 "
            "압박도가 아닙니다.");

  struct Case {
    const char* json;
    std::optional<uint64_t> used;
  };
  const Case cases[] = {
      {R"({"percent":5,"used_bytes":12,"total_bytes":24})", 12},
      {R"({"percent":5,"used_bytes":12.7,"total_bytes":24})", 12},  // a fraction is cut
      {R"({"percent":5,"used_bytes":-3,"total_bytes":24})", std::nullopt},
      {R"({"percent":5,"used_bytes":-0.5,"total_bytes":24})", std::nullopt},
      {R"({"percent":5,"used_bytes":1e30,"total_bytes":24})", std::nullopt},
      {R"({"percent":5,"used_bytes":"12","total_bytes":24})", std::nullopt},
  };
  for (const Case& c : cases) {
    memory->applyCore(*json::parse(c.json));
    EXPECT_EQ(memory->usedBytes, c.used) << c.json;
    EXPECT_EQ(memory->totalBytes, 24u) << c.json;
  }
}

InterfaceEntry entry(std::string name, int family, unsigned flags) {
  InterfaceEntry e;
  e.name = std::move(name);
  e.family = family;
  e.flags = flags;
  e.hasAddress = true;
  return e;
}
InterfaceEntry link(std::string name, uint32_t rx, uint32_t tx, bool isVirtual = false) {
  InterfaceEntry e = entry(std::move(name), AF_PACKET, 0x1043);
  e.hasStatistics = true;
  e.rxBytes = rx;
  e.txBytes = tx;
  e.isVirtual = isVirtual;
  return e;
}
// An up wired link with counters, loopback, a container's veth and a bridge.
std::vector<InterfaceEntry> machine(uint32_t rx, uint32_t tx) {
  return {link("lo", 9'000'000, 9'000'000, true),
          entry("lo", AF_INET, IFF_UP | IFF_LOOPBACK | IFF_RUNNING),
          link("eth0", rx, tx),
          entry("eth0", AF_INET, 0x1043),
          entry("eth0", AF_INET6, 0x1043),
          link("veth1a2b", 7'000'000, 7'000'000, true),
          link("docker0", 7'000'000, 7'000'000, true)};
}

TEST(NetworkInterface, NamesAndLinks) {
  for (const char* n : {"lo0", "lo", "utun3", "awdl0", "llw0", "bridge0", "ap1"})
    EXPECT_FALSE(NetworkInterface::isPhysical(n)) << n;
  for (const char* n : {"en0", "en7", "eth0", "wlan0"}) EXPECT_TRUE(NetworkInterface::isPhysical(n)) << n;
  EXPECT_TRUE(NetworkInterface::isConnected("en0", 0x8843, true));
  EXPECT_TRUE(NetworkInterface::isConnected("en0", 0x8863, true));
  EXPECT_FALSE(NetworkInterface::isConnected("en0", 0x1, true));
  EXPECT_FALSE(NetworkInterface::isConnected("en0", 0x8843, false));
  EXPECT_FALSE(NetworkInterface::isConnected("lo0", 0x8843, true));
}

using NetworkModuleTest = Fixture;

TEST_F(NetworkModuleTest, PollsRatesIntoTheSparkline) {
  source->lists = {machine(0, 0), machine(1'000'000, 500'000), std::nullopt, machine(1'000'000, 500'000)};
  auto net = std::make_shared<NetworkModule>(source, clock);
  net->start();
  ASSERT_EQ(clock->timers.size(), 1u);
  EXPECT_EQ(clock->timers.begin()->second.first, 5.0);
  EXPECT_FALSE(net->bytesPerSecond());
  EXPECT_EQ(net->item()->text(), "--");
  EXPECT_TRUE(net->buffer().samples().empty());
  EXPECT_EQ(net->statusLine(),
            "PASS module network source=getifaddrs poll(5s — 링크 상태 푸시 이벤트 부재) state=up interfaces=7 "
            "rate=-- rx=-- tx=-- graph=0/30샘플");

  clock->fireAll();  // only eth0 counts: loopback, veth and bridge never
  EXPECT_EQ(net->rxBytesPerSecond(), 200'000.0);
  EXPECT_EQ(net->txBytesPerSecond(), 100'000.0);
  EXPECT_EQ(net->bytesPerSecond(), 300'000.0);
  EXPECT_EQ(net->item()->text(), "300.0KB/s");
  EXPECT_EQ(net->item()->points(), (std::vector<double>{1}));

  clock->fireAll();  // a failed list changes nothing
  EXPECT_EQ(net->item()->text(), "300.0KB/s");
  clock->fireAll();  // no traffic while connected is a sample
  EXPECT_EQ(net->item()->text(), "  0.0B/s");
  EXPECT_EQ(net->buffer().samples(), (std::vector<double>{300'000, 0}));
  EXPECT_NE(net->statusLine().find("rate=  0.0B/s rx=  0.0B/s tx=  0.0B/s graph=2/30샘플"), std::string::npos);
}

TEST_F(NetworkModuleTest, DisconnectedRecordsSumsAndBufferRolls) {
  std::vector<InterfaceEntry> down = machine(0, 0);
  for (InterfaceEntry& e : down) e.flags &= ~unsigned(IFF_RUNNING);
  source->lists = {down};
  for (uint32_t i = 1; i <= 32; ++i) source->lists.push_back(machine(i * 5000, 0));
  auto net = std::make_shared<NetworkModule>(source, clock);
  net->start();
  EXPECT_FALSE(net->connected());
  EXPECT_EQ(net->item()->text(), "--");
  clock->fireAll();  // the first connected poll has a rate from the down poll's sums
  EXPECT_EQ(net->bytesPerSecond(), 1000.0);
  for (int i = 0; i < 31; ++i) clock->fireAll();
  EXPECT_EQ(net->buffer().samples().size(), 30u);
  EXPECT_NE(net->statusLine().find("graph=30/30샘플"), std::string::npos);
}

TEST_F(NetworkModuleTest, AStopKeepsSumsRatesGraphAndText) {
  // 90 MB counted while stopped: the first poll after the restart reads them
  // as one 5 s interval.
  source->lists = {machine(0, 0), machine(5'000, 0), machine(95'000'000, 0), machine(95'010'000, 0)};
  auto net = std::make_shared<NetworkModule>(source, clock);
  net->start();
  clock->fireAll();
  EXPECT_EQ(net->bytesPerSecond(), 1000.0);
  net->stop();
  EXPECT_TRUE(clock->timers.empty());
  EXPECT_EQ(net->bytesPerSecond(), 1000.0);
  EXPECT_EQ(net->item()->text(), "  1.0KB/s");
  EXPECT_EQ(net->buffer().samples(), (std::vector<double>{1000}));

  net->start();
  EXPECT_EQ(net->bytesPerSecond(), (95'000'000.0 - 5'000.0) / 5.0);
  EXPECT_EQ(net->item()->text(), " 19.0MB/s");
  EXPECT_EQ(net->buffer().samples(), (std::vector<double>{1000, (95'000'000.0 - 5'000.0) / 5.0}));
  clock->fireAll();
  EXPECT_EQ(net->bytesPerSecond(), 2000.0);
}

TEST(HoverDebugLog, AppendsOnlyToOurOwnFile) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("velmora-hover-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "trace.log").string();
  ASSERT_TRUE(HoverDebugLog::appendLine(path.c_str(), "one\n"));
  ASSERT_TRUE(HoverDebugLog::appendLine(path.c_str(), "two\n"));
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "one\ntwo\n");

  // A link planted at the name is never followed.
  std::string target = (dir / "victim").string();
  std::ofstream(target) << "keep";
  std::string planted = (dir / "planted.log").string();
  std::filesystem::create_symlink(target, planted);
  EXPECT_FALSE(HoverDebugLog::appendLine(planted.c_str(), "x\n"));
  std::ifstream v(target);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(v)), {}), "keep");

  // A file another user owns is refused (needs the right to give it away).
  std::string foreign = (dir / "foreign.log").string();
  std::ofstream(foreign) << "";
  if (::chown(foreign.c_str(), 65534, 65534) == 0) {
    EXPECT_FALSE(HoverDebugLog::appendLine(foreign.c_str(), "x\n"));
    EXPECT_EQ(std::filesystem::file_size(foreign), 0u);
  }
  std::filesystem::remove_all(dir);
}

// The items' hover through the shared card, on a run loop of a fake clock
// with the pointer resting on the item.
struct ModuleHoverTest : testing::ViewTest {
  void SetUp() override {
    ViewTest::SetUp();
    ChipHoverCard::Environment env;
    env.loop = &loop;
    env.pointer = [this] { return pointer; };
    env.trace = [this](std::string_view m) { lines.emplace_back(m); };
    ChipHoverCard::setSharedForTesting(std::make_unique<ChipHoverCard>(env));
    window = ui::Window::make({0, 900, 1512, 38}, 0);
    window->setContentView(ui::make<ui::View>());
  }
  void TearDown() override {
    ChipHoverCard::setSharedForTesting(nullptr);
    ViewTest::TearDown();
  }
  // Puts the pod in the bar window, the pointer on `item`, and hovers it.
  void hoverOn(const ui::ViewRef& pod, ui::View& item, const std::function<void(bool, ui::View&)>& onHover) {
    pod->setFrame({600, 5, 60, 28});
    window->contentView()->addSubview(pod);
    pod->layoutSubtreeIfNeeded();
    ui::Rect r = window->convertRectToScreen(item.convertRectTo(item.bounds(), nullptr));
    pointer = {r.midX(), r.midY()};
    onHover(true, item);
  }
  void advance(std::chrono::milliseconds ms) {
    for (int i = 0; i < ms.count(); i += 10) {
      time.advance(std::chrono::milliseconds(10));
      loop.run_once(Nanos(0));
    }
  }
  bool traced(const std::string& prefix) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  ChipHoverCard& card() { return ChipHoverCard::shared(); }

  std::shared_ptr<FakeTelemetry> source = std::make_shared<FakeTelemetry>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  velmora::FakeClock time;
  RunLoop loop{time};
  ui::Point pointer;
  std::vector<std::string> lines;
  std::shared_ptr<ui::Window> window;
};

TEST_F(ModuleHoverTest, TheCpuCardOpensRefreshesAndIsBuiltAgainOnceClosed) {
  source->ticks = {CpuTicks{100, 50, 800, 50}, CpuTicks{160, 80, 860, 100}, CpuTicks{400, 80, 860, 100}};
  source->load = std::vector<double>{1.52, 1.4, 1.31};
  auto cpu = std::make_shared<CPUModule>(source, clock);
  cpu->start();
  clock->fireAll();
  ASSERT_TRUE(cpu->item()->onHover());
  hoverOn(cpu->view(), *cpu->item(), cpu->item()->onHover());
  std::shared_ptr<TelemetryHoverCardView> shown = cpu->hoverCard().card();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title(), "CPU");
  EXPECT_EQ(shown->percentValue(), 70);
  EXPECT_EQ(shown->rows(), cpu->cardRows());
  EXPECT_FALSE(card().isShowing(shown.get()));  // the open delay runs
  advance(std::chrono::milliseconds(120));
  EXPECT_TRUE(card().isShowing(shown.get()));
  EXPECT_EQ(card().panel()->frame().size(), TelemetryHoverCardView::cardSize(3));

  lines.clear();
  clock->fireAll();  // a new sample refreshes the card at once
  EXPECT_EQ(shown->percentValue(), 100);
  EXPECT_TRUE(traced("present path=refresh content=TelemetryHoverCardView"));

  cpu->item()->onHover()(false, *cpu->item());
  pointer = {5, 5};
  advance(std::chrono::milliseconds(250));
  EXPECT_FALSE(card().isShown());
  std::weak_ptr<TelemetryHoverCardView> old = shown;
  shown.reset();
  EXPECT_TRUE(old.expired());  // the panel let it go; the module held it weakly
  hoverOn(cpu->view(), *cpu->item(), cpu->item()->onHover());
  ASSERT_TRUE(cpu->hoverCard().card());
  EXPECT_EQ(cpu->hoverCard().card()->percentValue(), 100);
}

TEST_F(ModuleHoverTest, TheMemoryCardShowsTheShareAndTheBreakdown) {
  source->memory = MemoryPages{4096, 8'192'000'000, 500'000, 300'000, 200'000};
  auto memory = std::make_shared<MemoryModule>(source, clock);
  memory->start();
  hoverOn(memory->view(), *memory->item(), memory->item()->onHover());
  advance(std::chrono::milliseconds(120));
  std::shared_ptr<TelemetryHoverCardView> shown = memory->hoverCard().card();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(card().isShowing(shown.get()));
  EXPECT_EQ(shown->title(), "메모리");
  EXPECT_EQ(shown->percentValue(), memory->percent);
  EXPECT_EQ(shown->rows(), memory->cardRows());
}

TEST_F(ModuleHoverTest, TheNetworkCardGetsAPollBeforeItsSampleJoinsTheGraph) {
  source->lists = {machine(0, 0), machine(1'000'000, 500'000), machine(1'500'000, 500'000)};
  auto net = std::make_shared<NetworkModule>(source, clock);
  net->start();
  clock->fireAll();  // 300.0KB/s, one sample
  ASSERT_TRUE(net->item()->onHover());
  hoverOn(net->view(), *net->item(), net->item()->onHover());
  advance(std::chrono::milliseconds(120));
  std::shared_ptr<NetworkHoverCardView> shown = net->hoverCard().card();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(card().isShowing(shown.get()));
  EXPECT_EQ(shown->rxLabel()->stringValue(), "200.0KB/s");
  EXPECT_EQ(shown->graph()->points().size(), 1u);

  clock->fireAll();  // rx 100.0KB/s, tx 0: the card has the rates, the graph not yet this sample
  EXPECT_EQ(shown->rxLabel()->stringValue(), "100.0KB/s");
  EXPECT_EQ(shown->txLabel()->stringValue(), "  0.0B/s");
  EXPECT_EQ(shown->graph()->points().size(), 1u);
  EXPECT_EQ(net->buffer().samples().size(), 2u);
}

}  // namespace
}  // namespace telemetry_modules_test
}  // namespace velmora::bar
