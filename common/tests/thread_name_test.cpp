#include "velmora/thread_name.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace velmora;

TEST(ThreadName, SystemNameIsCutAtACharacterBoundary) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"reactor", "reactor"},
      {"123456789012345", "123456789012345"},
      {"com.example.Editor(812)", "com.example.Edi"},
      {"12345678901234한", "12345678901234"},  // the 3-byte character would pass byte 15
      {"1234567890123한", "1234567890123"},
      {"123456789012한", "123456789012한"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_utf8(c.in, kSystemThreadNameMax), c.out) << c.in;
}

TEST(ThreadName, KeepsTheFullNameForLogs) {
  std::string logical, sys;
  std::thread t([&] {
    set_thread_name("com.example.Editor(812)");
    logical = thread_name();
    sys = system_thread_name();
  });
  t.join();
  EXPECT_EQ(logical, "com.example.Editor(812)");
  EXPECT_EQ(sys, "com.example.Edi");
}
