#pragma once
// Helpers of the layout-file codec tests: read a whole text with one reader
// and write a value with one writer.
#include <string>
#include <string_view>

#include "velmora/ron.hpp"

namespace layout_ron_test {

namespace ron = velmora::ron;

// The reader applied to the whole text (extension attribute first, nothing
// after the value): "" when it reads, else the positioned error text.
template <class Read>
std::string read_error(std::string_view text, Read&& read) {
  ron::Reader r(text);
  if (r.read_prelude() && read(r) && r.finish()) return "";
  return r.error().text();
}

template <class Write>
std::string written(Write&& write) {
  ron::Writer w;
  if (!write(w)) return "<failed: " + w.error() + ">";
  return w.take();
}

}  // namespace layout_ron_test
