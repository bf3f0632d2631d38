// The keyboard lifecycle journal: its lines, its size bound and its crash
// record.
#include <unistd.h>

#include <cstdio>
#include <exception>

#include <gtest/gtest.h>

#include "keyboard/keyboard_lifecycle.hpp"
#include "keyboard_fixture.hpp"

namespace velmora_ui::keyboard_lifecycle {
namespace keyboard_lifecycle_test {
namespace {

using keyboard_testing::FakeEngine;
namespace fs = std::filesystem;

TEST(KeyboardLifecycle, WritesItsKeysInOrder) {
  EXPECT_EQ(line(1700000000123, 42, "app_started"),
            "{\"timestamp_ms\":1700000000123,\"pid\":42,\"event\":\"app_started\",\"version\":\"0.1.0\"}\n");
}

TEST(KeyboardLifecycle, IgnoresUnknownNamesAndRollsOverAt64KiB) {
  FakeEngine scratch;
  fs::path path = scratch.dir / kFileName;
  Journal journal(path);
  journal.record("PANIC");
  journal.record("keyboard_started");
  EXPECT_FALSE(fs::exists(path));
  journal.record("backend_restarted");
  std::string one = testing::read_file(path);
  ASSERT_FALSE(one.empty());
  // Fill to exactly 65,536 bytes with the next line: appended, not rolled.
  size_t fill = 65536 - one.size() * 2;
  testing::write_file(path, std::string(fill, 'x') + one);
  journal.record("backend_restarted");
  EXPECT_EQ(fs::file_size(path), 65536u);
  EXPECT_FALSE(fs::exists(scratch.dir / "keyboard-lifecycle.previous.jsonl"));
  journal.record("app_exit");
  EXPECT_EQ(fs::file_size(scratch.dir / "keyboard-lifecycle.previous.jsonl"), 65536u);
  EXPECT_NE(testing::read_file(path).find("\"event\":\"app_exit\""), std::string::npos);
  EXPECT_EQ(testing::read_file(path).find("xxxx"), std::string::npos);
}

// Runs in the death test's child: the process-wide journal from scratch.
[[noreturn]] void crash_with_journal(const fs::path& dir) {
  record("app_exit");  // before initialize: nothing
  std::set_terminate([] {
    // The earlier hook runs after the panic line is written.
    std::string text = testing::read_file(std::getenv("KB_JOURNAL"));
    std::fprintf(stderr, text.find("\"panic\"") != std::string::npos ? "panic seen first\n" : "no panic line\n");
    std::abort();
  });
  ::setenv("KB_JOURNAL", (dir / kFileName).c_str(), 1);
  initialize(dir);
  initialize(dir / "second");  // keeps the first journal
  std::terminate();
}

TEST(KeyboardLifecycleDeathTest, RecordsAPanicBeforeTheEarlierHook) {
  FakeEngine scratch;
  fs::path dir = scratch.dir / "logs";
  EXPECT_DEATH(crash_with_journal(dir), "panic seen first");
  std::string text = testing::read_file(dir / kFileName);
  size_t started = text.find("\"event\":\"app_started\"");
  size_t panic = text.find("\"event\":\"panic\"");
  ASSERT_NE(started, std::string::npos) << text;
  ASSERT_NE(panic, std::string::npos) << text;
  EXPECT_LT(started, panic);
  EXPECT_EQ(text.find("app_exit"), std::string::npos) << text;
  EXPECT_EQ(text.find("app_started", started + 30), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(dir / "second"));
}

}  // namespace
}  // namespace keyboard_lifecycle_test
}  // namespace velmora_ui::keyboard_lifecycle
