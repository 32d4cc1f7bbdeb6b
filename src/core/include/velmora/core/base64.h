// Standard Base64 (RFC 4648 section 4) with a strict, canonical decoder.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/result.h"

namespace velmora::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view text);
// Canonical only: alphabet characters, correct "=" padding, zero trailing bits, no
// whitespace. The error text names what was wrong.
Result<std::vector<std::uint8_t>> decode_strict(std::string_view text);
// The strict decoder for a text that arrives in pieces (cut anywhere): the same rules as
// decode_strict over the whole text, without holding the text or the bytes whole.
class StrictDecoder {
 public:
  // Appends the bytes of every complete group of four characters to `out`.
  Result<void> feed(std::string_view piece, std::vector<std::uint8_t>& out);
  // The whole text has arrived: fails when it stopped inside a group.
  Result<void> finish() const;

 private:
  char pending_[4] = {};
  std::size_t pending_size_ = 0;
  bool padded_ = false;  // a group with "=" was seen: it must have been the last
};

// Strict decode; if that works and the bytes are valid UTF-8, that text, else the input.
std::string decode_or_keep(std::string_view text);
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

}  // namespace velmora::base64
