#include "common/log.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "velmora/log_sinks.hpp"

namespace quarn_wm::log {

namespace {

constexpr const char* kAlreadyInstalled = "failed to set global default subscriber";
constexpr const char* kNoTimingLayer = "no span timing layer is installed";

std::mutex g_mu;
std::shared_ptr<velmora::log::TreeSink> g_tree;
std::shared_ptr<velmora::log::TimingSink> g_timing;

[[noreturn]] void fatal(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::abort();
}

}  // namespace

void testing::init_logging_to(int fd) {
  std::lock_guard lock(g_mu);
  if (g_timing) fatal(kAlreadyInstalled);
  std::vector<std::string> errors;
  const char* text = std::getenv(kLogFilterVariable);
  auto filter = velmora::log::Filter::parse(text ? text : "", &errors);
  for (auto& e : errors) {
    std::string line = "ignoring directive: " + e + "\n";
    ssize_t n [[maybe_unused]] = write(fd, line.data(), line.size());
  }
  velmora::log::set_filter(std::move(filter));
  g_tree = std::make_shared<velmora::log::TreeSink>(fd);
  g_timing = std::make_shared<velmora::log::TimingSink>();
  velmora::log::add_sink(g_tree);
  velmora::log::add_sink(g_timing);
}

void init_logging() { testing::init_logging_to(STDERR_FILENO); }

std::string testing::timing_report() {
  std::shared_ptr<velmora::log::TimingSink> timing;
  {
    std::lock_guard lock(g_mu);
    timing = g_timing;
  }
  if (!timing) fatal(kNoTimingLayer);
  return timing->report();
}

void show_timing() {
  std::string report = testing::timing_report();
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
}

void testing::reset_logging() {
  std::lock_guard lock(g_mu);
  if (g_tree) velmora::log::remove_sink(g_tree);
  if (g_timing) velmora::log::remove_sink(g_timing);
  g_tree.reset();
  g_timing.reset();
  velmora::log::set_filter(velmora::log::Filter());
}

}  // namespace quarn_wm::log
