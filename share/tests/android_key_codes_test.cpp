// Android key codes and meta states for our keys and modifiers.
#include <gtest/gtest.h>

#include <set>

#include "delivery/android_key_codes.hpp"

namespace android_key_codes_test {
using namespace velmora::share;
using velmora::share::input::InputModifiers;
using velmora::share::input::SemanticKey;

TEST(AndroidKeyCodeMapper, KeyCodesFollowAndroidKeyEvent) {
  struct Row {
    SemanticKey key;
    uint16_t code;
  } rows[] = {
      {SemanticKey::a, 29},           {SemanticKey::z, 54},          {SemanticKey::digit0, 7},
      {SemanticKey::digit9, 16},      {SemanticKey::f1, 131},        {SemanticKey::f12, 142},
      {SemanticKey::minus, 69},       {SemanticKey::equal, 70},      {SemanticKey::leftBracket, 71},
      {SemanticKey::rightBracket, 72}, {SemanticKey::backslash, 73}, {SemanticKey::semicolon, 74},
      {SemanticKey::apostrophe, 75},  {SemanticKey::grave, 68},      {SemanticKey::comma, 55},
      {SemanticKey::period, 56},      {SemanticKey::slash, 76},      {SemanticKey::enter, 66},
      {SemanticKey::tab, 61},         {SemanticKey::space, 62},      {SemanticKey::backspace, 67},
      {SemanticKey::escape, 111},     {SemanticKey::capsLock, 115},  {SemanticKey::deleteForward, 112},
      {SemanticKey::insert, 124},     {SemanticKey::home, 122},      {SemanticKey::end, 123},
      {SemanticKey::pageUp, 92},      {SemanticKey::pageDown, 93},   {SemanticKey::arrowUp, 19},
      {SemanticKey::arrowDown, 20},   {SemanticKey::arrowLeft, 21},  {SemanticKey::arrowRight, 22},
  };
  for (const auto& r : rows) EXPECT_EQ(AndroidKeyCodeMapper::keyCode(r.key), r.code) << int(r.key);
  // Every key has its own code, none of them zero.
  std::set<uint16_t> codes;
  for (SemanticKey k : input::allSemanticKeys()) {
    EXPECT_NE(AndroidKeyCodeMapper::keyCode(k), 0) << int(k);
    codes.insert(AndroidKeyCodeMapper::keyCode(k));
  }
  EXPECT_EQ(codes.size(), input::allSemanticKeys().size());
}

TEST(AndroidKeyCodeMapper, MetaStateSetsOnlyTheGeneralBits) {
  using M = InputModifiers;
  struct Row {
    InputModifiers modifiers;
    uint32_t meta;
  } rows[] = {
      {M{}, 0},
      {M{M::shift}, 0x1},
      {M{M::alt}, 0x2},
      {M{M::control}, 0x1000},
      {M{M::meta}, 0x10000},
      {M{M::shift, M::meta}, 0x10001},
      {M{M::shift, M::alt, M::control, M::meta}, 0x11003},
      {M(0xF0), 0},  // unknown bits give nothing
  };
  for (const auto& r : rows) EXPECT_EQ(AndroidKeyCodeMapper::metaState(r.modifiers), r.meta) << int(r.modifiers.rawValue);
}
}  // namespace android_key_codes_test
