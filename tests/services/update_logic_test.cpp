/*
 * Tests the parts of the update that need no network: comparing versions, naming HTTP statuses,
 * deriving the signature's address, verifying Ed25519 signatures, quoting for the shell and
 * writing the script that runs an installer. Results are compared with fixed values, and the
 * quoting and the script are also tried out in a real /bin/sh, which the run helper starts and
 * waits for.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "temp_dir.h"
#include "test_signing.h"
#include "velmora/core/update.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using namespace std::string_literals;

struct NewerCase {
  const char* remote;
  bool newer;
};

void PrintTo(const NewerCase& c, std::ostream* os) { *os << c.remote; }

class VersionComparison : public ::testing::TestWithParam<NewerCase> {};

TEST_P(VersionComparison, AgainstTheHostVersion) {
  EXPECT_EQ(update::is_newer(GetParam().remote, "0.1.8"), GetParam().newer) << GetParam().remote;
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionComparison,
                         ::testing::Values(NewerCase{"0.1.8", false}, NewerCase{"0.1.9", true},
                                           NewerCase{"0.1.8.1", true}, NewerCase{"0.1", false},
                                           NewerCase{"0.2.0-beta", true}, NewerCase{"1", true},
                                           NewerCase{"0.1.8.0", false}, NewerCase{"v0.1.10", true},
                                           NewerCase{"0.1.7.99", false}, NewerCase{"0.0.9", false},
                                           NewerCase{"", false}, NewerCase{"beta", false},
                                           NewerCase{"0.1.99999999999",
                                                     false},  // overflowing piece is dropped
                                           NewerCase{"0.1.4294967295", true}));

TEST(VersionParts, CutsAtNonDigitsAndDropsOverflow) {
  using V = std::vector<std::uint32_t>;
  EXPECT_EQ(update::version_parts("0.1.8"), (V{0, 1, 8}));
  EXPECT_EQ(update::version_parts("v1.2.10-beta3"), (V{1, 2, 10, 3}));
  // The part that overflows leaves no gap, so 7 moves from third place to second.
  EXPECT_EQ(update::version_parts("4294967295.4294967296.7"), (V{4294967295u, 7}));
  EXPECT_EQ(update::version_parts("00012..x"), (V{12}));
  EXPECT_EQ(update::version_parts(""), V{});
  EXPECT_EQ(update::version_parts("...-"), V{});
}

TEST(ReasonPhrase, StandardAndUnknownCodes) {
  EXPECT_EQ(update::reason_phrase(404), "Not Found");
  EXPECT_EQ(update::reason_phrase(500), "Internal Server Error");
  EXPECT_EQ(update::reason_phrase(200), "OK");
  EXPECT_EQ(update::reason_phrase(418), "I'm a teapot");
  EXPECT_EQ(update::reason_phrase(511), "Network Authentication Required");
  for (long unknown : {0L, 99L, 299L, 420L, 599L, 1000L, -1L}) {
    EXPECT_EQ(update::reason_phrase(unknown), "<unknown status code>") << unknown;
  }
}

TEST(SignatureUrl, SigSuffixOnThePath) {
  EXPECT_EQ(update::signature_url("https://h/velmora.run"), "https://h/velmora.run.sig");
  // The suffix goes before the query and the fragment. Added at the very end it would become part
  // of the fragment, which is not sent, and the server would be asked for the installer again.
  EXPECT_EQ(update::signature_url("https://h/v.run?t=1#x"), "https://h/v.run.sig?t=1#x");
  EXPECT_EQ(update::signature_url("https://h/v.run#x"), "https://h/v.run.sig#x");
}

TEST(Ed25519, AcceptsOnlyTheSignersSignatureOverTheseBytes) {
  testing::TestSigner signer;
  testing::TestSigner other;
  const std::string data = "installer bytes\x00\x01"s;
  const std::string sig = signer.sign(data);
  EXPECT_TRUE(update::verify_ed25519(bytes(data), bytes(sig), signer.public_hex()));

  std::string tampered = data;
  tampered[0] ^= 1;
  EXPECT_EQ(update::verify_ed25519(bytes(tampered), bytes(sig), signer.public_hex()).error(),
            "signature does not match the update signer");
  EXPECT_FALSE(update::verify_ed25519(bytes(data), bytes(sig), other.public_hex()));
  EXPECT_EQ(update::verify_ed25519(bytes(data), bytes(sig.substr(1)), signer.public_hex()).error(),
            "signature is not 64 bytes");
  EXPECT_EQ(update::verify_ed25519(bytes(data), bytes(sig), "").error(),
            "no update signer configured");
  // A public key is 32 bytes, written as 64 hex digits. "abc" is too short, the z's have the right
  // length but are not hex, and the 62 a's make only 31 bytes.
  for (const std::string& bad_key : {"abc"s, std::string(64, 'z'), std::string(62, 'a')}) {
    EXPECT_EQ(update::verify_ed25519(bytes(data), bytes(sig), bad_key).error(),
              "update signer is not an Ed25519 public key")
        << bad_key;
  }
}

// Runs argv with the given environment and returns the exit status.
int run(std::vector<std::string> argv, std::vector<std::string> env) {
  // posix_spawn takes arrays of pointers that end in a null pointer. These point into argv and
  // env, which are passed by value and stay alive until the child has ended.
  std::vector<char*> a;
  std::vector<char*> e;
  for (auto& s : argv) a.push_back(s.data());
  for (auto& s : env) e.push_back(s.data());
  a.push_back(nullptr);
  e.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), e.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // This is the raw value from waitpid: 0 means a normal exit with code 0, but exit code 1 would
  // read as 256.
  return status;
}

TEST(ShellQuote, RoundTripsThroughTheShell) {
  testing::TempDir dir;
  const fs::path out = dir.path() / "out";
  for (const std::string text :
       {"plain", "it's", "''", "a b\tc\nd", "$HOME `id` \"q\" \\ ;|&", "", "-n"}) {
    const std::string cmd =
        "printf '%s' " + update::shell_quote(text) + " > " + update::shell_quote(out.string());
    ASSERT_EQ(run({"/bin/sh", "-c", cmd}, {}), 0) << text;
    EXPECT_EQ(testing::read_file(out), text);
  }
}

TEST(InstallerScript, QuotesAnInstallerPathWithAnApostrophe) {
  const std::string script = update::installer_script("/tmp/it's here/velmora-update-1.run");
  EXPECT_TRUE(script.starts_with("#!/bin/sh\nsleep 2\n"));
  // Nothing can be escaped inside single quotes, so an apostrophe closes them, adds \' and opens
  // them again: it's becomes 'it'\''s'.
  EXPECT_NE(script.find("/bin/sh '/tmp/it'\\''s here/velmora-update-1.run' --silent\n"),
            std::string::npos)
      << script;
  EXPECT_TRUE(script.ends_with("rm -f -- \"$0\"\n"));
}

bool wait_for_file(const fs::path& path, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The whole script, run for real: installer silently, then the per-user program, then the
// script is gone.
TEST(InstallerScript, InstallsRestartsAndRemovesItself) {
  testing::TempDir dir;
  const fs::path work = dir.path() / "it's a \"dir\" $x";
  const fs::path home = dir.path() / "home";
  fs::create_directories(work);
  fs::create_directories(home);
  const fs::path installer = work / "velmora-update-7.run";
  // Records its first argument and puts a velmora program into HOME that leaves a file named
  // started. That program's $HOME is inside single quotes, so it is expanded when the program runs
  // and not when it is written.
  testing::write_text(installer,
                      "printf '%s' \"$1\" > \"$HOME/installer-args\"\n"
                      "mkdir -p \"$HOME/.local/share/Velmora\"\n"
                      "printf '#!/bin/sh\\necho started > \"$HOME/started\"\\n' "
                      "> \"$HOME/.local/share/Velmora/velmora\"\n"
                      "chmod +x \"$HOME/.local/share/Velmora/velmora\"\n");
  const fs::path script = work / "velmora-update-7.sh";
  testing::write_text(script, update::installer_script(installer));

  ASSERT_EQ(run({"/bin/sh", script.string()}, {"HOME=" + home.string(), "PATH=/usr/bin:/bin"}), 0);
  EXPECT_EQ(testing::read_file(home / "installer-args"), "--silent");
  // Polled for, since the script may end before the program it started has written its file.
  ASSERT_TRUE(wait_for_file(home / "started", std::chrono::seconds(30)));
  EXPECT_FALSE(fs::exists(script));
  EXPECT_TRUE(fs::exists(installer));
}

}  // namespace
}  // namespace velmora
