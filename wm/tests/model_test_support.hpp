#pragma once
// Small helpers for the window model's tests: ids, rectangles and a log
// capture that lets warnings and errors through while it lives.
#include <memory>
#include <string>
#include <vector>

#include "model/ids.hpp"
#include "velmora/log.hpp"

namespace model_test {

using quarn_wm::model::CGRect;
using quarn_wm::model::SpaceId;
using quarn_wm::model::WindowId;
using quarn_wm::model::WindowServerId;

inline WindowId win(std::int32_t pid, std::uint32_t idx) { return WindowId{pid, idx}; }
inline SpaceId space(std::uint64_t n) { return SpaceId{n}; }
inline WindowServerId wsid(std::uint32_t n) { return WindowServerId{n}; }

struct LoggedRecord {
  velmora::log::Level level;
  std::string message;
  velmora::log::Fields fields;
};

class LogCapture : public velmora::log::Sink {
 public:
  static std::shared_ptr<LogCapture> install(std::string_view filter = "debug") {
    auto capture = std::make_shared<LogCapture>();
    velmora::log::set_filter(velmora::log::Filter::parse(filter));
    velmora::log::add_sink(capture);
    return capture;
  }
  ~LogCapture() override = default;
  void on_record(const velmora::log::Record& r) override {
    records.push_back({r.level, std::string(r.message), r.fields});
  }
  void uninstall(const std::shared_ptr<LogCapture>& self) {
    velmora::log::remove_sink(self);
    velmora::log::set_filter(velmora::log::Filter());
  }
  std::vector<std::string> messages(velmora::log::Level level) const {
    std::vector<std::string> out;
    for (const auto& r : records)
      if (r.level == level) out.push_back(r.message);
    return out;
  }
  std::vector<LoggedRecord> records;
};

// Installs a capture for one test's scope.
struct ScopedLogCapture {
  std::shared_ptr<LogCapture> capture = LogCapture::install();
  ~ScopedLogCapture() { capture->uninstall(capture); }
  LogCapture* operator->() const { return capture.get(); }
};

}  // namespace model_test
