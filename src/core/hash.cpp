/*
 * Turns content into the quoted SHA-256 source that a Content-Security-Policy accepts for inline
 * code, and throws if hashing fails.
 */
#include "velmora/core/hash.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "velmora/core/base64.h"

namespace velmora::hash {

std::string sha256_csp_hash(std::string_view content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(content.data(), content.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 unavailable");
  }
  // The 32 digest bytes become 44 Base64 characters.
  return "'sha256-" + base64::encode(std::span<const std::uint8_t>(digest, size)) + "'";
}

}  // namespace velmora::hash
