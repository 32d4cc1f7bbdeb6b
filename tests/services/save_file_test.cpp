/*
 * Exercises services::save_file from request to file on disk, with a fake platform whose dialog
 * answer is set in advance. Content is either the request's base64 member or a SaveFileContent fed
 * piece by piece, and it is staged in one temporary folder before it reaches the chosen path in
 * another. Tests therefore look at three things: the reply, the dialogs shown and the files left
 * in both folders. A cancelled dialog or a malformed argument gives a reply with ok false, while
 * bad content and failed writes give an error Result.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "fake_platform.h"
#include "temp_dir.h"
#include "velmora/core/base64.h"
#include "velmora/core/services.h"

namespace velmora {
namespace {

using bridge::Json;
namespace fs = std::filesystem;

class SaveFile : public ::testing::Test {
 protected:
  testing::FakeHost host;
  testing::TempDir dir;
  testing::TempDir staging;  // the platform's temporary folder

  void SetUp() override { host.platform.temp = staging.path(); }

  Result<Json> save(const Json& request) {
    return services::save_file(host.ctx, Json::array({request}));
  }
  // Must be called before save, as the fake dialog answers at once with this path.
  void choose(const fs::path& path) { host.platform.dialog_answer = std::optional(path); }
  // Counts every entry, so a temporary file left beside the target shows up as an extra one.
  std::size_t files_in_dir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), {}));
  }
  std::size_t files_staged() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(staging.path()), {}));
  }
  // The content fed in pieces of the given sizes, in turn, then the call.
  Result<Json> save_in_pieces(const Json& request, std::string_view base64,
                              std::vector<std::size_t> sizes,
                              std::uint64_t limit = services::kMaxSaveFileBytes) {
    auto content = services::SaveFileContent::begin(host.ctx, limit);
    if (!content) return err(content.error());
    // The body and the step read the same sizes entry, as i advances only after the step. Sizes 3,
    // 5, 7 give pieces starting at 0, 3, 8, 15 and so on; substr shortens the last one. A list of
    // zeros would never end.
    for (std::size_t at = 0, i = 0; at < base64.size(); at += sizes[i++ % sizes.size()]) {
      // A refused piece only stops the feeding. The content still goes to save_file, which has to
      // report the error itself.
      if (auto fed = content->append(base64.substr(at, sizes[i % sizes.size()])); !fed) break;
    }
    return services::save_file(host.ctx, Json::array({request}), std::move(*content));
  }
};

// Repeatable test bytes. The i / 7 term keeps the pattern from repeating every 256 bytes, so a
// block written at the wrong place is noticed: index 1 gives 131, index 257 gives 167.
std::string binary(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return data;
}

// Quitting while the dialog is open: the staged content is removed at once, and the answer
// that comes afterwards writes nothing. Settling happens once per process: run in a child.
TEST_F(SaveFile, QuitRemovesTheStagedContentAndTheLateAnswerWritesNothing) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // GoogleTest failures recorded in the child would not reach the parent, so the child counts
    // failed checks and hands the number over as its exit code. _exit also skips the destructors
    // of the fixture, which belongs to the parent.
    int failures = 0;
    auto content = services::SaveFileContent::begin(host.ctx);
    failures += !content || !content->append(base64::encode(binary(3000)));
    failures += files_staged() != 1;
    const auto report = host.platform.settle_writes(std::chrono::milliseconds(0));
    failures += report.staged_removed != 1 || files_staged() != 0;
    // The dialog answers with a valid path only after settling, so the missing file is due to the
    // cancellation and not to the answer.
    choose(dir.path() / "late.bin");
    auto reply = services::save_file(host.ctx, Json::array({Json::object()}), std::move(*content));
    failures += reply || reply.error() != platform::kCommitCancelled;
    failures += files_in_dir() != 0 || files_staged() != 0;
    ::_exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "checks failed in the child";
}

TEST_F(SaveFile, WritesTheDecodedBytesWhereTheUserChose) {
  const fs::path target = dir.path() / "photo.png";
  choose(target);
  auto reply = save({{"fileName", "photo.png"}, {"base64", "AP8Qd29ybGQ="}, {"mimeType", "x"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, Json({{"filePath", target.string()}, {"ok", true}}));
  EXPECT_EQ(host.platform.dialogs, std::vector<std::string>{"photo.png"});
  // The length is given because the content starts with a zero byte, which would otherwise end the
  // string at once.
  EXPECT_EQ(testing::read_file(target), std::string("\x00\xff\x10world", 8));
}

TEST_F(SaveFile, DefaultsForMissingMembers) {
  const fs::path target = dir.path() / "out";
  choose(target);
  auto reply = save(Json::object());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(host.platform.dialogs, std::vector<std::string>{"download.bin"});
  ASSERT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);

  host.platform.dialogs.clear();
  // Members of the wrong type are treated like missing ones, not refused.
  ASSERT_TRUE(save({{"fileName", 7}, {"base64", false}}));
  EXPECT_EQ(host.platform.dialogs, std::vector<std::string>{"download.bin"});
}

// Both slash and backslash separate folders, whatever the system. When nothing usable remains, as
// with "dir/" or "..", the default name is suggested. The dialog is cancelled each time, so
// nothing is written.
TEST_F(SaveFile, SuggestsOnlyTheFileNamePart) {
  host.platform.dialog_answer = std::nullopt;
  for (const auto& [given, suggested] :
       std::vector<std::pair<std::string, std::string>>{{"../../.bashrc", ".bashrc"},
                                                        {"C:\\Users\\x\\evil.exe", "evil.exe"},
                                                        {"dir/", "download.bin"},
                                                        {"..", "download.bin"},
                                                        {"rapor ş.pdf", "rapor ş.pdf"}}) {
    host.platform.dialogs.clear();
    ASSERT_TRUE(save({{"fileName", given}}));
    EXPECT_EQ(host.platform.dialogs, std::vector<std::string>{suggested}) << given;
  }
}

// Cancelling is not an error: the Result holds a value, with ok false and no reason.
TEST_F(SaveFile, CancelRepliesNotOkAndWritesNothing) {
  host.platform.dialog_answer = std::nullopt;
  auto reply = save({{"fileName", "a.txt"}, {"base64", "aGk="}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, Json({{"ok", false}}));
  EXPECT_EQ(files_in_dir(), 0u);
  EXPECT_EQ(files_staged(), 0u);
}

TEST_F(SaveFile, ContentInPiecesCutAnywhereIsWrittenWhole) {
  const std::string data = binary(100'003);
  const std::string text = base64::encode(data);
  const fs::path target = dir.path() / "large.bin";
  // 100003 bytes become 133340 characters. Size 1 and the 3, 5, 7 cycle cut inside the groups of
  // four, 4096 cuts between them, and the last two lists feed everything in one piece.
  for (const auto& sizes :
       std::vector<std::vector<std::size_t>>{{1}, {3, 5, 7}, {4096}, {text.size()}, {1 << 20}}) {
    choose(target);
    // The request's own base64 member is not the content any more.
    auto reply = save_in_pieces({{"fileName", "large.bin"}, {"base64", "aGk="}}, text, sizes);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["ok"], true);
    EXPECT_EQ(testing::read_file(target), data) << sizes[0];
    EXPECT_EQ(files_staged(), 0u);
  }
}

TEST_F(SaveFile, BadContentInALaterPieceIsRefusedBeforeTheDialog) {
  const std::string text = base64::encode(binary(3001));  // ends with "=="
  choose(dir.path() / "never");
  // 3001 bytes encode to 4004 characters. With pieces of 512, the "*" at 2000 falls in the fourth
  // piece. The text cut short can only be recognized at the end, and the last two have content
  // after padding.
  for (const std::string& bad : {text.substr(0, 2000) + "*" + text.substr(2001),
                                 text.substr(0, text.size() - 1),  // cut short
                                 text + "aGk=", "aGk=" + text}) {
    auto reply = save_in_pieces({{"fileName", "x"}}, bad, {512});
    ASSERT_FALSE(reply);
    EXPECT_FALSE(reply.error().empty());
  }
  EXPECT_TRUE(host.platform.dialogs.empty());
  EXPECT_EQ(files_in_dir(), 0u);
  EXPECT_EQ(files_staged(), 0u);
}

TEST_F(SaveFile, ContentAboveTheLimitIsRefusedWithAClearError) {
  choose(dir.path() / "never");
  const std::string text = base64::encode(binary(3000));
  // The limit counts decoded bytes, not characters: 3000 bytes arrive as 4000 characters, yet a
  // limit of 3000 accepts them and 2999 does not.
  auto reply = save_in_pieces({{"fileName", "x"}}, text, {400}, /*limit=*/2999);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "payload-too-large");
  EXPECT_TRUE(host.platform.dialogs.empty());
  EXPECT_EQ(files_staged(), 0u);

  choose(dir.path() / "exact");
  reply = save_in_pieces({{"fileName", "x"}}, text, {400}, /*limit=*/3000);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(fs::file_size(dir.path() / "exact"), 3000u);
}

// Staged on one file system (tmpfs), saved on another: copied beside the target, then
// renamed, with the permissions of a new file.
TEST_F(SaveFile, ReachesATargetOnAnotherFileSystem) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  const fs::path shm = fs::path("/dev/shm") / staging.path().filename();
  fs::create_directory(shm);
  host.platform.temp = shm;
  const std::string data = binary(70'000);
  const fs::path target = dir.path() / "copied.bin";
  choose(target);
  auto reply = save({{"base64", base64::encode(data)}});
  std::error_code ignored;
  // Looked up and cleaned before the assertions, because a failing ASSERT leaves the test and the
  // folder would stay in /dev/shm. If the folder can't be read, is_empty returns false and the
  // check fails.
  const bool left_in_shm = !fs::is_empty(shm, ignored);
  fs::remove_all(shm, ignored);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(testing::read_file(target), data);
  EXPECT_FALSE(left_in_shm);
  // Just the target: the copy made beside it is gone after the rename.
  EXPECT_EQ(files_in_dir(), 1u);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::others_write, fs::perms::none);
  EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_read, fs::perms::none);
}

TEST_F(SaveFile, BadBase64RejectsBeforeAnyDialog) {
  choose(dir.path() / "never");
  // In order: missing padding, a space, the URL-safe alphabet, a trailing newline, unused bits
  // that are not zero, padding alone, and content after padding. For "aGl=", the "l" is 37, whose
  // low two bits are 01 where "aGk=" has 00.
  for (const char* bad : {"aGk", "aG k=", "a-_=", "aGk=\n", "aGl=", "====", "aGk=aGk="}) {
    auto reply = save({{"base64", bad}});
    ASSERT_FALSE(reply) << bad;
    EXPECT_FALSE(reply.error().empty());
  }
  EXPECT_TRUE(host.platform.dialogs.empty());
  EXPECT_EQ(files_in_dir(), 0u);
}

// The argument itself has the wrong shape here, which gives a reply with a reason, unlike bad
// base64 inside a proper object.
TEST_F(SaveFile, NotAnObjectIsInvalidPayload) {
  const Json invalid = {{"ok", false}, {"reason", "invalid-payload"}};
  for (const Json& args : {Json::array(), Json::array({"text"}), Json::array({nullptr}),
                           Json::array({Json::array()})}) {
    auto reply = services::save_file(host.ctx, args);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, invalid) << args.dump();
  }
  EXPECT_TRUE(host.platform.dialogs.empty());
}

TEST_F(SaveFile, ReplacesAnExistingFileWithoutLeavingTemporaries) {
  const fs::path target = dir.path() / "notes.txt";
  // Longer than the new content, so a write that failed to shorten the file would leave a visible
  // tail.
  testing::write_text(target, "an older and much longer content");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  choose(target);
  ASSERT_TRUE(save({{"base64", "bmV3"}}));
  EXPECT_EQ(testing::read_file(target), "new");
  // The replaced file keeps its owner-only permissions instead of getting those of a new file.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(SaveFile, WriteFailuresRejectWithTheSystemText) {
  choose(dir.path() / "missing-folder" / "f.bin");
  auto reply = save({{"base64", "aGk="}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "No such file or directory");

  choose(dir.path());  // a folder
  reply = save({{"base64", "aGk="}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Is a directory");

  // On Linux this device can be opened, but each write to it fails for lack of space, so the error
  // comes from writing and not from opening.
  if (fs::exists("/dev/full")) {
    choose("/dev/full");
    reply = save({{"base64", "aGk="}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "No space left on device");
  }
}

TEST_F(SaveFile, WritesThroughASymlinkToItsTarget) {
  const fs::path real = dir.path() / "real.txt";
  const fs::path link = dir.path() / "link.txt";
  testing::write_text(real, "old");
  fs::create_symlink(real, link);
  choose(link);
  ASSERT_TRUE(save({{"base64", "bmV3"}}));
  // Renaming a new file over the chosen path would replace the link by a regular file and leave
  // real.txt old.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testing::read_file(real), "new");
}

// Unlike a cancelled dialog, one that fails gives an error Result with the platform's text.
TEST_F(SaveFile, DialogFailureRejects) {
  host.platform.dialog_answer = err("save dialog unavailable");
  auto reply = save({{"base64", ""}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "save dialog unavailable");
}

// The byte 0xFF is never valid in UTF-8, and dump() throws on such strings by default. The reply
// therefore carries U+FFFD, the bytes EF BF BD, while the file on disk keeps its real name.
TEST_F(SaveFile, FilePathThatIsNotUtf8IsReplacedInTheReply) {
  const fs::path target = dir.path() / std::string("bad\xff.bin");
  choose(target);
  auto reply = save({{"base64", "aGk="}});
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["filePath"], (dir.path() / "bad\xEF\xBF\xBD.bin").string());
  EXPECT_NO_THROW((void)reply->dump());
  EXPECT_EQ(testing::read_file(target), "hi");
}

}  // namespace
}  // namespace velmora
