#pragma once
// A now-playing adapter whose children are driven by the test: their output
// is written, their end delivered, and their signals counted.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio.hpp"
#include "platform/media_adapter.hpp"
#include "velmora/json.hpp"

namespace velmora::bar {

// The output devices of a JSON description (the scenario's "audio" form).
inline platform::AudioSpec audioSpecOf(const char* text) {
  auto doc = json::parse(text);
  EXPECT_TRUE(doc);
  auto spec = platform::readAudioSpec(*doc, "audio");
  EXPECT_TRUE(spec) << spec.error();
  return spec ? *spec : platform::AudioSpec{};
}

struct FakeChild : platform::MediaAdapterChild {
  std::vector<std::string> args;
  platform::MediaAdapterCallbacks callbacks;
  bool alive = true;
  int terms = 0, kills = 0;
  bool running() const override { return alive; }
  void terminate() override { ++terms; }
  void kill() override { ++kills; }
  // The child's end as the adapter delivers it: the handle stops running first.
  void end() {
    alive = false;
    if (callbacks.ended) callbacks.ended(ExitStatus{});
  }
  void write(std::string_view chunk) { callbacks.output(chunk); }
};

struct FakeAdapter : platform::MediaAdapter {
  std::vector<std::shared_ptr<FakeChild>> started;
  bool refuse = false;
  Result<platform::MediaAdapterHandle> start(const std::vector<std::string>& args, RunLoop&,
                                             platform::MediaAdapterCallbacks callbacks) override {
    if (refuse) return std::unexpected(std::string("refused"));
    auto c = std::make_shared<FakeChild>();
    c->args = args;
    c->callbacks = std::move(callbacks);
    started.push_back(c);
    return c;
  }
  std::string describe() const override { return "fake"; }
  std::vector<std::shared_ptr<FakeChild>> streams() const {
    std::vector<std::shared_ptr<FakeChild>> out;
    for (auto& c : started)
      if (c->args.front() == "stream") out.push_back(c);
    return out;
  }
};

}  // namespace velmora::bar
