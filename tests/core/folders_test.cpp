/*
 * Checks how the text of a user-dirs file becomes a download folder, and which folder the platform
 * settles on when that setting or the folder itself is absent. The parameterised cases hand text
 * straight to xdg_user_dir, with no disk involved. The other test drives
 * LinuxPlatform::downloads_dir, with HOME and XDG_CONFIG_HOME pointed into a temporary folder that
 * it fills step by step.
 */
#include <gtest/gtest.h>

#include "linux_platform.h"
#include "test_support.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora::testing::write_file;

struct UserDirsCase {
  const char* contents;
  std::optional<const char*> expected;  // relative to the home "/home/ayse"
};

// GoogleTest finds this overload by argument type and uses it to show a failing case;
// PrintToString escapes quotes and line ends, so they stay visible.
void PrintTo(const UserDirsCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::string(c.contents));
}

class UserDirs : public ::testing::TestWithParam<UserDirsCase> {};

TEST_P(UserDirs, ReadsTheDownloadFolderAsTheDesktopDoes) {
  const auto& c = GetParam();
  auto found = xdg_user_dir(c.contents, "XDG_DOWNLOAD_DIR", "/home/ayse");
  if (c.expected) {
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, fs::path(*c.expected));
  } else {
    // The streamed *found is evaluated just when the check fails, which is when found holds a
    // value.
    EXPECT_FALSE(found.has_value()) << *found;
  }
}

// When the name is assigned twice the last line wins: x then y gives /home/ayse/y. Indentation,
// trailing blanks and a carriage return are tolerated, and \" inside the value becomes a plain
// quote.
INSTANTIATE_TEST_SUITE_P(
    Lines, UserDirs,
    ::testing::Values(
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"$HOME/İndirilenler\"\n", "/home/ayse/İndirilenler"},
        UserDirsCase{"# comment\nXDG_DESKTOP_DIR=\"$HOME/Masaüstü\"\n"
                     "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_MUSIC_DIR=\"$HOME/Müzik\"",
                     "/home/ayse/Downloads"},
        UserDirsCase{"  XDG_DOWNLOAD_DIR=\"/data/indir\"  \r\n", "/data/indir"},
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"$HOME/a b/\\\"c\\\"\"", "/home/ayse/a b/\"c\""},
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"$HOME/x\"\nXDG_DOWNLOAD_DIR=\"$HOME/y\"", "/home/ayse/y"},
        // Not set, disabled (the home folder itself), or not something a shell leaves alone.
        UserDirsCase{"", std::nullopt}, UserDirsCase{"XDG_DESKTOP_DIR=\"$HOME/D\"", std::nullopt},
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"$HOME/\"", std::nullopt},
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"$HOME\"", std::nullopt},
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"Downloads\"", std::nullopt},
        UserDirsCase{"XDG_DOWNLOAD_DIR=$HOME/Downloads", std::nullopt},
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"$HOMEX/Downloads\"", std::nullopt},
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"$HOME/$(id)\"", std::nullopt},
        UserDirsCase{"XDG_DOWNLOAD_DIR=\"$HOME/`id`\"", std::nullopt},
        UserDirsCase{"XDG_DOWNLOAD_DIRS=\"$HOME/x\"", std::nullopt},
        UserDirsCase{"#XDG_DOWNLOAD_DIR=\"$HOME/x\"", std::nullopt}));

// The save dialog's starting folder: the configured downloads folder, else ~/Downloads,
// else home; never the working folder.
TEST(DownloadsDir, FallsBackFromTheConfiguredFolderToDownloadsToHome) {
  TempDir root;
  const fs::path home = root.path() / "home";
  const fs::path config = root.path() / "config";
  fs::create_directories(home);
  ScopedEnv home_env("HOME", home.string());
  ScopedEnv config_env("XDG_CONFIG_HOME", config.string());
  // One object answers every step below, so it must look at the environment and disk again on each
  // call instead of keeping its first answer.
  LinuxPlatform platform;

  EXPECT_EQ(platform.downloads_dir(), home);  // nothing configured, no ~/Downloads

  fs::create_directories(home / "Downloads");
  EXPECT_EQ(platform.downloads_dir(), home / "Downloads");

  write_file(config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/İndirilenler\"\n");
  EXPECT_EQ(platform.downloads_dir(), home / "Downloads");  // configured but missing
  fs::create_directories(home / "İndirilenler");
  EXPECT_EQ(platform.downloads_dir(), home / "İndirilenler");

  // Without XDG_CONFIG_HOME the file is read from ~/.config.
  ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);
  // İndirilenler still exists here, but the file naming it is in the folder no longer pointed to
  // and ~/.config has none yet, so the answer drops back to Downloads.
  EXPECT_EQ(platform.downloads_dir(), home / "Downloads");
  write_file(home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/İndirilenler\"\n");
  EXPECT_EQ(platform.downloads_dir(), home / "İndirilenler");
}

}  // namespace
}  // namespace velmora::platform
