#include <gtest/gtest.h>
#include <unistd.h>

#include "velmora/testing/fd.hpp"

#include "common/log.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace log_setup_test {
using namespace quarn_wm::log;

namespace {

using velmora::testing::read_all;

// Installs the pipeline with QUARN_LOG = `filter`, logs, and returns what the
// tree output wrote.
template <class F>
std::string run_logged(const char* filter, F body) {
  velmora::testing::ScopedEnv env(kLogFilterVariable, filter);
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  quarn_wm::log::testing::init_logging_to(p[1]);
  body();
  quarn_wm::log::testing::reset_logging();
  close(p[1]);
  std::string out = read_all(p[0]);
  close(p[0]);
  return out;
}

}  // namespace

TEST(LogSetup, FilterComesFromTheEnvironment) {
  auto log_both = [] {
    velmora::log::info("quarn_wm::reactor", "info record");
    velmora::log::error("quarn_wm::reactor", "error record");
  };
  EXPECT_EQ(run_logged(nullptr, log_both), "ERROR quarn_wm::reactor: error record\n");
  EXPECT_EQ(run_logged("error,warn,info", log_both),
            "INFO quarn_wm::reactor: info record\nERROR quarn_wm::reactor: error record\n");
  EXPECT_EQ(run_logged("loud,info", log_both),
            "ignoring directive: invalid filter directive 'loud'\n"
            "INFO quarn_wm::reactor: info record\nERROR quarn_wm::reactor: error record\n");
}

TEST(LogSetup, TimingReportBeforeAnyEventIsOnlyTheHeading) {
  run_logged("info", [] { EXPECT_EQ(quarn_wm::log::testing::timing_report(), "\nHistograms:\n\n\n"); });
}

TEST(LogSetupDeathTest, SecondInstallationIsFatal) {
  EXPECT_DEATH(
      {
        init_logging();
        init_logging();
      },
      "failed to set global default subscriber");
}
}  // namespace log_setup_test
