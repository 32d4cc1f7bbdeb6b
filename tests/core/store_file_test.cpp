/*
 * Checks the key/value store kept in store.json from both sides: what callers read back, and the
 * exact text left on disk. The fixture points XDG_CONFIG_HOME at a fresh temporary folder, so its
 * tests start without a store file and share nothing through the disk. Some write through the
 * store and inspect the file, others plant file content and read it through the store. The tests
 * outside the fixture set the environment first and then build a platform and store of their own.
 */
#include "velmora/core/store_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "linux_platform.h"
#include "test_support.h"

namespace velmora::store {
namespace {

using velmora::testing::read_file;
using velmora::testing::ScopedEnv;
using velmora::testing::TempDir;
using velmora::testing::write_file;

// Member order matters: the folder must exist before xdg can name it, and destruction in reverse
// order restores the variable before the folder is removed.
class StoreFileTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv xdg{"XDG_CONFIG_HOME", home.path().string()};
  platform::LinuxPlatform platform;
  StoreFile store{platform};
  std::filesystem::path file = home.path() / "Velmora Ostra" / "store.json";
};

TEST_F(StoreFileTest, MissingFileReadsAsEmptyAndFolderIsCreated) {
  EXPECT_EQ(store.get("a"), std::nullopt);
  // Nothing has been written yet, so the folder has to come from building the store or from the
  // lookup itself.
  EXPECT_TRUE(std::filesystem::is_directory(file.parent_path()));
  EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions(),
            std::filesystem::perms::owner_all);
}

TEST_F(StoreFileTest, SetWritesBase64MembersInTheFileLayout) {
  ASSERT_TRUE(store.set("a", "b"));
  EXPECT_EQ(store.get("a"), "b");
  EXPECT_EQ(read_file(file), "{\n  \"a\": \"Yg==\"\n}");

  ASSERT_TRUE(store.set("a", "ğ"));  // replaces
  ASSERT_TRUE(store.set("z", ""));
  EXPECT_EQ(store.get("a"), "ğ");
  EXPECT_EQ(store.get("z"), "");
  // The two UTF-8 bytes of "ğ", C4 9F, encode to "xJ8=". The empty value stays in the file as "",
  // which keeps it distinct from a key that is absent.
  EXPECT_EQ(read_file(file), "{\n  \"a\": \"xJ8=\",\n  \"z\": \"\"\n}");
}

TEST_F(StoreFileTest, DeleteRewritesTheFileEvenForAMissingKey) {
  ASSERT_TRUE(store.set("a", "b"));
  ASSERT_TRUE(store.del("a"));
  EXPECT_EQ(store.get("a"), std::nullopt);
  EXPECT_EQ(read_file(file), "{}");

  // With the file gone there is nothing to delete, yet del must still succeed and leave an empty
  // object behind.
  std::filesystem::remove(file);
  ASSERT_TRUE(store.del("never-set"));
  EXPECT_EQ(read_file(file), "{}");
}

TEST_F(StoreFileTest, DamagedFilesReadAsEmptyAndTheNextWriteReplacesThem) {
  // The third entry is valid JSON with a readable "b", but the number under "a" makes the whole
  // file count as empty, so the lookup of "b" finds nothing.
  const char* damaged[] = {
      "not json", "[1,2]", "{\"a\": 1, \"b\": \"Yg==\"}", "{\"a\": \"Yg==\"", "", "\"text\"",
  };
  for (const char* content : damaged) {
    write_file(file, content);
    EXPECT_EQ(store.get("b"), std::nullopt) << content;
    ASSERT_TRUE(store.set("c", "d")) << content;
    EXPECT_EQ(read_file(file), "{\n  \"c\": \"ZA==\"\n}") << content;
  }
}

// A value is decoded only if it is padded base64 that yields UTF-8. "aMOpbGxv" passes; "hello
// world" has a space, "/w==" decodes to the lone byte FF, and "Zg" lacks its padding, so these
// three come back as stored.
TEST_F(StoreFileTest, HandWrittenValuesAreReturnedAsTheyAre) {
  write_file(file, R"({"plain": "hello world", "b64": "aMOpbGxv", "binary": "/w==", "odd": "Zg"})");
  EXPECT_EQ(store.get("plain"), "hello world");
  EXPECT_EQ(store.get("b64"), "héllo");
  EXPECT_EQ(store.get("binary"), "/w==");
  EXPECT_EQ(store.get("odd"), "Zg");
}

TEST_F(StoreFileTest, AnyKeyTextIsAllowed) {
  const std::string keys[] = {"", "with space", "ünïcödé", "quote\"and\\slash", "new\nline"};
  // All keys are written before the first is read, so a key that overwrote or damaged another
  // would show up.
  for (const auto& key : keys) ASSERT_TRUE(store.set(key, "v:" + key)) << key;
  for (const auto& key : keys) EXPECT_EQ(store.get(key), "v:" + key) << key;
}

TEST_F(StoreFileTest, AKeyThatIsNotUtf8IsRejectedAndNothingIsLost) {
  ASSERT_TRUE(store.set("a", "b"));
  const auto result = store.set("\xff", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "key is not valid UTF-8");
  EXPECT_EQ(store.get("a"), "b");
}

TEST_F(StoreFileTest, ConcurrentWritersKeepEveryKey) {
  constexpr int kThreads = 6;
  constexpr int kKeysEach = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs; the rest
    // may be captured by reference because the threads are joined below.
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeysEach; ++k) {
        const std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
        EXPECT_TRUE(store.set(key, key));
        // Keys 0, 3, 6, 9 and 12 of each thread are also deleted and set again. No two threads
        // share a key, so the final value is known whatever the interleaving.
        if (k % 3 == 0) {
          EXPECT_TRUE(store.del(key));
          EXPECT_TRUE(store.set(key, key));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeysEach; ++k) {
      const std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
      EXPECT_EQ(store.get(key), key);
    }
  }
  // No temporary file is left beside the store.
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(file.parent_path()))
    ++entries;
  EXPECT_EQ(entries, 1);
}

struct MissingFolderCase {
  std::optional<std::string> xdg;
  std::optional<std::string> home;
};

TEST(StoreFileNoFolder, GetIsNullAndWritesRejectWithoutAFolder) {
  // nullopt unsets a variable while "" sets it to empty. The last case shows that a relative XDG
  // path is not accepted as a folder.
  const MissingFolderCase cases[] = {
      {std::nullopt, std::nullopt}, {"", ""}, {"", std::nullopt}, {"relative/dir", std::nullopt}};
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    platform::LinuxPlatform platform;
    StoreFile store(platform);
    EXPECT_EQ(store.get("a"), std::nullopt);
    auto set = store.set("a", "b");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "app data directory not found");
    auto del = store.del("a");
    ASSERT_FALSE(del);
    EXPECT_EQ(del.error(), "app data directory not found");
  }
}

TEST(StoreFileNoFolder, HomeConfigIsUsedWhenXdgIsUnset) {
  TempDir home;
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home_env("HOME", home.path().string());
  platform::LinuxPlatform platform;
  StoreFile store(platform);
  ASSERT_TRUE(store.set("k", "v"));
  EXPECT_TRUE(std::filesystem::exists(home.path() / ".config" / "Velmora Ostra" / "store.json"));
}

// Runs the block without the right to write: root ignores folder modes, so it takes
// the identity of an unprivileged user for the duration.
class WithoutWriteRights {
 public:
  // The mode is changed first, while the process still has the right to do so. As root, the
  // folders above then get search permission, since a 0700 temporary folder would keep the
  // unprivileged user from reaching the file at all.
  explicit WithoutWriteRights(const std::filesystem::path& folder) : folder_(folder) {
    ::chmod(folder_.c_str(), 0555);
    if (::geteuid() == 0) {
      for (auto p = folder_; p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) ::chmod(p.c_str(), st.st_mode | S_IXGRP | S_IXOTH);
      }
      // Only the effective user changes, which lets the destructor switch back to root.
      dropped_ = ::seteuid(65534) == 0;
    }
  }
  ~WithoutWriteRights() {
    // The identity comes back before the mode is restored, because only the owner or root may
    // change it.
    if (dropped_) (void)::seteuid(0);
    ::chmod(folder_.c_str(), 0755);
  }
  bool ok() const { return ::geteuid() != 0; }

 private:
  std::filesystem::path folder_;
  bool dropped_ = false;
};

TEST_F(StoreFileTest, AFolderThatCannotBeWrittenRejectsAndKeepsTheOldFile) {
  ASSERT_TRUE(store.set("a", "b"));
  ::chmod(file.c_str(), 0644);
  const std::string before = read_file(file);
  {
    // Reading must still work in here, which is why the file was made world-readable above: under
    // root, the guard switches to a user who does not own it.
    WithoutWriteRights guard(file.parent_path());
    ASSERT_TRUE(guard.ok());
    EXPECT_EQ(store.get("a"), "b");
    auto set = store.set("c", "d");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "Permission denied");
    EXPECT_FALSE(store.del("a"));
  }
  EXPECT_EQ(read_file(file), before);
  EXPECT_EQ(store.get("a"), "b");
}

}  // namespace
}  // namespace velmora::store
