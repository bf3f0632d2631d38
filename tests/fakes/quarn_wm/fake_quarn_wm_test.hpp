#pragma once
// What the clients' tests share around the fake window manager: a fixture
// that serves it under its own name in a Mach namespace of the test's own,
// with QUARN_BS_NAME naming it, and the replies that break an exchange with
// the client's text for each.
//
//   class MyClientTest : public velmora::fakes::FakeQuarnWmTest {
//    protected:
//     MyClientTest() : FakeQuarnWmTest("test.velmora.my-client") {}
//   };
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/mach_testing.hpp"
#include "quarn_wm/fake_quarn_wm.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::fakes {

class FakeQuarnWmTest : public ::testing::Test {
 protected:
  explicit FakeQuarnWmTest(const char* service) : service_(service), service_name_{"QUARN_BS_NAME", service} {}

  void SetUp() override {
    auto started = FakeQuarnWm::start(service_);
    ASSERT_TRUE(started) << started.error();
    wm = std::move(*started);
  }

 private:
  std::string service_;
  platform::mach::testing::Namespace ns_;
  velmora::testing::ScopedEnv service_name_;

 protected:
  std::unique_ptr<FakeQuarnWm> wm;
};

// A reply payload and the client error it gives.
struct BrokenReply {
  std::string reply;
  std::string error;
};

inline std::vector<BrokenReply> broken_replies() {
  return {
      {"", "Quarn returned an empty response"},
      // Zero padding ends a payload whose length is not a multiple of four.
      {R"({"data":123})", "response payload is missing its NUL terminator"},
      {nul_terminated(R"({"data":1} x)"), "failed to decode response: trailing characters at line 1 column 12"},
      {nul_terminated(R"({"other":1})"),
       "failed to decode response: data did not match any variant of untagged enum QuarnResponse"},
  };
}

}  // namespace velmora::fakes
