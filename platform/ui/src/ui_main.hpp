#pragma once
// Running a control command's work on the application's main loop.
#include <functional>

#include "velmora/json.hpp"
#include "velmora/result.hpp"

namespace velmora::platform {
class DesktopControl;
}

namespace velmora::ui::detail {

// Adds drag, set_appearance, set_reduce_motion, set_default, click_menu_item.
void addToolkitCommands(platform::DesktopControl& control);

// Runs `job` on the main loop (at once when called there) and answers its
// result; an error when the main loop does not answer within 10 s. The job
// must own what it uses: it may run after the caller gave up.
Result<json::Object> onMainLoop(std::function<Result<json::Object>()> job);

// Answers the commands whose job is running on the main loop now as done
// (an empty result), for a job that went on into a modal panel: the click
// that opened it has been handled, and the panel waits for an answer that
// may come over the same connection.
void answerRunningJobs();

}  // namespace velmora::ui::detail
