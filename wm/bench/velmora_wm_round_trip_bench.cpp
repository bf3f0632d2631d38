// A request's round trip to the live VelmoraWM on the simulated desktop:
// get_binding_mode through quarn_client (encode, look-up, send, the window
// manager's dispatch on its reactor thread, receive, decode), beside the bare
// stand-in round trip of the same request bytes to the same process (no JSON
// on this side). Goal: the client at 0.8 of the bare rate or better.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/mach.hpp"
#include "quarn_client/client.hpp"
#include "stand_in_round_trip.hpp"
#include "velmora/testing/temp_dir.hpp"
#include "velmora/test_paths.hpp"

namespace {

namespace m = velmora::platform::mach;
namespace fs = std::filesystem;

const std::string kRequest = R"("get_binding_mode")";
std::string g_service;
pid_t g_wm = -1;

void stop_wm() { stand_in_round_trip::stop_server(g_wm); }

// The window manager in a private home, namespace and service name, once it answers.
bool ensure_wm() {
  static const bool started = [] {
    // Removed with the run's end, after the window manager (stopped at exit).
    static const velmora::testing::TempDir folder;
    const fs::path dir = folder.path();
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    std::ofstream(dir / "desktop.json") << R"({"apps":[{"pid":812,"name":"Editor"}],)"
                                        << R"("windows":[{"id":1,"pid":812,"frame":[0,0,400,300]}]})";
    g_service = "bench.velmora.wm." + std::to_string(::getpid());
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::setenv("QUARN_BS_NAME", g_service.c_str(), 1);
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("VELMORA_QUARN_DATA_DIR", (dir / "data").c_str(), 1);
    ::setenv("VELMORA_SIM_DESKTOP", (dir / "desktop.json").c_str(), 1);
    ::unsetenv("VELMORA_SIM_CONTROL");
    g_wm = ::fork();
    if (g_wm == 0) {
      const std::string program = (fs::path(VELMORA_HELPERS_DIR) / "VelmoraWM").string();
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::atexit(stop_wm);
    const quarn_protocol::QuarnRequest request{quarn_protocol::QuarnRequest::GetBindingMode{}};
    for (int i = 0; i < 300; ++i) {
      if (quarn_client::request(request)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }();
  return started;
}

void BM_WmGetBindingMode(benchmark::State& state) {
  if (!ensure_wm()) return state.SkipWithError("VelmoraWM did not answer");
  const quarn_protocol::QuarnRequest request{quarn_protocol::QuarnRequest::GetBindingMode{}};
  stand_in_round_trip::client(state, request);
}
BENCHMARK(BM_WmGetBindingMode);

void BM_WmRawStandInRoundTrip(benchmark::State& state) {
  if (!ensure_wm()) return state.SkipWithError("VelmoraWM did not answer");
  stand_in_round_trip::run(state, g_service.c_str(), kRequest);
}
BENCHMARK(BM_WmRawStandInRoundTrip);

}  // namespace
