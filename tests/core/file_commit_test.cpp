// Stopping a commit and settling the file writes at quit: what is reported is what is on disk.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

#include "linux_files.h"
#include "linux_platform.h"
#include "test_support.h"
#include "velmora/core/file_writes.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::write_file;
using namespace std::chrono_literals;

// Every entry of a folder, hidden ones included.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::unique_ptr<StagedFile>> staged_with(const fs::path& dir, const std::string& text) {
  auto staged = files::stage(dir, {.mode = 0644});
  if (!staged) return staged;
  auto written =
      (*staged)->write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!written) return err(written.error());
  return staged;
}

// The book-keeping alone, with the writer's part played by the test.
TEST(FileWrites, QuitWaitsForRunningCommitsThenStopsTheRest) {
  FileWrites writes;
  auto slow = writes.begin_commit(nullptr);
  auto stuck = writes.begin_commit(nullptr);
  ASSERT_TRUE(slow && stuck);
  ASSERT_TRUE(stuck->enter_final_step());  // renaming already: cannot be stopped
  auto failing = writes.begin_commit(nullptr);
  std::vector<fs::path> removed;
  const auto never_committed = writes.track_staged("/tmp/never");
  const auto committed = writes.track_staged("/tmp/committed");
  writes.forget_staged(committed);
  (void)never_committed;

  auto settled = std::async(std::launch::async, [&] {
    return writes.settle(1h, 1h, [&](const fs::path& p) { removed.push_back(p); });
  });
  while (!writes.quitting()) std::this_thread::yield();
  // The quit waits for the running commits: one finishes on its own.
  writes.end_commit(slow, {});
  EXPECT_EQ(settled.wait_for(0ms), std::future_status::timeout);
  writes.end_commit(stuck, {});
  writes.end_commit(failing, err("No space left on device"));
  const QuitWrites report = settled.get();
  EXPECT_EQ(report.finished, 2);
  EXPECT_EQ(report.failed, 1);
  EXPECT_EQ(report.rolled_back, 0);
  EXPECT_EQ(report.staged_removed, 1);
  EXPECT_EQ(removed, std::vector<fs::path>{"/tmp/never"});
  EXPECT_EQ(writes.begin_commit(nullptr), nullptr) << "nothing goes in place after the quit";
}

TEST(FileWrites, WithoutTimeToFinishRunningCommitsAreStopped) {
  FileWrites writes;
  auto copying = writes.begin_commit(nullptr);
  auto renaming = writes.begin_commit(nullptr);
  ASSERT_TRUE(renaming->enter_final_step());
  std::thread writer([&] {
    // The writer notices the stop between pieces and undoes its work.
    while (!copying->cancelled()) std::this_thread::yield();
    writes.end_commit(copying, err(kCommitCancelled));
    writes.end_commit(renaming, {});
  });
  const QuitWrites report = writes.settle(0ms, 1h, [](const fs::path&) {});
  writer.join();
  EXPECT_EQ(report.rolled_back, 1);
  EXPECT_EQ(report.finished, 1);
  EXPECT_EQ(report.unsettled, 0);
  EXPECT_FALSE(renaming->cancelled());
  EXPECT_FALSE(report.describe().empty());
  EXPECT_EQ(QuitWrites{}.describe(), "");
}

TEST(FileWrites, ACommitThatNeverAnswersIsReportedAsUnsettled) {
  FileWrites writes;
  auto blocked = writes.begin_commit(nullptr);  // writing into a pipe nobody reads
  const QuitWrites report = writes.settle(0ms, 10ms, [](const fs::path&) {});
  EXPECT_EQ(report.unsettled, 1);
  EXPECT_TRUE(blocked->cancelled());
}

// The Linux file writer under a stop.
class CommitControlTest : public ::testing::Test {
 protected:
  TempDir root;
  fs::path target = root.path() / "belge.txt";
  void SetUp() override { write_file(target, "eski"); }
};

TEST_F(CommitControlTest, StoppedBeforeTheRenameTheTargetStaysAsItWas) {
  auto staged = staged_with(root.path(), "yeni");
  ASSERT_TRUE(staged) << staged.error();
  auto control = std::make_shared<CommitControl>();
  EXPECT_TRUE(control->cancel());
  auto committed = (*staged)->commit(target, control);
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error(), kCommitCancelled);
  EXPECT_EQ(read_file(target), "eski");
  EXPECT_EQ(entries(root.path()), std::vector<std::string>{"belge.txt"}) << "no staged copy left";
}

TEST_F(CommitControlTest, AStopAfterTheRenameIsTooLate) {
  auto staged = staged_with(root.path(), "yeni");
  ASSERT_TRUE(staged);
  auto control = std::make_shared<CommitControl>();
  ASSERT_TRUE((*staged)->commit(target, control));
  EXPECT_FALSE(control->cancel()) << "the file is saved: the stop must not claim otherwise";
  EXPECT_EQ(read_file(target), "yeni");
}

// A download moved onto another file system is copied beside its target first. A stop that
// races the copy either rolls it back (target as it was, no hidden fragment, no staged file)
// and says so, or comes too late and the file is whole.
TEST_F(CommitControlTest, AStopDuringACopyAcrossFileSystemsReportsWhatIsOnDisk) {
  TempDir other_root;
  const fs::path shm = "/dev/shm";
  if (!fs::is_directory(shm)) GTEST_SKIP() << "no second file system";
  const fs::path folder = shm / other_root.path().filename();
  fs::create_directories(folder);
  const fs::path there = folder / "video.bin";
  write_file(there, "eski");
  const std::string content(32 << 20, 'v');
  for (int round = 0; round < 3; ++round) {
    const fs::path download = root.path() / "download.part";
    write_file(download, content);
    auto control = std::make_shared<CommitControl>();
    auto placed = std::async(
        std::launch::async, [&] { return files::place(download, there, {.mode = 0644}, control); });
    // Stop as soon as the hidden fragment shows up beside the target.
    bool stopped = false;
    while (placed.wait_for(0ms) == std::future_status::timeout && !stopped) {
      if (entries(folder).size() > 1) stopped = control->cancel();
    }
    if (!stopped) stopped = control->cancel();
    const Result<void> outcome = placed.get();
    if (stopped) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), kCommitCancelled);
      EXPECT_EQ(read_file(there), "eski");
    } else {
      ASSERT_TRUE(outcome) << outcome.error();
      EXPECT_EQ(fs::file_size(there), content.size());
      write_file(there, "eski");
    }
    EXPECT_EQ(entries(folder), std::vector<std::string>{"video.bin"}) << "no hidden fragment";
    EXPECT_FALSE(fs::exists(download)) << "the staged download is gone either way";
  }
  fs::remove_all(folder);
}

// After the quit has settled the writes: staged files of calls that never committed are
// gone, and a commit that comes later (a dialog answered late) puts nothing in place.
// Settling is once per process, so this runs in a child.
TEST_F(CommitControlTest, QuitRemovesStagedFilesAndRefusesLaterCommits) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LinuxPlatform platform;
    auto waiting = staged_with(root.path(), "yeni");
    const fs::path download = root.path() / "download.part";
    write_file(download, "indirilen");
    const QuitWrites report = platform.settle_writes(0ms);
    int failures = 0;
    failures += report.staged_removed != 1;
    failures += entries(root.path()) != std::vector<std::string>{"belge.txt", "download.part"};
    auto late = (*waiting)->commit(target);
    failures += late || late.error() != kCommitCancelled;
    auto placed = files::place(download, root.path() / "indirilen.bin", {.mode = 0644});
    failures += placed || placed.error() != kCommitCancelled;
    failures += read_file(target) != "eski";
    failures += entries(root.path()) != std::vector<std::string>{"belge.txt"};
    ::_exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "checks failed in the child";
}

}  // namespace
}  // namespace velmora::platform
