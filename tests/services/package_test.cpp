// tools/package/build.sh end to end: the installer it signs is accepted by the host's
// verifier, and run as the update script runs it, it installs for this user.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "temp_dir.h"
#include "test_signing.h"
#include "velmora/core/update.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Runs a program to its end and returns the raw wait status, not the exit code: 0 means a clean
// exit with 0, while exit code 1 gives 256. A failed spawn gives -1. The program needs a full
// path, since posix_spawn does not search PATH, and env replaces the whole environment.
int run(std::vector<std::string> argv, std::vector<std::string> env) {
  // These arrays point into argv and env, which are parameters by value and so outlive the call.
  // Both must end with a null pointer.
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
  return status;
}

TEST(Package, SignedInstallerVerifiesAndInstallsSilently) {
  if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no openssl command";
  testing::TempDir dir;
  testing::TestSigner signer;
  // The space in this name, like the apostrophe in the home folder below, makes the scripts fail
  // if they leave a path unquoted.
  const fs::path key = dir.path() / "signing key.pem";
  ASSERT_TRUE(signer.write_pem(key.c_str()));
  const fs::path program = dir.path() / "velmora";
  testing::write_text(program, "#!/bin/sh\necho velmora\n");
  fs::permissions(program, fs::perms::owner_all);
  const fs::path out = dir.path() / "out";
  const std::string path_env = "PATH=/usr/local/bin:/usr/bin:/bin";

  ASSERT_EQ(run({"/bin/bash", VELMORA_SOURCE_DIR "/tools/package/build.sh"},
                {path_env, "VELMORA_BINARY=" + program.string(),
                 "VELMORA_PACKAGE_DIR=" + out.string(), "VELMORA_SIGNING_KEY=" + key.string()}),
            0);
  const std::string installer = testing::read_file(out / "velmora-setup.sh");
  const std::string signature = testing::read_file(out / "velmora-setup.sh.sig");
  EXPECT_TRUE(update::verify_ed25519(testing::bytes(installer), testing::bytes(signature),
                                     signer.public_hex()));

  // Only PATH and HOME are passed, so the installer has to derive the install location from HOME,
  // here a temporary folder.
  const fs::path home = dir.path() / "it's home";
  fs::create_directories(home);
  ASSERT_EQ(run({"/bin/sh", (out / "velmora-setup.sh").string(), "--silent"},
                {path_env, "HOME=" + home.string()}),
            0);
  EXPECT_EQ(testing::read_file(home / ".local/share/Velmora/velmora"), testing::read_file(program));
  // The desktop entry must hold the full program path in double quotes, because the path contains
  // a space and an apostrophe.
  const std::string entry = testing::read_file(home / ".local/share/applications/velmora.desktop");
  EXPECT_NE(entry.find("Exec=\"" + (home / ".local/share/Velmora/velmora").string() + "\""),
            std::string::npos)
      << entry;
}

}  // namespace
}  // namespace velmora
