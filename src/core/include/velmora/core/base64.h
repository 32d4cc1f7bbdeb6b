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
// Strict decode; if that works and the bytes are valid UTF-8, that text, else the input.
std::string decode_or_keep(std::string_view text);
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

}  // namespace velmora::base64
