#pragma once
// The LZ4 block format (sequences of token, literal-length extension bytes,
// literals, a 16-bit match offset and match-length extension bytes), decoded
// in one pass with bounds checks on every read and a fixed ceiling on the
// output.
#include <cstdint>
#include <span>
#include <vector>

#include "velmora/result.hpp"

namespace velmora_ui {

// The output never grows past this, whatever the block or its caller says.
inline constexpr uint64_t kLz4OutputMax = 134217728ULL;     // 128 MiB

namespace lz4_text {
inline constexpr const char* kOutputTooLarge = "LZ4 해제 크기가 허용 상한을 초과했습니다";
inline constexpr const char* kLiteralLength = "LZ4 리터럴 길이 읽기 범위 초과";
inline constexpr const char* kLiteralBytes = "LZ4 리터럴 바이트가 입력 범위를 넘습니다";
inline constexpr const char* kOffsetShort = "LZ4 매치 오프셋이 불완전합니다";
inline constexpr const char* kBadOffsetFormat = "유효하지 않은 LZ4 매치 오프셋: {}";
inline constexpr const char* kMatchLength = "LZ4 매치 길이 읽기 범위 초과";
}  // namespace lz4_text

// Decodes one block. The result is what the block holds, which may be more
// or less than `expected_size` (the caller's word, not believed). The block
// may end after the literals of a sequence or after a match; empty in,
// empty out.
velmora::Result<std::vector<uint8_t>> decompress_lz4_block(std::span<const uint8_t> input, uint64_t expected_size);

// The same into the front of `buffer`: the number of bytes the block holds,
// or its first fault. `buffer` grows when the block needs more room and is
// otherwise used as it is, so a buffer kept from block to block is made
// once; it never shrinks, and its bytes past the result mean nothing.
velmora::Result<size_t> decompress_lz4_block_into(std::span<const uint8_t> input, uint64_t expected_size,
                                                  std::vector<uint8_t>& buffer);

}  // namespace velmora_ui
