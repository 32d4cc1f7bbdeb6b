// An Ed25519 signer made at test time, standing in for the release signing key.
#pragma once
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

class TestSigner {
 public:
  TestSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {}

  std::string public_hex() const {
    std::uint8_t raw[32];
    std::size_t len = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &len);
    std::string hex;
    for (std::size_t i = 0; i < len; ++i) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", raw[i]);
      hex += two;
    }
    return hex;
  }

  // The raw 64-byte signature, as `openssl pkeyutl -sign -rawin` writes it.
  std::string sign(std::string_view data) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string sig(64, '\0');
    std::size_t len = sig.size();
    EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(data.data()), data.size());
    sig.resize(len);
    return sig;
  }

  // The private key as PEM, the form the packaging script is given.
  bool write_pem(const char* path) const {
    FILE* f = std::fopen(path, "w");
    if (f == nullptr) return false;
    const bool written =
        PEM_write_PrivateKey(f, key_.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    return written;
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace velmora::testing
