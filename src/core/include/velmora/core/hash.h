// Content-security-policy hashes of inline scripts and styles.
#pragma once
#include <string>
#include <string_view>

namespace velmora::hash {

// "'sha256-<Base64 of the SHA-256 digest>'", the source form a policy expects.
std::string sha256_csp_hash(std::string_view content);

}  // namespace velmora::hash
