#pragma once
// The preview helper's own failures. Media and file failures travel as their
// own texts; these are the cases only this program decides.
#include <string_view>

namespace velmora::preview {

enum class PreviewError {
  usage,           // the command line is neither form
  noFrame,         // PNG encoding gave no data
  invalidFixture,  // a self-test check failed
  timeout,         // the self-test's video writer never became ready or never completed
};

// The case name, which is also what the failure line shows.
std::string_view text(PreviewError error);

}  // namespace velmora::preview
