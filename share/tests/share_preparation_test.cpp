// The native preparation against the fake adb and the fake helper: each way
// a device can be refused, the package's digest check, the helper's display
// list, and a stop in the middle of the push; then a whole start of the
// runtime over the fakes and an unsolicited display change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/share_runtime.hpp"
#include "fakes/fake_session.hpp"
#include "helper_device.hpp"

namespace share_preparation_test {
using namespace velmora;
using namespace velmora::share;
using namespace velmora::share::testing;
using namespace std::chrono_literals;

namespace {

class FakeControl : public ShareControl {
 public:
  bool held() const override { return false; }
  std::optional<ShareError> enable(const ShareCommand&) override { return std::nullopt; }
  bool grant() override { return true; }
  void returnNow() override {}
  void stop() override {}
};

// A fake device: adb answers from `answers`, pushes into a device folder, and
// starts the fake helper with `helper` as its script.
struct Device {
  HelperDevice device;
  std::string apk;

  explicit Device(json::Object answers = {}, json::Value helper = json::Object{}) : device(std::move(helper)) {
    if (!answers.find("devices"))
      answers["devices"] = json::Object{{"output", "List of devices attached\nR5C\tdevice\n"}};
    std::ofstream(device.dir() / "adb.json") << json::write(json::Object{
        {"helper", kFakeHelper}, {"deviceDir", (device.dir() / "device").string()}, {"answers", std::move(answers)}});
    apk = (device.dir() / "helper.apk").string();
    std::ofstream(apk, std::ios::binary) << std::string("PK\x03\x04", 4) << "helper package";
  }

  ShareCommand start(std::string serial = "R5C") const {
    ShareCommand c;
    c.id = 7;
    c.operation = "start";
    c.serial = std::move(serial);
    c.edge = "left";
    c.displayId = 1;
    c.androidDisplayId = 0;
    c.adbPath = kFakeAdb;
    c.helperApk = apk;
    return c;
  }
};

void pumpUntil(const std::function<bool()>& done, Nanos limit = std::chrono::seconds(20)) {
  RunLoop& loop = RunLoop::current();
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < until) {
    Executor::current().waker().wake();
    loop.run_once(Nanos(std::chrono::milliseconds(5)));
  }
}

Task<void> prepareInto(ShareCommand c, std::shared_ptr<PreparationLifetime> lifetime,
                       std::shared_ptr<std::optional<PreparationResult>> out) {
  auto result = co_await ShareRuntime::prepareNative(std::move(c), std::move(lifetime));
  out->emplace(std::move(result));
}

PreparationResult prepare(const ShareCommand& c, std::shared_ptr<PreparationLifetime> lifetime = nullptr) {
  if (!lifetime) lifetime = std::make_shared<PreparationLifetime>();
  auto out = std::make_shared<std::optional<PreparationResult>>();
  Executor::current().spawn(prepareInto(c, lifetime, out));
  pumpUntil([&] { return out->has_value(); });
  EXPECT_TRUE(out->has_value());
  lifetime->cancel();
  return out->has_value() ? std::move(**out) : std::unexpected(ShareError::connectionFailed);
}

TEST(SharePreparation, RefusedDevicesAndPackages) {
  const json::Value oneDisplay = json::Object{};
  struct Case {
    const char* name;
    json::Object answers;
    json::Value helper;
    std::string serial;
    ShareError error;
  };
  const Case cases[] = {
      {"unauthorized", {{"devices", json::Object{{"output", "List\nR5C\tunauthorized\n"}}}}, oneDisplay, "R5C",
       ShareError::deviceUnauthorized},
      {"offline", {{"devices", json::Object{{"output", "List\nR5C\toffline\n"}}}}, oneDisplay, "R5C",
       ShareError::deviceOffline},
      {"missing", {}, oneDisplay, "emulator-5554", ShareError::deviceMissing},
      {"digest differs", {{"sha256sum", json::Object{{"output", std::string(64, '0') + "  /x\n"}}}}, oneDisplay,
       "R5C", ShareError::hashMismatch},
      {"digest empty", {{"sha256sum", json::Object{{"output", " \n"}}}}, oneDisplay, "R5C",
       ShareError::hashMismatch},
      {"adb fails", {{"devices", json::Object{{"exit", 1}}}}, oneDisplay, "R5C", ShareError::connectionFailed},
      {"two displays",
       {},
       json::Object{{"displays", json::Array{json::Object{{"id", 0}}, json::Object{{"id", 1}}}}},
       "R5C",
       ShareError::unsupportedBackend},
      {"another display", {}, json::Object{{"displays", json::Array{json::Object{{"id", 3}}}}}, "R5C",
       ShareError::unsupportedBackend},
      {"helper without pointer results", {}, json::Object{{"capabilities", 0}}, "R5C",
       ShareError::connectionFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device device(c.answers, c.helper);
    auto result = prepare(device.start(c.serial));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  Device device;
  auto bad = device.start();
  bad.helperApk = (device.device.dir() / "missing.apk").string();
  EXPECT_EQ(prepare(bad).error(), ShareError::invalidResource);
}

TEST(SharePreparation, PreparesTheOneDisplay) {
  Device device;
  auto result = prepare(device.start());
  ASSERT_TRUE(result) << rawValue(result.error());
  EXPECT_EQ(result->displays, (std::vector<DisplayChoice>{{0, "Built-in", 1080, 2400, {}, {}, {}, {}}}));
  const std::string adb = device.device.adbLog();
  EXPECT_NE(adb.find(R"(["devices"])"), std::string::npos);
  EXPECT_NE(adb.find(R"("push",")" + device.apk), std::string::npos);
  EXPECT_NE(adb.find(R"("shell","sha256sum","/data/local/tmp/velmora-share-)"), std::string::npos);
  EXPECT_TRUE(device.device.waitForHelper("selectDisplay"));
  // The lifetime's cancel shut the helper down.
  EXPECT_TRUE(device.device.waitForHelper("shutdown"));
}

// A runtime on the process's loop, with the native preparation and a fake control.
struct NativeRig {
  std::vector<ShareRecord> records;
  std::shared_ptr<ShareRuntime> runtime = ShareRuntime::create(
      [this](const ShareRecord& r) { records.push_back(r); },
      [] { return ShareCapabilities::fromPermissions(true, true); },
      [] { return std::vector<DisplayChoice>{{1, "Mac 화면 1", 1440, 900, 0, 0, 1440, 900}}; }, {},
      [](std::shared_ptr<SessionReference>) { return std::make_shared<FakeControl>(); });

  static Task<void> drive(std::shared_ptr<ShareRuntime> r, ShareCommand c, std::shared_ptr<bool> done) {
    co_await r->handle(std::move(c));
    *done = true;
  }
  std::shared_ptr<bool> begin(ShareCommand c) {
    auto done = std::make_shared<bool>(false);
    Executor::current().spawn(drive(runtime, std::move(c), done));
    return done;
  }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& r : records) {
      std::string w = r.id ? "reply" : "status:" + r.status->state;
      if (r.error || (r.status && r.status->error && !r.id))
        w += "/" + std::string(rawValue(r.id ? *r.error : *r.status->error));
      out.push_back(w);
    }
    return out;
  }
};

TEST(SharePreparation, StopDuringThePush) {
  Device device({{"push", json::Object{{"delayMs", 3000}}}});
  NativeRig rig;
  auto done = rig.begin(device.start());
  pumpUntil([&] { return device.device.adbLog().find("push") != std::string::npos; });
  rig.runtime->stop();
  pumpUntil([&] { return *done; }, std::chrono::seconds(2));  // well before the push would end
  ASSERT_TRUE(*done);
  EXPECT_EQ(rig.events(), (std::vector<std::string>{"status:connecting", "status:stopped", "reply/cancelled"}));
  EXPECT_EQ(rig.runtime->status().state, "stopped");
  EXPECT_EQ(device.device.adbLog().find("sha256sum"), std::string::npos);
}

TEST(SharePreparation, StartAndDisplayChange) {
  Device device({}, json::Object{{"afterHello", json::Array{}}});
  NativeRig rig;
  auto done = rig.begin(device.start());
  pumpUntil([&] { return *done; });
  ASSERT_TRUE(*done);
  ASSERT_EQ(rig.events(), (std::vector<std::string>{"status:connecting", "status:local", "reply"}));
  const auto& s = rig.runtime->status();
  EXPECT_TRUE(s.capabilities.uhidPrepared);
  EXPECT_EQ(s.androidDisplays.size(), 1u);
  auto session = rig.runtime->reference()->current();
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->isConnected());

  rig.records.clear();
  protocol::DisplayInfo turned;
  turned.width = 2400;
  turned.height = 1080;
  turned.name = std::string(200, 'n');
  protocol::Bytes payload;
  protocol::Messages::appendDisplay(payload, turned);
  session->onEvent()(protocol::QzmFrame{protocol::MessageType::displayChanged, 0, payload});
  pumpUntil([&] { return !rig.records.empty(); }, std::chrono::seconds(2));
  ASSERT_EQ(rig.events(), std::vector<std::string>{"status:local"});
  EXPECT_EQ(rig.runtime->status().androidDisplays,
            (std::vector<DisplayChoice>{{0, std::string(128, 'n'), 2400, 1080, {}, {}, {}, {}}}));

  rig.records.clear();
  rig.runtime->stop();
  EXPECT_EQ(rig.events(), std::vector<std::string>{"status:stopped"});
  EXPECT_TRUE(device.device.waitForHelper("shutdown"));
}

}  // namespace
}  // namespace share_preparation_test
