// Self-update: manifest check, installer download with a detached Ed25519 signature,
// and the shell script that installs and restarts once the host has exited.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/bridge.h"
#include "velmora/core/result.h"

namespace velmora::update {

// Digit runs of a version text as u32 ("v1.2.10-beta3" → 1, 2, 10, 3); runs that
// overflow 32 bits are dropped.
std::vector<std::uint32_t> version_parts(std::string_view version);
// First differing position decides; a missing position counts as 0.
bool is_newer(std::string_view remote, std::string_view current);
// Standard reason phrase of an HTTP status, "<unknown status code>" when unregistered.
std::string_view reason_phrase(long status);

// "'…'" with every "'" written as '\'' : one word for a POSIX shell, whatever it holds.
std::string shell_quote(std::string_view text);
// The script started detached after a verified download: waits for the host to exit,
// runs the installer silently, starts the installed program, removes itself.
std::string installer_script(const std::filesystem::path& installer);

// Where the detached signature of an installer is published: ".sig" appended to the
// URL's path (before any query or fragment).
std::string signature_url(std::string_view installer_url);
// Checks a raw 64-byte Ed25519 signature over data against a 64-hex-character public key.
// The error text names the failed check.
Result<void> verify_ed25519(std::span<const std::uint8_t> data,
                            std::span<const std::uint8_t> signature, std::string_view signer_hex);

struct Options {
  std::string ca_file;  // extra trust for HTTPS (tests); empty: the system's roots only
  std::chrono::milliseconds check_timeout{15'000};
  std::chrono::milliseconds install_timeout{300'000};
  std::chrono::milliseconds exit_delay{500};
};

bridge::Json check_update(bridge::Context& ctx, const bridge::Json& args, const Options& options);
bridge::Json install_update(bridge::Context& ctx, const bridge::Json& args, const Options& options);

}  // namespace velmora::update
