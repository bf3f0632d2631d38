// Registry indexes, direct downloads and registry installs against loopback
// servers: plain HTTP, and HTTPS with a certificate made for the test.

#include <httplib.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "imports/downloads.hpp"
#include "imports/http_fetch.hpp"
#include "library/library_scan.hpp"
#include "imports/package_archive.hpp"
#include "test_zip.hpp"
#include "velmora/json.hpp"
#include "test_files.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/testing/tls_certificate.hpp"
#include "imports/wallpaper_registry.hpp"
#include "imports/video_import.hpp"
#include "velmora/process.hpp"

namespace velmora_ui {
namespace registry_download_test {
namespace {

namespace fs = std::filesystem;
using velmora::testing::make_certificate;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using testing::names_in;
using testing::read_file;

// A server on a free loopback port, served on its own thread.
template <class Server>
class Running {
 public:
  template <class... A>
  explicit Running(A&&... a) : server(std::forward<A>(a)...) {}
  void start() {
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~Running() {
    server.stop();
    if (thread.joinable()) thread.join();
  }
  std::string url(std::string_view scheme, std::string_view path) const {
    return fmt::format("{}://127.0.0.1:{}{}", scheme, port, path);
  }
  Server server;
  int port = 0;
  std::thread thread;
};

TEST(RegistryIndex, ReadsBothFormsAndRefusesTheRest) {
  const std::string e1 = R"({"id":"a","title":"A","type":"web","version":"1","download_url":"https://h/a","sha256":"00"})";
  struct Case {
    std::string text;
    size_t count;  // entries read; SIZE_MAX: refused
  };
  const Case cases[] = {
      {"[]", 0},
      {R"({"packages":[]})", 0},
      {"[" + e1 + "," + e1 + "]", 2},
      {R"({"packages":[)" + e1 + R"(],"name":"x"})", 1},
      {R"([["b","B","video","2","https://h/b","ff"]])", 1},
      {R"([{"id":"a","title":"A","type":"web","version":"1","download_url":"u","sha256":"s","extra":[1]}])", 1},
      {"{}", SIZE_MAX},
      {R"({"list":[]})", SIZE_MAX},
      {R"({"packages":null})", SIZE_MAX},
      {R"([{"id":"a","title":"A","type":"web","version":"1","download_url":"u"}])", SIZE_MAX},
      {R"([{"id":"a","title":"A","type":"web","version":1,"download_url":"u","sha256":"s"}])", SIZE_MAX},
      {R"([{"id":"a","id":"b","title":"A","type":"web","version":"1","download_url":"u","sha256":"s"}])", SIZE_MAX},
      {R"([["a","A","web","1","u"]])", SIZE_MAX},
      {"[", SIZE_MAX},
  };
  for (const auto& c : cases) {
    auto r = read_registry_index(c.text);
    if (c.count == SIZE_MAX) {
      EXPECT_FALSE(r) << c.text;
    } else {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(r->size(), c.count) << c.text;
    }
  }
  auto arr = read_registry_index(R"([["b","B","video","2","https://h/b","ff"]])");
  EXPECT_EQ((*arr)[0], (RegistryEntry{"b", "B", "video", "2", "https://h/b", "ff"}));
  EXPECT_EQ(*velmora::serde::to_json_text(*arr),
            R"([{"id":"b","title":"B","type":"video","version":"2","download_url":"https://h/b","sha256":"ff"}])");
}

TEST(RegistryScheme, HttpsOnlyUnlessPlainHttpIsAllowedExactly) {
  const std::pair<const char*, bool> urls[] = {
      {"HTTPS://example.com/i.json", true}, {"  https://example.com/i.json ", true},
      {"http://example.com/i.json", false}, {"ftp://example.com/i.json", false}, {"file:///etc/passwd", false}};
  for (const auto& [text, ok] : urls) {
    auto url = http::parse_url(text);
    ASSERT_TRUE(url) << text;
    auto s = ensure_registry_scheme(url->scheme);
    EXPECT_EQ(bool(s), ok) << text;
    if (!s) {
      EXPECT_EQ(s.error(), kRegistrySchemeText);
    }
  }
  for (const auto& [value, ok] : std::vector<std::pair<const char*, bool>>{
           {"1", true}, {"true", false}, {"01", false}, {" 1", false}, {"", false}}) {
    ScopedEnv env(kAllowHttpVariable, value);
    EXPECT_EQ(bool(ensure_registry_scheme("http")), ok) << "'" << value << "'";
  }
  EXPECT_FALSE(http::parse_url("not a url"));
}

TEST(DownloadNames, FollowTheLastPathSegment) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"https://h/files/", "wallpaper", "wallpaper"},
      {"https://h/v/My%20Clip.MP4?x=1.mov", "My%20Clip", "my-20clip"},
      {"https://h/v/파도.mp4", "%ED%8C%8C%EB%8F%84", "ed-8c-8c-eb-8f-84"},
      {"https://h/v/.hidden", ".hidden", "hidden"},
      {"https://h/v/a.b.c", "a.b", "a-b"},
      {"https://h/v/---.mp4", "---", ""},
  };
  for (const auto& [text, title, id] : cases) {
    auto url = http::parse_url(text);
    ASSERT_TRUE(url) << text;
    auto name = download_name(url->path);
    EXPECT_EQ(name.title, title) << text;
    EXPECT_EQ(name.id, id) << text;
  }
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    web.server.Get("/clip.mp4", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content(body, "video/mp4");
    });
    web.server.Get("/stream.mp4", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("video/mp4", [this](size_t offset, httplib::DataSink& sink) {
        if (offset < body.size()) {
          sink.write(body.data() + offset, std::min<size_t>(1000, body.size() - offset));
        } else {
          sink.done();
        }
        return true;
      });
    });
    web.server.Get("/empty.mp4", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "video/mp4"); });
    web.server.Get("/gone.mp4", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    web.server.Get("/pkg.wallpkg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(archive, "application/zip");
    });
    web.server.Get("/index.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(index, "application/json");
    });
    web.start();
    // A download keeps only a file that plays: a short real video.
    auto ffmpeg = workshop::find_ffmpeg();
    if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
    velmora::SpawnOptions o;
    o.program = ffmpeg->native();
    o.args = {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2",
              "-c:v", "libx264", "-pix_fmt", "yuv420p", (tmp / "clip.mp4").native()};
    auto made = velmora::run_and_capture(o);
    ASSERT_TRUE(made && made->status.success());
    body = read_file(tmp / "clip.mp4");
    ASSERT_GT(body.size(), 5000u);
  }

  std::string make_archive(std::string_view id) {
    fs::path p = tmp / "made.wallpkg";
    testing::write_zip(p, {{"wall.json",
                            fmt::format(R"({{"spec":0.2,"id":"{}","title":"R","type":"web","entry":"index.html"}})", id),
                            {}},
                           {"index.html", "<html><p>r</p>", {}}});
    return read_file(p);
  }
  RegistryEntry entry_for(std::string_view id) {
    return {std::string(id), "R", "web", "1", web.url("http", "/pkg.wallpkg"), sha256_hex(archive)};
  }

  TempDir tmp;
  Running<httplib::Server> web;
  std::string body, archive, index;
  std::atomic<int> hits{0};
};

TEST_F(DownloadTest, StreamsWithProgressAndBuildsTheVideoPackage) {
  for (const char* path : {"/clip.mp4", "/stream.mp4"}) {
    TempDir support;
    std::vector<bridge::DownloadProgress> events;
    auto id = download_wallpaper_at(support.path(), web.url("http", path), [&](const bridge::DownloadProgress& u) {
      events.push_back(u);
      return velmora::Status{};
    });
    ASSERT_TRUE(id) << id.error();
    std::string stem = fs::path(path).stem();
    EXPECT_EQ(*id, stem);
    EXPECT_EQ(read_file(support / "library" / stem / "entry.mp4"), body);
    ASSERT_FALSE(events.empty());
    uint64_t last = 0;
    for (const auto& e : events) {
      EXPECT_GT(e.receivedBytes, last);
      last = e.receivedBytes;
      if (std::string_view(path) == "/clip.mp4") {
        EXPECT_EQ(e.totalBytes, body.size());
      } else {
        EXPECT_EQ(e.totalBytes, std::nullopt);
      }
    }
    EXPECT_EQ(last, body.size());
    if (std::string_view(path) == "/stream.mp4") {
      EXPECT_GT(events.size(), 1u);
    }
    EXPECT_EQ(names_in(support.path()), (std::vector<std::string>{"library"}));
    auto wall = velmora::json::parse(read_file(support / "library" / stem / "wall.json"));
    ASSERT_TRUE(wall);
    EXPECT_EQ(wall->find("source")->as_string(), web.url("http", path));
    EXPECT_EQ(wall->find("id")->as_string(), stem);
    EXPECT_EQ(wall->find("entry")->as_string(), "entry.mp4");
    EXPECT_EQ(wall->find("preview")->as_string(), "preview.png");
  }
  EXPECT_EQ(bridge::download_progress_json({5, std::nullopt}), R"({"receivedBytes":5,"totalBytes":null})");
  EXPECT_EQ(bridge::download_progress_json({5, 9}), R"({"receivedBytes":5,"totalBytes":9})");
}

TEST_F(DownloadTest, FailuresLeaveNothingBehind) {
  TempDir support;
  ASSERT_TRUE(download_wallpaper_at(support.path(), web.url("http", "/clip.mp4"), nullptr));
  std::string before = read_file(support / "library/clip/entry.mp4");
  auto again = download_wallpaper_at(support.path(), web.url("http", "/clip.mp4"), nullptr);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), fmt::format(kDownloadExistsFormat, "clip"));
  EXPECT_EQ(hits.load(), 2);  // the second one downloaded completely first

  auto gone = download_wallpaper_at(support.path(), web.url("http", "/gone.mp4"), nullptr);
  EXPECT_FALSE(gone);
  auto refused = download_wallpaper_at(support.path(), web.url("http", "/clip.mp4").replace(0, 4, "ftp"), nullptr);
  EXPECT_EQ(refused.error(), kDownloadSchemeText);
  EXPECT_EQ(download_wallpaper_at(support.path(), web.url("http", "/---.mp4"), nullptr).error(), kDownloadNoNameText);
  auto stopped = download_wallpaper_at(support.path(), web.url("http", "/stream.mp4"),
                                       [](const bridge::DownloadProgress&) { return velmora::Status(velmora::fail("emit failed")); });
  EXPECT_EQ(stopped.error(), "emit failed");

  EXPECT_EQ(names_in(support.path()), (std::vector<std::string>{"library"}));
  EXPECT_EQ(names_in(support / "library"), (std::vector<std::string>{"clip"}));
  EXPECT_EQ(read_file(support / "library/clip/entry.mp4"), before);

  // What is no video (here nothing at all) is refused and leaves nothing.
  EXPECT_EQ(download_wallpaper_at(support.path(), web.url("http", "/empty.mp4"), nullptr).error(), kNotAVideoText);
  EXPECT_EQ(names_in(support.path()), (std::vector<std::string>{"library"}));
  EXPECT_EQ(names_in(support / "library"), (std::vector<std::string>{"clip"}));
}

TEST_F(DownloadTest, StoredSourceKeepsNoCredentials) {
  TempDir support;
  std::string url = fmt::format("http://user:secret@127.0.0.1:{}/clip.mp4?token=abc#t", web.port);
  ASSERT_TRUE(download_wallpaper_at(support.path(), url, nullptr));
  auto wall = velmora::json::parse(read_file(support / "library/clip/wall.json"));
  EXPECT_EQ(wall->find("source")->as_string(), web.url("http", "/clip.mp4"));
}

TEST_F(DownloadTest, RegistryInstallChecksDigestAndId) {
  ScopedEnv allow(kAllowHttpVariable, "1");
  archive = make_archive("reg");
  TempDir support;

  RegistryEntry wrong = entry_for("reg");
  wrong.sha256[0] = wrong.sha256[0] == '0' ? '1' : '0';
  EXPECT_EQ(install_registry_entry_at(support.path(), wrong).error(), kRegistryDigestText);
  RegistryEntry spaced = entry_for("reg");
  spaced.sha256 = " " + spaced.sha256;
  EXPECT_EQ(install_registry_entry_at(support.path(), spaced).error(), kRegistryDigestText);
  EXPECT_TRUE(names_in(support.path()).empty());  // nothing is written before the digest matches
}

TEST_F(DownloadTest, RegistryInstallImportsOnceAndRemovesAMismatchedId) {
  ScopedEnv allow(kAllowHttpVariable, "1");
  archive = make_archive("reg");
  TempDir support;
  RegistryEntry entry = entry_for("reg");
  for (char& c : entry.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto id = install_registry_entry_at(support.path(), entry);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, "reg");
  auto second = install_registry_entry_at(support.path(), entry);
  EXPECT_EQ(second.error(), fmt::format(archive_text::kExistsFormat, "reg"));

  archive = make_archive("other");
  EXPECT_EQ(install_registry_entry_at(support.path(), entry_for("expected")).error(), kRegistryIdText);
  EXPECT_EQ(names_in(support / "library"), (std::vector<std::string>{"reg"}));
  EXPECT_EQ(names_in(support.path()), (std::vector<std::string>{"library"}));

  ScopedEnv deny(kAllowHttpVariable, nullptr);
  EXPECT_EQ(install_registry_entry_at(support.path(), entry_for("reg")).error(), kRegistrySchemeText);
}

TEST_F(DownloadTest, FetchesAnIndexOverPlainHttpOnlyWhenAllowed) {
  index = R"({"packages":[["a","A","web","1","https://h/a","00"],["a","A","web","1","https://h/a","00"]]})";
  EXPECT_EQ(fetch_registry(web.url("http", "/index.json")).error(), kRegistrySchemeText);
  ScopedEnv allow(kAllowHttpVariable, "1");
  auto list = fetch_registry(web.url("http", "/index.json"));
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->size(), 2u);
  index = "{}";
  EXPECT_FALSE(fetch_registry(web.url("http", "/index.json")));
  EXPECT_FALSE(fetch_registry(web.url("http", "/missing.json")));
}

TEST_F(DownloadTest, ARedirectFromHttpsToHttpIsRefused) {
  make_certificate(tmp / "cert.pem", tmp / "key.pem");
  Running<httplib::SSLServer> tls((tmp / "cert.pem").c_str(), (tmp / "key.pem").c_str());
  std::string plain = web.url("http", "/clip.mp4");
  tls.server.Get("/direct.mp4", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "video/mp4");
  });
  tls.server.Get("/moved.mp4", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(plain); });
  tls.server.Get("/moved-index.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(web.url("http", "/index.json"));
  });
  tls.start();
  ASSERT_TRUE(tls.server.is_valid());
  http::set_extra_ca_file((tmp / "cert.pem").native());
  index = "[]";

  TempDir support;
  auto direct = download_wallpaper_at(support.path(), tls.url("https", "/direct.mp4"), nullptr);
  EXPECT_TRUE(direct) << direct.error();  // the certificate is trusted: TLS itself works
  EXPECT_TRUE(fetch_registry(tls.url("https", "/direct.mp4")).error().size());  // not JSON, but fetched

  EXPECT_FALSE(download_wallpaper_at(support.path(), tls.url("https", "/moved.mp4"), nullptr));
  EXPECT_FALSE(fetch_registry(tls.url("https", "/moved-index.json")));
  RegistryEntry entry{"clip", "C", "video", "1", tls.url("https", "/moved.mp4"), sha256_hex(body)};
  EXPECT_FALSE(install_registry_entry_at(support.path(), entry));
  EXPECT_EQ(hits.load(), 0);  // the plain server was never asked
  EXPECT_EQ(names_in(support / "library"), (std::vector<std::string>{"direct"}));
  http::set_extra_ca_file(std::nullopt);
}

}  // namespace
}  // namespace registry_download_test
}  // namespace velmora_ui
