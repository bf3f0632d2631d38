#pragma once
// The usage tool's fixture documents, kept once as the fuzz harness's seed
// corpus and read from there.
#include <fstream>
#include <sstream>
#include <string>
#include "velmora/test_paths.hpp"

namespace velmora::bar::usage_fixtures {

inline std::string document(int n) {
  const std::string name = std::string(n < 10 ? "0" : "") + std::to_string(n);
  std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/bar/fuzz/corpus/usage_output/document_" + name + ".json",
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline const std::string kDoc1 = document(1), kDoc2 = document(2), kDoc3 = document(3), kDoc4 = document(4),
                         kDoc5 = document(5), kDoc6 = document(6), kDoc7 = document(7), kDoc8 = document(8),
                         kDoc9 = document(9), kDoc10 = document(10), kDoc11 = document(11), kDoc12 = document(12);

}  // namespace velmora::bar::usage_fixtures
