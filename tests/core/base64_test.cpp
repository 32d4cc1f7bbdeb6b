#include "velmora/core/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::base64 {
namespace {

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Base64, EncodesRfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xfe", 3), "+//+"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(encode(plain), encoded) << plain;
    auto decoded = decode_strict(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
  }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
  std::vector<std::uint8_t> data;
  for (int i = 0; i < 300; ++i) {
    data.push_back(static_cast<std::uint8_t>(i * 7));
    auto decoded = decode_strict(encode(data));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, data);
  }
}

TEST(Base64, StrictDecoderRejectsNonCanonicalInput) {
  const char* rejected[] = {
      "Zg",        // padding missing
      "Zg=",       // padding short
      "Zh==",      // unused bits set
      "Zm9=",      // unused bits set
      "Zm 9v",     // whitespace
      "Zm9v\n",    // line break
      "Zm9v ",     // trailing space
      "-_8=",      // URL-safe alphabet
      "Zg==Zg==",  // padding in the middle
      "=Zg=",      // padding first
      "Z===",      // too much padding
      "====",      // padding only
      "Zm9v=",     // stray padding
      "Zm\x80v",   // non-ASCII
  };
  for (const char* text : rejected) {
    EXPECT_FALSE(decode_strict(text)) << '"' << text << '"';
  }
}

TEST(Base64, DecodeOrKeep) {
  const std::pair<std::string, std::string> cases[] = {
      {"YQ==", "a"},
      {"xJ/EsMWfw6fDtsO8", "ğİşçöü"},  // UTF-8 text
      {"hello world", "hello world"},  // not Base64
      {"abcd", "abcd"},                // Base64 of bytes that are not UTF-8
      {"/w==", "/w=="},                // 0xFF: not UTF-8
      {"", ""},
      {"Zg", "Zg"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(decode_or_keep(input), expected) << input;
  }
}

TEST(Base64, Utf8Validation) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"ğüşİ €𝄞", true},
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xff", false},
      {"a\x80", false},            // stray continuation
      {"\xef\xbf\xbf", true},      // U+FFFF
      {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(is_valid_utf8(bytes(text)), valid) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace velmora::base64
