// Now playing: the adapter's lines read into states, their framing, the
// position, the artwork colours, the client's supervision of the adapter on a
// fake clock, and what the controller sends the listening pages.
#include <gtest/gtest.h>

#include <fstream>

#include "media_palette.hpp"
#include "media_remote_client.hpp"
#include "media_state.hpp"
#include "web_views_fixture.hpp"

namespace velmora::engine {
namespace media_test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- decoding ----

TEST(EngineMediaState, LinesDecodeIntoAStateNothingOrAnError) {
  struct Case {
    const char* name;
    const char* line;
    enum { state, nothing, invalid, parseError } outcome;
  } cases[] = {
      {"wrapped snapshot", R"({"type":"data","diff":false,"payload":{"title":"A","playing":true}})", Case::state},
      {"bare payload", R"({"title":"A","playing":false})", Case::state},
      {"null", "null", Case::nothing},
      {"empty object", "{}", Case::nothing},
      {"blank title", R"({"title":"  \n\t","playing":true})", Case::nothing},
      {"title not a string", R"({"title":5,"playing":true})", Case::nothing},
      {"diff true", R"({"type":"data","diff":true,"payload":{"title":"A","playing":true}})", Case::invalid},
      {"diff missing", R"({"type":"data","payload":{"title":"A","playing":true}})", Case::invalid},
      {"another type", R"({"type":"info","diff":false,"payload":{"title":"A","playing":true}})", Case::invalid},
      {"payload not an object", R"({"type":"data","diff":false,"payload":[1]})", Case::invalid},
      {"playing missing", R"({"title":"A"})", Case::invalid},
      {"playing not a boolean", R"({"title":"A","playing":1})", Case::invalid},
      {"a scalar", "42", Case::invalid},
      {"an array", "[]", Case::invalid},
      {"empty line", "", Case::parseError},
      {"not JSON", "{title", Case::parseError},
      {"carriage return kept", "null\r", Case::nothing},
  };
  for (const Case& c : cases) {
    auto r = EngineMediaState::decode(c.line);
    switch (c.outcome) {
      case Case::state:
        ASSERT_TRUE(r && r->has_value()) << c.name;
        EXPECT_EQ((*r)->title, "A");
        break;
      case Case::nothing:
        ASSERT_TRUE(r) << c.name;
        EXPECT_FALSE(r->has_value()) << c.name;
        break;
      case Case::invalid:
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), kInvalidSnapshot) << c.name;
        break;
      case Case::parseError:
        ASSERT_FALSE(r) << c.name;
        EXPECT_NE(r.error(), kInvalidSnapshot) << c.name;
        break;
    }
  }
}

TEST(EngineMediaState, FieldsAreKeptOrDefaulted) {
  auto full = EngineMediaState::decode(
      R"({"title":" Song ","playing":true,"artist":"Band","album":"LP","playbackRate":1.5,"duration":200,)"
      R"("elapsedTime":30,"timestamp":1700000000.5,"artworkData":"AAAA","artworkMimeType":"image/png",)"
      R"("bundleIdentifier":"com.example.player","other":1})");
  ASSERT_TRUE(full && full->has_value());
  const EngineMediaState& s = **full;
  EXPECT_EQ(s.title, " Song ") << "stored as received";
  EXPECT_EQ(s.artist, "Band");
  EXPECT_EQ(s.album, "LP");
  EXPECT_EQ(s.playbackRate, 1.5);
  EXPECT_EQ(s.duration, 200);
  EXPECT_EQ(s.elapsedTime, 30);
  EXPECT_EQ(s.timestamp, 1700000000.5);
  EXPECT_EQ(s.artworkBase64, "AAAA");
  EXPECT_EQ(s.artworkMimeType, "image/png");
  EXPECT_EQ(s.bundleIdentifier, "com.example.player");

  struct Rate {
    const char* value;
    double stored;
  } rates[] = {{"20", 1}, {"-1", 1}, {"0", 0}, {"16", 16}, {"\"2\"", 1}, {"null", 1}};
  for (const Rate& r : rates) {
    auto d = EngineMediaState::decode(std::string(R"({"title":"A","playing":true,"playbackRate":)") + r.value + "}");
    ASSERT_TRUE(d && d->has_value()) << r.value;
    EXPECT_EQ((*d)->playbackRate, r.stored) << r.value;
  }
  auto sparse = EngineMediaState::decode(
      R"({"title":"A","playing":false,"artist":3,"duration":"1","artworkMimeType":"","artworkData":7})");
  ASSERT_TRUE(sparse && sparse->has_value());
  EXPECT_EQ((*sparse)->artist, "");
  EXPECT_EQ((*sparse)->playbackRate, 1);
  EXPECT_FALSE((*sparse)->duration);
  EXPECT_FALSE((*sparse)->artworkMimeType);
  EXPECT_FALSE((*sparse)->artworkBase64);
  // Artwork above two million bytes of text is dropped.
  const std::string big(kMaxArtworkBase64Bytes + 4, 'A');
  auto large = EngineMediaState::decode(R"({"title":"A","playing":true,"artworkData":")" + big + "\"}");
  ASSERT_TRUE(large && large->has_value());
  EXPECT_FALSE((*large)->artworkBase64);
}

TEST(EngineMediaState, ThePositionFollowsTheClockWhilePlaying) {
  const double now = 1'700'000'010;
  struct Case {
    const char* name;
    bool playing;
    std::optional<double> duration, elapsed, timestamp;
    double rate;
    std::optional<double> position;
  } cases[] = {
      {"playing, 10 s later", true, 200, 30, now - 10, 1, 40},
      {"at most the duration", true, 35, 30, now - 10, 1, 35},
      {"paused", false, 200, 30, now - 10, 1, 30},
      {"twice the rate", true, 200, 30, now - 10, 2, 50},
      {"a timestamp in the future", true, 200, 30, now + 10, 1, 30},
      {"no timestamp", true, 200, 30, std::nullopt, 1, 30},
      {"negative elapsed", false, 200, -5, std::nullopt, 1, 0},
      {"no duration", true, std::nullopt, 30, now - 10, 1, std::nullopt},
      {"zero duration", true, 0, 30, now - 10, 1, std::nullopt},
      {"no elapsed time", true, 200, std::nullopt, now - 10, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EngineMediaState s;
    s.title = "A";
    s.playing = c.playing;
    s.duration = c.duration;
    s.elapsedTime = c.elapsed;
    s.timestamp = c.timestamp;
    s.playbackRate = c.rate;
    EXPECT_EQ(s.elapsed(now), c.position) << c.name;
  }
}

TEST(EngineMediaStreamBuffer, LinesAreFramedAcrossReads) {
  EngineMediaStreamBuffer b;
  auto two = b.append("null\n{\"a\":1}\npart");
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, (std::vector<std::string>{"null", "{\"a\":1}"}));
  auto none = b.append("ial");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto rest = b.append("\r\n\n");
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, (std::vector<std::string>{"partial\r", ""}));
  EXPECT_TRUE(b.bytes.empty());

  EngineMediaStreamBuffer small{.maximumBytes = 8, .bytes = {}};
  EXPECT_TRUE(small.append("12345678"));
  auto over = small.append("9");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), kOversizedFrame);
  EXPECT_TRUE(small.bytes.empty()) << "emptied";
  auto after = small.append("ok\n");
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, std::vector<std::string>{"ok"});
}

// ---- artwork colours ----

// A PNG of one colour (straight RGBA), with stored deflate blocks.
std::vector<uint8_t> uniformPNG(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  auto crc = [](const std::vector<uint8_t>& d, size_t from) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < d.size(); ++i) {
      c ^= d[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  auto be32 = [](std::vector<uint8_t>& d, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<uint8_t>(v >> s));
  };
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    be32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(out, crc(out, start));
  };
  std::vector<uint8_t> ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  std::vector<uint8_t> raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    for (int x = 0; x < w; ++x) raw.insert(raw.end(), {r, g, b, a});
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  for (size_t i = 0; i < raw.size(); i += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - i);
    z.push_back(i + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + i, raw.begin() + i + n);
  }
  uint32_t s1 = 1, s2 = 0;
  for (uint8_t v : raw) {
    s1 = (s1 + v) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  be32(z, (s2 << 16) | s1);
  chunk("IDAT", z);
  chunk("IEND", {});
  return out;
}

TEST(EngineMediaPalette, ColoursOfUniformArtwork) {
  using Colors = EngineMediaPalette::Colors;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    Colors colors;
  } cases[] = {
      {"no bytes", {}, Colors::neutral()},
      {"not an image", {'G', 'I', 'F', '8'}, Colors::neutral()},
      {"all transparent", uniformPNG(20, 20, 255, 0, 0, 0), Colors::neutral()},
      {"alpha below 64", uniformPNG(4, 4, 255, 255, 255, 63), Colors::neutral()},
      {"white", uniformPNG(32, 8, 255, 255, 255, 255), {"#ffffff", "#ffffff", "#ffffff", "#111111", "#000000"}},
      {"black", uniformPNG(3, 3, 0, 0, 0, 255), {"#000000", "#000000", "#000000", "#ffffff", "#f3f4f6"}},
      // Half-transparent red is premultiplied before it is bucketed.
      {"half red", uniformPNG(16, 16, 255, 0, 0, 128), {"#800000", "#800000", "#800000", "#ffffff", "#f3f4f6"}},
  };
  for (const Case& c : cases) EXPECT_EQ(EngineMediaPalette::extract(c.bytes), c.colors) << c.name;
  EXPECT_EQ(Colors::neutral(), (Colors{"#1f2937", "#374151", "#111827", "#ffffff", "#f9fafb"}));
  EXPECT_EQ(EngineMediaPalette::hex(1, 0xab, 255), "#01abff");
}

// ---- the client ----

// Lets the worker queue frame and decode, and the loop deliver.
void turnLoop(RunLoop& loop) {
  for (int i = 0; i < 20; ++i) loop.run_once(Nanos(5ms));
}
// Hands what the fake children wrote or did through the client's decoding
// queue, then runs the loop until every job posted by then has run; a loaded
// machine can take longer for that than any fixed number of turns.
void deliver(RunLoop& loop, const EngineMediaRemoteClient* client) {
  if (client) client->waitForInput();
  bool reached = false;
  loop.post([&] { reached = true; });
  while (!reached) loop.run_once(Nanos(5ms));
  turnLoop(loop);
}
// Turns the loop until `done` holds: work handed to the decoding queue can
// take longer than a settle on a loaded machine.
template <class F>
bool turnLoopUntil(RunLoop& loop, F done) {
  for (auto end = std::chrono::steady_clock::now() + 20s; !done();) {
    if (std::chrono::steady_clock::now() > end) return false;
    loop.run_once(Nanos(5ms));
  }
  return true;
}

// An adapter whose children the test drives.
struct FakeMediaAdapter final : platform::MediaAdapter {
  struct Child final : platform::MediaAdapterChild {
    platform::MediaAdapterCallbacks callbacks;
    bool alive = true;
    int terminates = 0, kills = 0;
    bool running() const override { return alive; }
    void terminate() override { ++terminates; }
    void kill() override { ++kills; }
    void write(std::string_view s) { callbacks.output(s); }
    void exit() {
      alive = false;
      callbacks.ended(ExitStatus{});
    }
  };
  struct Log {
    std::vector<std::shared_ptr<Child>> children;
    std::vector<std::vector<std::string>> args;
    bool failStart = false;
  };
  explicit FakeMediaAdapter(std::shared_ptr<Log> log) : log(std::move(log)) {}
  Result<platform::MediaAdapterHandle> start(const std::vector<std::string>& args, RunLoop&,
                                             platform::MediaAdapterCallbacks callbacks) override {
    log->args.push_back(args);
    if (log->failStart) return std::unexpected(std::string("cannot start"));
    auto c = std::make_shared<Child>();
    c->callbacks = std::move(callbacks);
    log->children.push_back(c);
    return platform::MediaAdapterHandle(c);
  }
  std::string describe() const override { return "fake"; }
  std::shared_ptr<Log> log;
};

class MediaClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<EngineMediaRemoteClient> makeClient(bool withAdapter = true) {
    auto client = EngineMediaRemoteClient::make(loop_, [this, withAdapter]() -> std::unique_ptr<platform::MediaAdapter> {
      if (!withAdapter) return nullptr;
      return std::make_unique<FakeMediaAdapter>(log_);
    });
    client->onChange = [this](const std::optional<EngineMediaState>& s) { changes_.push_back(s ? s->title : "-"); };
    client_ = client;
    return client;
  }
  void settle() { deliver(loop_, client_.lock().get()); }
  template <class F>
  bool settleUntil(F done) {
    return turnLoopUntil(loop_, std::move(done));
  }
  void advance(Nanos d) {
    clock_.advance(d);
    settle();
  }
  FakeMediaAdapter::Child& child(size_t i) { return *log_->children.at(i); }
  FakeClock clock_;
  RunLoop loop_{clock_};
  std::shared_ptr<FakeMediaAdapter::Log> log_ = std::make_shared<FakeMediaAdapter::Log>();
  std::vector<std::string> changes_;
  std::weak_ptr<EngineMediaRemoteClient> client_;
};

TEST_F(MediaClientTest, LinesBecomeChangesInOrderWhateverTheReads) {
  auto client = makeClient();
  client->start();
  ASSERT_EQ(log_->args, (std::vector<std::vector<std::string>>{{"stream", "--no-diff", "--debounce=150"}}));
  child(0).write(R"({"title":"One","playing":true})" "\n" R"({"title":"Two","playing":true})" "\n");
  child(0).write(R"({"title":"Thr)");
  settle();
  EXPECT_EQ(changes_, (std::vector<std::string>{"One", "Two"}));
  child(0).write("ee\",\"playing\":false}\nnull\n{\"title\":\" \",\"playing\":true}\n");
  settle();
  EXPECT_EQ(changes_, (std::vector<std::string>{"One", "Two", "Three", "-", "-"}));
  EXPECT_EQ(child(0).terminates, 0) << "nothing playing is no reason to restart";
  EXPECT_FALSE(client->retryPending());
}

TEST_F(MediaClientTest, EndsAndBadLinesRestartAfterGrowingDelays) {
  auto client = makeClient();
  client->start();
  const double delays[] = {2, 4, 8, 16, 30, 30};
  for (size_t i = 0; i < std::size(delays); ++i) {
    child(i).exit();
    settle();
    ASSERT_TRUE(client->retryPending()) << i;
    EXPECT_FALSE(client->hasProcess());
    advance(std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(delays[i] - 0.01)));
    EXPECT_EQ(log_->children.size(), i + 1) << "not before " << delays[i] << " s";
    advance(20ms);
    ASSERT_EQ(log_->children.size(), i + 2) << "after " << delays[i] << " s";
  }
  // A good line brings the delay back to 2 s.
  child(6).write("null\n");
  settle();
  EXPECT_EQ(client->retryDelay(), 2.0);

  // A bad line: no media, the child is terminated, then killed a second later
  // when it is still there; its end restarts it.
  changes_.clear();
  child(6).write(R"({"type":"data","diff":true,"payload":{"title":"A","playing":true}})" "\n");
  settle();
  EXPECT_EQ(changes_, std::vector<std::string>{"-"});
  EXPECT_EQ(child(6).terminates, 1);
  advance(1s);
  EXPECT_EQ(child(6).kills, 1);
  child(6).exit();
  settle();
  EXPECT_TRUE(client->retryPending());
  advance(2s);
  EXPECT_EQ(log_->children.size(), 8u);
}

TEST_F(MediaClientTest, AnOversizedFrameTerminatesTheChild) {
  auto client = makeClient();
  client->start();
  const std::string chunk(1'000'000, 'x');
  for (int i = 0; i < 4; ++i) child(0).write(chunk);
  settle();
  EXPECT_EQ(child(0).terminates, 0) << "exactly four million bytes are allowed";
  child(0).write("y");
  EXPECT_TRUE(settleUntil([&] { return child(0).terminates > 0; }));
  settle();
  EXPECT_EQ(child(0).terminates, 1);
  EXPECT_TRUE(changes_.empty());
}

TEST_F(MediaClientTest, AStopCancelsAPendingRestartAndSilencesTheOldChild) {
  auto client = makeClient();
  client->start();
  child(0).exit();
  settle();
  ASSERT_TRUE(client->retryPending());
  client->stop();
  EXPECT_FALSE(client->retryPending());
  advance(60s);
  EXPECT_EQ(log_->children.size(), 1u);

  // Output of a child that was stopped never arrives.
  client->start();
  ASSERT_EQ(log_->children.size(), 2u);
  changes_.clear();
  client->stop();
  EXPECT_EQ(child(1).terminates, 1);
  child(1).write("{\"title\":\"Late\",\"playing\":true}\n");
  child(1).exit();
  settle();
  EXPECT_TRUE(changes_.empty());
  EXPECT_FALSE(client->retryPending());
}

TEST_F(MediaClientTest, WithoutAnAdapterOrAStartTheClientRunsSilentlyWithoutRestarts) {
  for (bool failStart : {false, true}) {
    changes_.clear();
    log_->failStart = failStart;
    auto client = makeClient(/*withAdapter=*/failStart);
    client->start();
    EXPECT_TRUE(client->running());
    EXPECT_FALSE(client->hasProcess());
    EXPECT_FALSE(client->retryPending());
    EXPECT_EQ(changes_, std::vector<std::string>{"-"});
    advance(60s);
    EXPECT_EQ(changes_.size(), 1u);
    client->start();  // already running: nothing
    EXPECT_EQ(changes_.size(), 1u);
  }
}

// The simulated adapter's child, told to end, lives on in a job posted to the
// loop until the loop runs it or goes. Lines still being decoded when the
// client is dropped must not reach for the loop after that: dropping the
// client ends its decoding there and then, so the loop may go right after.
TEST(MediaClientSimulated, DroppingTheClientEndsItsDecodingBeforeTheLoopGoes) {
  FakeClock clock;
  // Large lines keep the decoding busy while the client and the loop go.
  platform::NowPlayingState song{.title = "Song", .playing = true};
  song.artworkBase64 = std::string(1'900'000, 'A');
  platform::NowPlaying source(clock, {.state = song});
  auto loop = std::make_unique<RunLoop>(clock);
  auto client = EngineMediaRemoteClient::make(
      *loop, [&source] { return std::make_unique<platform::SimulatedMediaAdapter>(source); });
  client->start();
  loop->run_once(Nanos(0));  // the first line
  for (int i = 0; i < 6; ++i) {
    song.title = "Song " + std::to_string(i);
    source.set(song);
    loop->run_once(Nanos(0));
    clock.advance(150ms);  // the adapter's debounce
    loop->run_once(Nanos(0));
  }
  client.reset();
  loop.reset();
}

TEST(MediaAdapterCandidates, TheExecutablesFolderTheBundlesAndItsResources) {
  velmora::testing::TempDir dir;
  const fs::path app = dir.path() / "Velmora.app";
  fs::create_directories(app / "Contents" / "MacOS");
  fs::create_directories(app / "Contents" / "Resources");
  EXPECT_EQ(mediaAdapterCandidates((app / "Contents/MacOS/./VelmoraEngine").string()),
            (std::vector<fs::path>{app / "Contents/MacOS", dir.path(), app / "Contents/Resources/resources"}));
  fs::create_directories(dir.path() / "bin");
  EXPECT_EQ(mediaAdapterCandidates((dir.path() / "bin/VelmoraEngine").string()),
            (std::vector<fs::path>{dir.path() / "bin", dir.path(), dir.path() / "bin/resources"}));
}

// The outside program: scripts of the test's own in a resource folder, run
// by the real perl.
TEST(MediaClientOutside, AnAdapterScriptsLinesABadLineAndItsExit) {
  if (!fs::exists(platform::kMediaAdapterInterpreter)) GTEST_SKIP() << "no perl";
  const std::string song =
      "print qq({\"type\":\"data\",\"diff\":false,\"payload\":{\"title\":\"Perl\",\"playing\":true}}\\n);\n";
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> changes;
  } cases[] = {
      // The state, then the end: no media, and a restart is scheduled.
      {"a line and an exit", "$| = 1;\n" + song + "exit 3;\n", {"Perl", "-"}},
      // The arguments (not JSON): no media, the script is terminated and its
      // end schedules the restart.
      {"a line and a bad line", "$| = 1;\n" + song + "print join(' ', @ARGV), qq(\\n);\nsleep 30;\n",
       {"Perl", "-", "-"}},
  };
  for (const Case& c : cases) {
    velmora::testing::TempDir dir;
    fs::create_directories(dir.path() / platform::kMediaAdapterFramework);
    std::ofstream(dir.path() / platform::kMediaAdapterScript) << c.script;
    RunLoop loop;
    std::vector<std::string> changes;
    const fs::path root = dir.path();
    auto client = EngineMediaRemoteClient::make(loop, [root] { return platform::chooseMediaAdapter({root}); });
    client->onChange = [&](const std::optional<EngineMediaState>& s) { changes.push_back(s ? s->title : "-"); };
    client->start();
    for (int i = 0; i < 500 && !client->retryPending(); ++i) loop.run_once(Nanos(10ms));
    EXPECT_EQ(changes, c.changes) << c.name;
    EXPECT_TRUE(client->retryPending()) << c.name;
    EXPECT_FALSE(client->hasProcess()) << c.name;
    client->stop();
  }
}

// ---- the controller ----

class MediaControllerTest : public testing::WebViewsTest {
 protected:
  MediaControllerTest() {
    ControllerOptions o = options();
    o.mediaAdapter = [this] { return std::make_unique<FakeMediaAdapter>(log_); };
    recreate(std::move(o));
  }
  ~MediaControllerTest() override { controller_.reset(); }
  void register0() {
    controller_->handleWebBridgeMessage(view(0), kBridgeHandlerName, json::Object{{"type", "mediaListener"}});
  }
  void settle() { deliver(loop_, controller_->mediaClient().get()); }
  template <class F>
  bool settleUntil(F done) {
    return turnLoopUntil(loop_, std::move(done));
  }
  // The media events view 0 got, without the common prefix.
  std::vector<std::string> media() {
    std::vector<std::string> m;
    for (const std::string& e : view(0).evaluatedScripts)
      if (e.starts_with(page_expression::kMediaBefore) && e.find("_dispatchMedia") != std::string::npos) {
        const size_t open = e.find('(');
        const size_t from = std::string(page_expression::kMediaBefore).size();
        m.push_back(e.substr(from, e.find(' ', from) - from) + e.substr(open, e.size() - open));
      }
    return m;
  }
  void send(const std::string& line) {
    log_->children.back()->write(line + "\n");
    settle();
  }
  std::shared_ptr<FakeMediaAdapter::Log> log_ = std::make_shared<FakeMediaAdapter::Log>();
};

std::string base64(const std::vector<uint8_t>& bytes) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t g = bytes[i] << 16;
    if (i + 1 < bytes.size()) g |= bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) g |= bytes[i + 2];
    out += a[g >> 18 & 63];
    out += a[g >> 12 & 63];
    out += i + 1 < bytes.size() ? a[g >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? a[g & 63] : '=';
  }
  return out;
}

TEST_F(MediaControllerTest, ARegisteredPageGetsTheStateInOrderAndNothingWhenNothingIsKnown) {
  show(webPackage("page"));
  finish(0);
  view(0).evaluatedScripts.clear();
  register0();
  ASSERT_TRUE(controller_->mediaClient());
  EXPECT_TRUE(controller_->mediaClient()->running());
  // Nothing known yet: the page is told so at once.
  EXPECT_EQ(media(), (std::vector<std::string>{
                         R"(_dispatchMediaStatus({"enabled":false}))",
                         R"(_dispatchMediaPlayback({"state":0}))",
                         R"(_dispatchMediaProperties({"title":"","artist":"","subTitle":"","albumTitle":"","albumArtist":"","genres":"","contentType":"music"}))",
                         R"(_dispatchMediaTimeline({"position":0.0,"duration":0.0}))"}));
  view(0).evaluatedScripts.clear();
  const double now = std::chrono::duration<double>(clock_.wall()).count();
  send(R"({"title":"Song","artist":"Band","album":"LP","playing":true,"duration":200,"elapsedTime":30,"timestamp":)" +
       std::to_string(now - 10) + R"(,"artworkData":"AAAA"})");
  const auto m = media();
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0], R"(_dispatchMediaStatus({"enabled":true}))");
  EXPECT_EQ(m[1], R"(_dispatchMediaPlayback({"state":1}))");
  EXPECT_EQ(m[2], R"(_dispatchMediaProperties({"title":"Song","artist":"Band","subTitle":"LP","albumTitle":"LP","albumArtist":"Band","genres":"","contentType":"music","artwork":"data:image/jpeg;base64,AAAA"}))");
  EXPECT_EQ(m[3], R"(_dispatchMediaTimeline({"position":40.0,"duration":200.0}))");
  EXPECT_EQ(m[4], R"(_dispatchMediaThumbnail({"primaryColor":"#1f2937","secondaryColor":"#374151","tertiaryColor":"#111827","textColor":"#ffffff","highContrastColor":"#f9fafb"}))");

  // The timer moves the position every second while it plays.
  view(0).evaluatedScripts.clear();
  advance(Nanos(1s));
  EXPECT_EQ(media(), std::vector<std::string>{R"(_dispatchMediaTimeline({"position":41.0,"duration":200.0}))"});
  // Paused, without a duration: no timeline at all, and the timer stops.
  view(0).evaluatedScripts.clear();
  send(R"({"title":"Song","playing":false})");
  EXPECT_FALSE(controller_->hasMediaTimelineTimer());
  for (const std::string& e : media()) EXPECT_EQ(e.find("Timeline"), std::string::npos) << e;
  EXPECT_EQ(media().at(1), R"(_dispatchMediaPlayback({"state":2}))");
}

TEST_F(MediaControllerTest, ArtworkColoursAreReusedForTheSameArtworkAndForcedByARegistration) {
  show(webPackage("page"));
  finish(0);
  register0();
  const std::string white = base64(uniformPNG(8, 8, 255, 255, 255, 255));
  const std::string thumbWhite =
      R"(_dispatchMediaThumbnail({"primaryColor":"#ffffff","secondaryColor":"#ffffff","tertiaryColor":"#ffffff","textColor":"#111111","highContrastColor":"#000000"}))";
  send(R"({"title":"A","playing":false,"artworkData":")" + white + R"(","artworkMimeType":"image/png"})");
  EXPECT_EQ(media().back(), thumbWhite);
  EXPECT_NE(view(0).evaluatedScripts.end(),
            std::find_if(view(0).evaluatedScripts.begin(), view(0).evaluatedScripts.end(),
                         [&](const std::string& e) { return e.find("data:image/png;base64," + white) != e.npos; }));
  // The same key with other colours behind it: the cache answers.
  // (Same length and first 64 characters, different image.)
  std::string lookalike = white;
  lookalike.replace(64, 4, "////");  // the first row's filter byte and pixels
  view(0).evaluatedScripts.clear();
  send(R"({"title":"B","playing":false,"artworkData":")" + lookalike + R"("})");
  EXPECT_EQ(media().back(), thumbWhite);
  // A registration forces a fresh extraction: the damaged image is neutral.
  view(0).evaluatedScripts.clear();
  register0();
  EXPECT_EQ(media().back(), R"(_dispatchMediaThumbnail({"primaryColor":"#1f2937","secondaryColor":"#374151","tertiaryColor":"#111827","textColor":"#ffffff","highContrastColor":"#f9fafb"}))");
  EXPECT_EQ(log_->children.size(), 1u) << "a running client is kept";
}

TEST_F(MediaControllerTest, TheClientStopsWhenNoShownPageListensOrTheWallpaperPauses) {
  show(webPackage("page"));
  finish(0);
  register0();
  send(R"({"title":"A","playing":true})");
  ASSERT_TRUE(controller_->mediaClient());
  controller_->togglePause();
  EXPECT_FALSE(controller_->mediaClient());
  EXPECT_EQ(log_->children.at(0)->terminates, 1);
  ASSERT_TRUE(controller_->latestMediaState()) << "the last state outlives the client";
  controller_->togglePause();
  ASSERT_TRUE(controller_->mediaClient());
  EXPECT_EQ(log_->children.size(), 2u);
  controller_->teardown();
  EXPECT_FALSE(controller_->mediaClient());
  EXPECT_EQ(log_->children.at(1)->terminates, 1);
}

}  // namespace
}  // namespace media_test
}  // namespace velmora::engine
