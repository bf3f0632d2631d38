#include "platform/input/process_sink.hpp"

#include <map>
#include <memory>
#include <mutex>

namespace velmora::platform::input {

namespace {
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
std::map<const SimDesktop*, std::shared_ptr<ProcessSink>>& sinks() {
  static std::map<const SimDesktop*, std::shared_ptr<ProcessSink>> map;
  return map;
}
}  // namespace

void setProcessSink(const SimDesktop* desktop, ProcessSink sink) {
  std::lock_guard lock(sinkMutex());
  if (sink)
    sinks()[desktop] = std::make_shared<ProcessSink>(std::move(sink));
  else
    sinks().erase(desktop);
}

void runProcessSink(const SimDesktop* desktop, const Delivery& delivery) {
  std::shared_ptr<ProcessSink> sink;
  {
    std::lock_guard lock(sinkMutex());
    if (auto it = sinks().find(desktop); it != sinks().end()) sink = it->second;
  }
  if (sink) (*sink)(delivery);
}

}  // namespace velmora::platform::input
