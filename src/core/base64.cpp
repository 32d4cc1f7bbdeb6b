/*
 * Converts between bytes and padded Base64, and checks whether bytes are well-formed UTF-8.
 * Decoding is strict: StrictDecoder takes text in pieces, carries an unfinished group of four from
 * one feed to the next, and needs finish at the end to notice a group left open. decode_strict
 * wraps it for text held whole, and decode_or_keep adds the UTF-8 check.
 */
#include "velmora/core/base64.h"

#include <array>

namespace velmora::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> table{};
  // Zero is the value of 'A', so characters outside the alphabet need a mark of their own. '='
  // keeps -1 too, which lets feed catch misplaced padding.
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto kDecode = make_decode_table();

}  // namespace

// Three bytes form a 24-bit number that is read as four 6-bit indexes: "Man" gives 19, 22, 5, 46,
// or "TWFu". A remainder is filled with zero bits and padded, so "M" gives "TQ==" and "Ma" gives
// "TWE=".
std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t n = bytes[i] << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string encode(std::string_view text) {
  return encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size()));
}

// Appends to out; after an error the bytes of earlier groups are still in it.
Result<void> StrictDecoder::feed(std::string_view piece, std::vector<std::uint8_t>& out) {
  out.reserve(out.size() + (pending_size_ + piece.size()) / 4 * 3);
  for (char c : piece) {
    if (padded_) return err("misplaced base64 padding");
    pending_[pending_size_++] = c;
    if (pending_size_ < 4) continue;
    pending_size_ = 0;
    int pad = 0;
    // '=' in third place counts as padding only if the fourth is '=' as well. In "AB=C" it reaches
    // the table lookup and is refused there.
    if (pending_[3] == '=') pad = pending_[2] == '=' ? 2 : 1;
    std::uint32_t n = 0;
    for (int j = 0; j < 4 - pad; ++j) {
      const char q = pending_[j];
      const std::int8_t v = kDecode[static_cast<unsigned char>(q)];
      if (v < 0) return err(q == '=' ? "misplaced base64 padding" : "invalid base64 character");
      n |= static_cast<std::uint32_t>(v) << (18 - 6 * j);
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad == 2) {
      // The unused low bits must be zero, so that each byte sequence has one accepted spelling:
      // "TQ==" passes, while "TR==" leaves 0x1000 and fails.
      if ((n & 0xFFFF) != 0) return err("non-canonical base64 trailing bits");
      padded_ = true;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad == 1) {
      if ((n & 0xFF) != 0) return err("non-canonical base64 trailing bits");
      padded_ = true;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(n));
  }
  return {};
}

Result<void> StrictDecoder::finish() const {
  if (pending_size_ != 0) return err("base64 length is not a multiple of 4");
  return {};
}

// The length check up front does the work of finish. Empty text gives an empty vector.
Result<std::vector<std::uint8_t>> decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return err("base64 length is not a multiple of 4");
  std::vector<std::uint8_t> out;
  StrictDecoder decoder;
  if (auto fed = decoder.feed(text, out); !fed) return err(fed.error());
  return out;
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const std::uint8_t b = bytes[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;  // overlong
      if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // Has to come before the second byte is read, as a sequence may be cut off by the end of the
    // input.
    if (n - i < len) return false;
    if (bytes[i + 1] < lo || bytes[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

// Text that happens to be valid Base64 of UTF-8 is decoded too: "TWFu" becomes "Man".
std::string decode_or_keep(std::string_view text) {
  auto bytes = decode_strict(text);
  if (!bytes || !is_valid_utf8(*bytes)) return std::string(text);
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace velmora::base64
