// Errors as values: every fallible core operation returns Result<T>, whose error is
// the short text that reaches the page (a fixed identifier or the system's own text).
#pragma once
#include <expected>
#include <string>

namespace velmora {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> err(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace velmora
