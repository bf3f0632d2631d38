#pragma once
// Where the tests find the tree and the built programs. The paths are the
// build's own, compiled into one generated unit (tests/support), so no other
// unit carries an absolute path of the checkout: the compiler cache serves a
// second checkout of the same sources.
#include <string_view>

namespace velmora::test_paths {

const char* source_dir();
const char* bundle_dir();
const char* helpers_dir();
const char* tools_dir();
// The built file of a test program of the build (a fake or a recorder), by
// its target's name; an unknown name ends the test program with a message.
const char* program(std::string_view target);

}  // namespace velmora::test_paths

#define VELMORA_SOURCE_DIR (::velmora::test_paths::source_dir())
#define VELMORA_BUNDLE_DIR (::velmora::test_paths::bundle_dir())
#define VELMORA_HELPERS_DIR (::velmora::test_paths::helpers_dir())
#define VELMORA_TOOLS_DIR (::velmora::test_paths::tools_dir())
