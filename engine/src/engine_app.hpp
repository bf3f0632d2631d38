#pragma once
// The VelmoraEngine process: the command line, the default video, the
// controller on the main loop, and the watch on the parent process.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop.hpp"

namespace velmora::engine {

// sample-hevc.mp4 in the working folder, then ~/Movies/velmora.mp4.
std::vector<std::filesystem::path> defaultVideoCandidates();
// The first candidate that names an existing file, else the first one.
std::filesystem::path resolveDefaultVideo(const std::vector<std::filesystem::path>& candidates);

// The desktop the program draws on.
std::unique_ptr<Desktop> makeProgramDesktop();

// Runs until the parent goes, SIGTERM arrives, or the loop is stopped; 0.
int runEngine(int argc, char** argv);

}  // namespace velmora::engine
