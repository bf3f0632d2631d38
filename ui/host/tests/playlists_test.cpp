// Playlists: their file, the save/activate/delete rules, and rotation by the
// tick and by advance-now on a fake clock.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "wallpaper_config/active_document.hpp"
#include "config_fixture.hpp"
#include "wallpaper_config/playlists.hpp"

namespace velmora_ui::playlists {
namespace playlists_test {
namespace {

using testing::read_file;
using testing::SupportDir;
using testing::write_file;
using namespace std::chrono_literals;

// A playlist named after its id, with everything else at its defaults.
Playlist make(std::string id, std::vector<std::string> items, std::string order = "sequential") {
  Playlist p;
  p.name = id;
  p.id = std::move(id);
  p.items = std::move(items);
  p.order = std::move(order);
  return p;
}

struct PlaylistTest : ::testing::Test {
  SupportDir dir;
  velmora::FakeClock clock;
  uint64_t seed = 0;
  Sources sources{.clock = &clock, .random = [this] { return seed; }};
  const std::filesystem::path& root = dir.root;

  PlaylistTest() { clock.set_wall(std::chrono::seconds(1'000'000)); }

  SavePlaylistInput input(std::string name, std::vector<std::string> items, bool active = true,
                          std::optional<std::string> display = std::nullopt) {
    return {.id = std::nullopt, .name = std::move(name), .items = std::move(items), .order = "sequential",
            .intervalMinutes = 1, .displayId = std::move(display), .active = active};
  }
  Playlist saved(SavePlaylistInput in) {
    auto list = save_playlist_at(root, std::move(in), sources);
    EXPECT_TRUE(list) << list.error();
    return list ? list->back() : Playlist{};
  }
  std::string top_level() {
    auto doc = wallpaper_config::read_active_doc_at(root);
    return doc ? doc->active : "";
  }
};

TEST_F(PlaylistTest, SavingFollowsItsRules) {
  Playlist first = saved(input("  아침 ", {"a", "a", " b"}, true));
  EXPECT_EQ(first.id.size(), 32u);
  EXPECT_EQ(first.id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(first.name, "아침");
  EXPECT_EQ(first.items, (std::vector<std::string>{"a", "a", " b"}));
  EXPECT_EQ(first.lastRotatedAt, 1'000'000u);

  // The file: pretty, keys in their order, no displayId when there is none.
  EXPECT_EQ(read_file(dir.playlists_file()), R"([
  {
    "id": ")" + first.id + R"(",
    "name": "아침",
    "items": [
      "a",
      "a",
      " b"
    ],
    "order": "sequential",
    "intervalMinutes": 1,
    "active": true,
    "currentIndex": 0,
    "lastRotatedAt": 1000000
  }
])");

  // Saving the same id changes that playlist and keeps its index.
  auto list = read_playlists_at(root);
  list[0].currentIndex = 5;
  ASSERT_TRUE(save_playlists_at(root, list));
  SavePlaylistInput again = input("저녁", {"c"}, false, "  abc-1 ");
  again.id = first.id;
  again.order = "Random";
  Playlist changed = saved(again);
  EXPECT_EQ(changed.id, first.id);
  EXPECT_EQ(changed.currentIndex, 5u);
  EXPECT_EQ(changed.order, "sequential");
  EXPECT_EQ(changed.displayId, "ABC-1");
  EXPECT_FALSE(changed.active);
  EXPECT_EQ(read_playlists_at(root).size(), 1u);

  SavePlaylistInput own = input("x", {}, false, " \t");
  own.id = " keep-me";
  own.order = "random";
  Playlist kept = saved(own);
  EXPECT_EQ(kept.id, " keep-me");
  EXPECT_EQ(kept.order, "random");
  EXPECT_FALSE(kept.displayId);

  EXPECT_EQ(save_playlist_at(root, input(" \u3000", {}), sources).error(), kNameEmptyText);
}

TEST_F(PlaylistTest, AtMostOnePlaylistIsActivePerDisplay) {
  std::string desk = saved(input("desk", {"a"})).id;
  std::string one = saved(input("one", {"a"}, true, "ABC-1")).id;
  std::string two = saved(input("two", {"a"}, true, "XYZ")).id;
  std::string three = saved(input("three", {"a"}, true, "abc-1")).id;
  auto active = [&] {
    std::vector<std::string> on;
    for (const auto& p : read_playlists_at(root))
      if (p.active) on.push_back(p.name);
    return on;
  };
  EXPECT_EQ(active(), (std::vector<std::string>{"desk", "two", "three"}));

  clock.advance(100s);
  auto list = set_active_playlist_at(root, one, sources);
  ASSERT_TRUE(list);
  EXPECT_EQ(active(), (std::vector<std::string>{"desk", "one", "two"}));
  EXPECT_EQ((*list)[1].lastRotatedAt, 1'000'100u);
  EXPECT_EQ((*list)[0].lastRotatedAt, 1'000'000u);

  ASSERT_TRUE(set_active_playlist_at(root, std::string("nope"), sources));
  EXPECT_EQ(active(), (std::vector<std::string>{"desk", "one", "two"}));
  ASSERT_TRUE(set_active_playlist_at(root, std::nullopt, sources));
  EXPECT_TRUE(active().empty());

  auto after = delete_playlist_at(root, "nope");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size(), 4u);
  after = delete_playlist_at(root, desk);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size(), 3u);
  EXPECT_EQ(read_playlists_at(root), *after);
}

TEST_F(PlaylistTest, TheFileReadsLeniently) {
  write_file(dir.playlists_file(), R"( [{"name":"n","id":"i","extra":[1]}] )");
  auto list = read_playlists_at(root);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], [] { Playlist p = make("i", {}); p.name = "n"; return p; }());
  for (const char* bad : {"[", R"([{"id":"i"}])", R"([{"id":"i","name":"n","name":"m"}])", "[] x",
                          R"([{"id":"i","name":"n","intervalMinutes":-1}])", R"({"id":"i"})"}) {
    write_file(dir.playlists_file(), bad);
    EXPECT_TRUE(read_playlists_at(root).empty()) << bad;
  }
  saved(input("only", {}));
  EXPECT_EQ(read_playlists_at(root).size(), 1u);
}

TEST(PlaylistRotation, ChoosesAmongTheItemsStillInTheLibrary) {
  struct Case {
    const char* order;
    std::vector<std::string> items;
    std::set<std::string> library;
    uint64_t seed;
    std::vector<std::string> picks;  // successive choices from index 0
  };
  const Case cases[] = {
      {"sequential", {"a", "b", "c"}, {"a", "c"}, 0, {"c", "a", "c", "a"}},
      {"sequential", {"a", "b", "c"}, {"a", "b", "c"}, 0, {"b", "c", "a", "b"}},
      {"sequential", {"a", "a"}, {"a"}, 0, {"a", "a"}},
      {"random", {"a", "b"}, {"a", "b", "z"}, 7, {"b", "a", "b"}},
      {"random", {"x", "b"}, {"b"}, 7, {"b", "b"}},
      {"random", {"a", "b", "c"}, {"a", "b", "c"}, 4, {"b", "a", "b"}},  // 4 mod 2 = 0, never the current one
      {"Random", {"a", "b", "c"}, {"a", "b", "c"}, 4, {"b", "c", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.order) + " seed " + std::to_string(c.seed));
    Playlist p = make("p", c.items, c.order);
    std::vector<std::string> picks;
    for (size_t i = 0; i < c.picks.size(); ++i) picks.push_back(select_next_playlist_item(c.library, p, 50 + i, c.seed).value_or("-"));
    EXPECT_EQ(picks, c.picks);
    EXPECT_EQ(p.lastRotatedAt, 50 + c.picks.size() - 1);
  }
  Playlist gone = make("p", {"a"});
  gone.currentIndex = 3;
  gone.lastRotatedAt = 9;
  EXPECT_FALSE(select_next_playlist_item({"b"}, gone, 100, 0));
  EXPECT_EQ(gone.currentIndex, 3u);
  EXPECT_EQ(gone.lastRotatedAt, 9u);
  // An index past the available items wraps, without overflow.
  Playlist far = make("p", {"a", "b"});
  far.currentIndex = UINT64_MAX;
  EXPECT_EQ(select_next_playlist_item({"a", "b"}, far, 1, 0), "a");  // UINT64_MAX mod 2 = 1, next is 0
}

TEST_F(PlaylistTest, TheTickRotatesDuePlaylistsOnTheFakeClock) {
  std::string a = dir.add_package("a"), b = dir.add_package("b"), c = dir.add_package("c");
  SavePlaylistInput desk = input("desk", {"a", "gone", "b"});
  desk.intervalMinutes = 2;
  saved(desk);
  SavePlaylistInput screen = input("screen", {"c", "a"}, true, "d1");
  saved(screen);
  SavePlaylistInput never = input("never", {"a", "b"}, true, "OTHER");
  never.intervalMinutes = 0;
  std::string never_id = saved(never).id;
  saved(input("empty", {}, true, "EMPTY"));

  clock.advance(59s);
  tick_playlists_at(root, sources);
  EXPECT_FALSE(std::filesystem::exists(dir.active_file()));  // nothing due yet

  clock.advance(1s);  // one minute: only the display playlist is due
  tick_playlists_at(root, sources);
  auto doc = wallpaper_config::read_active_doc_at(root);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->displayMode, "perDisplay");
  EXPECT_EQ(doc->displays.at("D1").active, a);
  EXPECT_EQ(doc->active, "none");  // the top level stays none: the other displays show nothing

  clock.advance(60s);  // two minutes: both are due
  tick_playlists_at(root, sources);
  EXPECT_EQ(top_level(), b);
  EXPECT_EQ(wallpaper_config::read_active_doc_at(root)->displays.at("D1").active, c);
  auto list = read_playlists_at(root);
  EXPECT_EQ(list[0].currentIndex, 1u);
  EXPECT_EQ(list[0].lastRotatedAt, 1'000'120u);
  EXPECT_EQ(list[2].lastRotatedAt, 1'000'000u);  // interval 0 never rotates by itself

  // Advance-now ignores interval and activity; the lock screen is not the tick's concern here.
  auto now = advance_playlist_now_at(root, never_id, sources);
  ASSERT_TRUE(now);
  EXPECT_EQ(*now, "b");
  EXPECT_EQ(wallpaper_config::read_active_doc_at(root)->displays.at("OTHER").active, b);
  EXPECT_EQ(advance_playlist_now_at(root, "nope", sources).error(), kPlaylistNotFoundText);

  // A held lock skips the tick instead of waiting for it.
  std::string before = read_file(dir.playlists_file());
  clock.advance(10min);
  {
    auto held = playlists_lock().lock();
    std::thread([&] { tick_playlists_at(root, sources); }).join();
  }
  EXPECT_EQ(read_file(dir.playlists_file()), before);
  // A lost package: advance answers, the tick says nothing.
  std::filesystem::remove_all(dir.library / "a");
  std::filesystem::remove_all(dir.library / "b");
  std::filesystem::remove_all(dir.library / "c");
  now = advance_playlist_now_at(root, never_id, sources);
  ASSERT_TRUE(now);
  EXPECT_FALSE(*now);
  tick_playlists_at(root, sources);  // an empty library touches nothing
  EXPECT_EQ(read_file(dir.playlists_file()), before);
  EXPECT_EQ(apply_chosen_wallpaper(root, std::nullopt, "a").error(), "플레이리스트 배경을 찾을 수 없습니다: a");
}

// The wall clock set a day ahead and then corrected under a running
// one-minute playlist: the rotation made a day ahead does not hold the next
// one back until the clock catches up; the interval runs from the first tick
// after the correction.
TEST_F(PlaylistTest, AClockSetBackKeepsThePlaylistRotating) {
  std::string a = dir.add_package("a"), b = dir.add_package("b");
  saved(input("desk", {"a", "b"}));
  clock.advance(24h);
  tick_playlists_at(root, sources);
  EXPECT_EQ(top_level(), b);
  ASSERT_EQ(read_playlists_at(root)[0].lastRotatedAt, 1'000'000u + 86'400u);

  clock.set_wall(std::chrono::seconds(1'000'030));  // corrected
  tick_playlists_at(root, sources);
  EXPECT_EQ(top_level(), b);  // the interval starts again rather than ending at once
  EXPECT_EQ(read_playlists_at(root)[0].lastRotatedAt, 1'000'030u);
  clock.set_wall(std::chrono::seconds(1'000'089));
  tick_playlists_at(root, sources);
  EXPECT_EQ(top_level(), b);
  clock.set_wall(std::chrono::seconds(1'000'090));
  tick_playlists_at(root, sources);
  EXPECT_EQ(top_level(), a);
  EXPECT_EQ(read_playlists_at(root)[0].lastRotatedAt, 1'000'090u);
  // Stored as the whole Unix seconds it always was.
  EXPECT_NE(read_file(dir.playlists_file()).find("\"lastRotatedAt\": 1000090"), std::string::npos)
      << read_file(dir.playlists_file());
}

TEST_F(PlaylistTest, ABrokenLockRefusesAndTheTickDoesNothing) {
  saved(input("p", {"a"}));
  dir.add_package("a");
  clock.advance(1h);
  { playlists_lock().lock().poison(); }
  EXPECT_EQ(save_playlist_at(root, input("q", {}), sources).error(), kLockBrokenText);
  EXPECT_EQ(delete_playlist_at(root, "x").error(), kLockBrokenText);
  EXPECT_EQ(set_active_playlist_at(root, std::nullopt, sources).error(), kLockBrokenText);
  EXPECT_EQ(advance_playlist_now_at(root, "x", sources).error(), kLockBrokenText);
  tick_playlists_at(root, sources);
  EXPECT_FALSE(std::filesystem::exists(dir.active_file()));
  playlists_lock().clear_poison();
}

}  // namespace
}  // namespace playlists_test
}  // namespace velmora_ui::playlists
