/*
 * Tests safe storage at two levels: through the dispatcher's encrypt and decrypt channels, using
 * the User helper, and directly through LinuxPlatform's protect and unprotect. The two report
 * failure differently. The channels answer with text, empty for a failed encrypt and the unchanged
 * input for a failed decrypt, while the platform returns an error that names the cause.
 * Environment variables steer each test to a key file under its own temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "linux_platform.h"
#include "test_support.h"
#include "velmora/core/base64.h"
#include "velmora/core/bridge.h"

namespace velmora::platform {
namespace {

using bridge::Json;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;

// One "user": their own config folder, the key-file backend, the real dispatcher.
class User {
 public:
  explicit User(const std::filesystem::path& config_home) : home_(config_home.string()) {}

  // The variable is set for the length of one call because the environment belongs to the whole
  // process: with two users alive, as in AnotherUserCannotRestore, each call must find its own
  // folder. A reply that is not text records a failure and yields a marker, so the test carries on
  // without get throwing.
  std::string call(std::string_view channel, const Json& arg) {
    ScopedEnv xdg("XDG_CONFIG_HOME", home_);
    bridge::Context ctx{config_, platform_, store_};
    auto reply = bridge::handle_invoke(ctx, {}, channel, Json::array({arg}));
    EXPECT_TRUE(reply && reply->is_string()) << channel;
    return reply && reply->is_string() ? reply->get<std::string>() : "<no text>";
  }
  std::string encrypt(const Json& text) { return call("safe-storage:encrypt", text); }
  std::string decrypt(const Json& text) { return call("safe-storage:decrypt", text); }
  std::filesystem::path key_file() const {
    return std::filesystem::path(home_) / "Velmora Ostra" / "safe-storage.key";
  }
  LinuxPlatform& platform() { return platform_; }
  const std::string& home() const { return home_; }

 private:
  std::string home_;
  config::Config config_ = config::build_config();
  LinuxPlatform platform_;
  // Members are built in the order of declaration, so platform_ must stay above store_, which is
  // constructed from it.
  store::StoreFile store_{platform_};
};

class SafeStorageTest : public ::testing::Test {
 protected:
  // Forces the key file, so results do not depend on whether a secret service is running on the
  // machine.
  ScopedEnv backend{"VELMORA_SAFE_STORAGE_BACKEND", "file"};
  TempDir root;
};

TEST_F(SafeStorageTest, RoundTripsThroughTheBridge) {
  User user(root.path());
  for (const char* text : {"eyJhbGciOiJIUzI1NiJ9.token", "ğüşıöç İĞÜŞ", "日本語 🎉", "a", "\n"}) {
    const std::string sealed = user.encrypt(text);
    ASSERT_FALSE(sealed.empty());
    EXPECT_TRUE(base64::decode_strict(sealed));
    // A short text such as "a" can turn up in Base64 by chance, so just the longer ones are
    // searched for.
    if (std::strlen(text) > 8) {
      EXPECT_EQ(sealed.find(text), std::string::npos);
    }
    EXPECT_EQ(user.decrypt(sealed), text);
    EXPECT_NE(user.encrypt(text), sealed) << "a fresh nonce each time";
  }
  // Empty text and values that are not text both come back as empty text, in either direction.
  EXPECT_EQ(user.encrypt(""), "");
  EXPECT_EQ(user.decrypt(""), "");
  EXPECT_EQ(user.encrypt(42), "");
  EXPECT_EQ(user.decrypt(42), "");
}

TEST_F(SafeStorageTest, KeyFileAndFolderArePrivate) {
  const std::filesystem::path home = root.path() / "restart";
  // Sealing something is what creates the key file and its folder, so this has to come before the
  // stat calls.
  ASSERT_FALSE(User(home).encrypt("kept").empty());
  struct stat st {};
  ASSERT_EQ(::stat((home / "Velmora Ostra" / "safe-storage.key").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat((home / "Velmora Ostra").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SafeStorageTest, AnotherUserCannotRestore) {
  User alice(root.path() / "alice");
  User bob(root.path() / "bob");
  const std::string from_alice = alice.encrypt("alice's token ğ");
  const std::string from_bob = bob.encrypt("alice's token ğ");
  EXPECT_NE(from_alice, from_bob);
  // Getting the input back unchanged is how decrypt shows that it could not open it. The differing
  // sealed texts above prove little alone, since the nonce is fresh on each call.
  EXPECT_EQ(bob.decrypt(from_alice), from_alice);
  EXPECT_EQ(alice.decrypt(from_bob), from_bob);
  EXPECT_EQ(alice.decrypt(from_alice), "alice's token ğ");
}

TEST_F(SafeStorageTest, TamperedTextDoesNotRestore) {
  User user(root.path());
  const std::string sealed = user.encrypt("token");
  auto bytes = *base64::decode_strict(sealed);
  // Each pass starts from a new copy, so exactly one bit differs from the sealed value: in the
  // first byte, in one further in, or in the last.
  for (std::size_t i : {std::size_t{0}, std::size_t{5}, bytes.size() - 1}) {
    auto changed = bytes;
    changed[i] ^= 0x01;
    const std::string text = base64::encode(changed);
    EXPECT_EQ(user.decrypt(text), text) << i;
  }
  // A cut value whose bytes happen to be text would be read as plain Base64 (as the settings
  // file keeps values); 0xFF is never text, so the cut is always sealed data that fails.
  auto cut = bytes;
  cut.resize(10);
  cut[9] = 0xFF;
  EXPECT_EQ(user.decrypt(base64::encode(cut)), base64::encode(cut));
}

TEST_F(SafeStorageTest, KeyFilesOthersCouldReadAreRefused) {
  const std::filesystem::path home = root.path() / "exposed";
  // The key has the right length of 32 bytes, which leaves the 0644 mode as the reason for
  // refusal.
  velmora::testing::write_file(home / "Velmora Ostra" / "safe-storage.key", std::string(32, 'k'));
  ::chmod((home / "Velmora Ostra" / "safe-storage.key").c_str(), 0644);
  User user(home);
  EXPECT_EQ(user.encrypt("token"), "");
  // User sets the variable just during its own calls, so the direct protect call below needs it
  // set here. Going direct shows the error text, which the channel reduces to an empty answer.
  ScopedEnv xdg("XDG_CONFIG_HOME", home.string());
  auto sealed = user.platform().protect(std::vector<std::uint8_t>{1, 2, 3});
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error(), "safe storage key file is readable by others");
  // The file is left for the user to look at, not replaced.
  EXPECT_EQ(velmora::testing::read_file(home / "Velmora Ostra" / "safe-storage.key"),
            std::string(32, 'k'));
}

TEST_F(SafeStorageTest, DamagedOrForeignKeyFilesAreRefused) {
  // Giving a file to another owner takes root, so this part is skipped for ordinary users. Length
  // and mode are both right here, leaving ownership as the one difference.
  if (::geteuid() == 0) {
    const std::filesystem::path home = root.path() / "foreign";
    velmora::testing::write_file(home / "Velmora Ostra" / "safe-storage.key", std::string(32, 'k'));
    ::chmod((home / "Velmora Ostra" / "safe-storage.key").c_str(), 0600);
    ASSERT_EQ(::chown((home / "Velmora Ostra" / "safe-storage.key").c_str(), 65534, 65534), 0);
    EXPECT_EQ(User(home).encrypt("token"), "");
  }
  const std::filesystem::path home = root.path() / "short";
  // Five bytes instead of 32, with correct mode and owner, so the length is what gets it refused.
  velmora::testing::write_file(home / "Velmora Ostra" / "safe-storage.key", "short");
  ::chmod((home / "Velmora Ostra" / "safe-storage.key").c_str(), 0600);
  EXPECT_EQ(User(home).encrypt("token"), "");
}

TEST_F(SafeStorageTest, WithoutAConfigFolderEncryptAnswersEmpty) {
  // Both variables must go, because HOME would otherwise still offer ~/.config as the folder.
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  LinuxPlatform platform;
  auto sealed = platform.protect(std::vector<std::uint8_t>{1});
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error(), "app data directory not found");
}

// With a session bus address but no Secret Service behind it, the key file is used, and
// from then on it stays the key.
TEST_F(SafeStorageTest, FallsBackToTheKeyFileWhenNoSecretServiceAnswers) {
  // Lifts the fixture's forced backend for this test, so that the platform chooses by itself.
  ScopedEnv automatic("VELMORA_SAFE_STORAGE_BACKEND", std::nullopt);
  // Nothing is ever created at this socket path, so connecting to the bus fails.
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root.path() / "no-bus").string());
  User user(root.path() / "no-keyring");
  const std::string sealed = user.encrypt("token");
  ASSERT_FALSE(sealed.empty());
  EXPECT_TRUE(std::filesystem::exists(user.key_file()));
  // A new User holds nothing from the first one in memory, so restoring the text shows that the
  // key was read back from the file.
  EXPECT_EQ(User(root.path() / "no-keyring").decrypt(sealed), "token");
}

// Processes starting together agree on one key: whatever each one sealed, the others
// can restore.
TEST_F(SafeStorageTest, RacingProcessesShareOneKey) {
  const std::filesystem::path home = root.path() / "race";
  // Set before the forks so that every child inherits the same folder.
  ScopedEnv xdg("XDG_CONFIG_HOME", home.string());
  constexpr int kProcesses = 4;
  std::vector<std::pair<pid_t, int>> children;
  for (int i = 0; i < kProcesses; ++i) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, which skips destructors and the test framework's own
    // shutdown; those belong to the parent.
    if (pid == 0) {
      ::close(fds[0]);
      LinuxPlatform platform;
      const std::string text = "process " + std::to_string(i);
      auto sealed = platform.protect(
          std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      const std::string out = sealed ? base64::encode(*sealed) : "";
      const bool written = ::write(fds[1], out.data(), out.size()) == ssize_t(out.size());
      ::_exit(sealed && written ? 0 : 1);
    }
    ::close(fds[1]);
    children.emplace_back(pid, fds[0]);
  }
  LinuxPlatform platform;
  for (int i = 0; i < kProcesses; ++i) {
    auto [pid, fd] = children[i];
    std::string sealed;
    char buffer[256];
    // Reading ends once no process holds the write end. The parent closes its copy before the next
    // fork, so no later child inherits it, and the child's copy closes when it exits.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) sealed.append(buffer, n);
    ::close(fd);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent opens all four values with a single platform object, which works only if every
    // child sealed with the same key.
    auto opened = platform.unprotect(*base64::decode_strict(sealed));
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(std::string(opened->begin(), opened->end()), "process " + std::to_string(i));
  }
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(home / "Velmora Ostra")) {
    ++entries;
  }
  // The one entry is the key file itself; a process that lost the race must have cleaned up
  // whatever it wrote.
  EXPECT_EQ(entries, 1) << "no temporary key files are left";
}

}  // namespace
}  // namespace velmora::platform
