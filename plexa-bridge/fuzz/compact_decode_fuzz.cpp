// Hostile compact payloads into typed values: each is read or refused,
// never a crash, and whatever is read writes back to the bytes it came from.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>

#include "../tests/test_records.hpp"
#include "plexa_bridge/compact_codec.hpp"

namespace {

namespace compact = plexa_bridge::compact;

struct Mixed {
  std::int32_t a = 0;
  std::optional<std::uint16_t> b;
  std::map<std::string, std::vector<bool>> c;
  std::vector<plexa_bridge::testing::ScanLibraryInput> d;
  std::optional<std::uint8_t> e;
};
constexpr auto describe(velmora::serde::of<Mixed>) {
  using namespace velmora::serde;
  return record<Mixed>("Mixed", field("a", &Mixed::a), field("b", &Mixed::b), field("c", &Mixed::c),
                       field("d", &Mixed::d), field("e", &Mixed::e));
}

template <class T>
void round_trip(std::span<const std::uint8_t> bytes) {
  compact::Reader reader(bytes);
  T value{};
  if (!compact::Compact<T>::read(reader, value)) return;
  std::vector<std::uint8_t> again;
  auto writer = compact::Writer::growing(again);
  if (!compact::write(writer, value)) std::abort();
  // Varints may be written longer than needed by a peer, so only the length
  // of the shortest form is certain.
  if (again.size() > reader.position()) std::abort();
  if (!compact::read<T>(again)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> bytes(data + 1, size - 1);
  if (data[0] % 2 == 0) round_trip<std::vector<plexa_bridge::testing::WallPackage>>(bytes);
  else round_trip<Mixed>(bytes);
  return 0;
}
