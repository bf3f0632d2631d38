// Runs a libFuzzer-style harness without libFuzzer: every file of the seed
// corpus once, then a bounded number of mutations drawn from a fixed seed, so
// the run is repeatable under CTest. A crash or hang fails the test.
//
// usage: <harness> <corpus-folder> [runs]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

void run(const Bytes& b) { LLVMFuzzerTestOneInput(b.data(), b.size()); }

Bytes mutate(const std::vector<Bytes>& corpus, std::mt19937_64& rng) {
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  Bytes b = corpus.empty() ? Bytes{} : corpus[pick(corpus.size())];
  const int steps = 1 + static_cast<int>(pick(4));
  static const uint8_t interesting[] = {0x00, 0xFF, 0x7F, 0x80, '"', '\\', '{', '}', '[', ']',
                                        ',',  ':',  '(',  ')',  '\n', '.', '-', 'e', '0', '9'};
  for (int s = 0; s < steps; ++s) {
    switch (pick(7)) {
      case 0:  // flip a bit
        if (!b.empty()) b[pick(b.size())] ^= static_cast<uint8_t>(1u << pick(8));
        break;
      case 1:  // insert an interesting byte
        b.insert(b.begin() + static_cast<long>(pick(b.size() + 1)),
                 interesting[pick(sizeof interesting)]);
        break;
      case 2:  // erase a range
        if (!b.empty()) {
          size_t at = pick(b.size()), n = 1 + pick(std::min<size_t>(8, b.size() - at));
          b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
        }
        break;
      case 3:  // duplicate a range (deep nesting, long runs)
        if (!b.empty()) {
          size_t at = pick(b.size()), n = 1 + pick(std::min<size_t>(16, b.size() - at));
          Bytes chunk(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
          for (size_t r = 0, reps = 1 + pick(64); r < reps; ++r)
            b.insert(b.begin() + static_cast<long>(at), chunk.begin(), chunk.end());
        }
        break;
      case 4:  // truncate
        if (!b.empty()) b.resize(pick(b.size()));
        break;
      case 5:  // splice in part of another entry
        if (!corpus.empty()) {
          const Bytes& o = corpus[pick(corpus.size())];
          if (!o.empty()) {
            size_t from = pick(o.size()), n = 1 + pick(o.size() - from);
            b.insert(b.begin() + static_cast<long>(pick(b.size() + 1)), o.begin() + static_cast<long>(from),
                     o.begin() + static_cast<long>(from + n));
          }
        }
        break;
      default:  // overwrite with a random byte
        if (!b.empty()) b[pick(b.size())] = static_cast<uint8_t>(rng());
        break;
    }
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus-folder> [runs]\n", argv[0]);
    return 2;
  }
  const long runs = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 3000;
  std::vector<Bytes> corpus;
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(argv[1], ec))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  run(Bytes{});
  for (const auto& b : corpus) run(b);
  std::mt19937_64 rng(0x5eed5eedULL);
  for (long i = 0; i < runs; ++i) run(mutate(corpus, rng));
  std::printf("replayed %zu corpus entries and %ld mutations\n", corpus.size(), runs);
  return 0;
}
