#include "core/share_service.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "core/record_writer.hpp"
#include "core/share_runtime.hpp"
#include "platform/desktop_control.hpp"
#include "velmora/end_signals.hpp"

namespace velmora::share {

void LineCutter::feed(std::string_view chunk, const Line& line) {
  for (char c : chunk) {
    if (c == '\n') {
      std::string done;
      done.swap(buffer_);
      const bool overlong = overlong_;
      overlong_ = false;
      line(std::move(done), overlong);
    } else if (buffer_.size() >= limit_) {
      overlong_ = true;
    } else {
      buffer_ += c;
    }
  }
}

void LineCutter::reset() {
  buffer_.clear();
  overlong_ = false;
}

void LineIntake::feed(std::string_view chunk) {
  cutter_.feed(chunk, [this](std::string line, bool overlong) {
    admission_.acquire();
    loop_.post([this, line = std::move(line), overlong]() mutable {
      if (shuttingDown_) return;  // read after a shutdown: the service is ending
      ++inHand_;
      Executor::current().spawn(handleLine(std::move(line), overlong));
    });
  });
}

void LineIntake::finish(std::function<void()> atEnd) {
  cutter_.reset();
  loop_.post([this, atEnd = std::move(atEnd)]() mutable {
    // A shutdown already waits for the lines in hand and ends the process itself.
    if (shuttingDown_) return;
    atEnd_ = std::move(atEnd);
    if (inHand_ == 0) Executor::current().spawn(runAtEnd(std::move(atEnd_)));
  });
}

Task<void> LineIntake::runAtEnd(std::function<void()> atEnd) {
  atEnd();
  co_return;
}

Task<void> LineIntake::handleLine(std::string line, bool overlong) {
  if (overlong) {
    handler_.reject(ShareError::recordTooLarge, std::nullopt);
  } else if (auto command = BoundedJSON::decode(line); !command) {
    std::string why = BoundedJSON::explain(line);
    handler_.reject(command.error(), why.empty() ? std::nullopt : std::optional<std::string>(std::move(why)));
  } else {
    const bool shutdown = command->operation == "shutdown";
    co_await handler_.handle(std::move(*command));
    if (shutdown && handler_.shutdown) {
      // The process ends once the lines read before this one are answered;
      // the permit stays taken.
      shuttingDown_ = true;
      lineDone();
      co_return;
    }
  }
  admission_.release();
  lineDone();
}

void LineIntake::lineDone() {
  if (--inHand_ != 0) return;
  if (shuttingDown_) handler_.shutdown();
  else if (atEnd_) Executor::current().spawn(runAtEnd(std::move(atEnd_)));
}

int runShareService() {
  // Only the main loop's signal source sees SIGTERM, SIGINT and SIGHUP; a
  // closed stdout must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  end_signals::block();

  std::unique_ptr<platform::DesktopControl> control;
  if (auto started = platform::DesktopControl::startFromEnvironment("VelmoraShare"))
    control = std::move(*started);
  else
    std::fprintf(stderr, "VelmoraShare: no control socket: %s\n", started.error().c_str());
  RecordWriter writer(STDOUT_FILENO);
  auto runtime = ShareRuntime::create([&writer](const ShareRecord& record) { writer.write(record); });
  RunLoop& loop = RunLoop::current();

  // Every end: sharing stops (a "shutdown" has stopped it already), the
  // control socket goes with what else was named for the end, and the
  // process ends with 0; on a hang-up (`signal`, 0 for none) by its signal.
  auto end = [runtime](int signal, bool stop) {
    if (stop) runtime->stop();
    end_signals::finish(signal, end_signals::status_unless_hang_up(signal));
  };
  end_signals::Watch signals(loop, [end](int signal) { end(signal, true); });

  LineIntake intake(loop, {[runtime](ShareCommand command) { return runtime->handle(std::move(command)); },
                           [runtime](ShareError error, std::optional<std::string> message) {
                             runtime->reject(error, std::move(message));
                           },
                           [end] { end(0, false); }});
  std::thread([&intake, end] {
    char buffer[16384];
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      intake.feed(std::string_view(buffer, static_cast<size_t>(n)));
    }
    intake.finish([end] { end(0, true); });
  }).detach();

  loop.run();
  return 0;
}

}  // namespace velmora::share
