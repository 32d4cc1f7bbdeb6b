#include "linux_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "velmora/core/file_writes.h"

namespace velmora::platform::files {
namespace {

namespace fs = std::filesystem;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes and reports what close says: on some file systems a failed write shows only there.
  Result<void> close() {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return err(errno_text(errno));
    return {};
  }

 private:
  int fd_;
};

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(errno_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Never destroyed: workers may still finish a write while the process ends.
FileWrites& writes() {
  static auto* instance = new FileWrites;
  return *instance;
}

// A copy checks between pieces whether its commit was stopped.
Result<void> copy_all(int from, int to, const CommitControl* control = nullptr) {
  if (::lseek(from, 0, SEEK_SET) < 0) return err(errno_text(errno));
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    if (control != nullptr && control->cancelled()) return err(kCommitCancelled);
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(errno_text(errno));
    }
    if (n == 0) return {};
    if (auto w = write_all(to, std::span(buffer.data(), static_cast<std::size_t>(n))); !w) return w;
  }
}

void sync_folder(const fs::path& dir) {
  // Best effort: a completed rename is not undone by a folder that cannot be flushed.
  if (const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

fs::path folder_of(const fs::path& path) {
  return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

// Writes through a symbolic link to what it points at, as a plain write would.
fs::path resolve(const fs::path& target) {
  std::error_code ec;
  if (fs::is_symlink(target, ec)) {
    if (auto resolved = fs::weakly_canonical(target, ec); !ec) return resolved;
  }
  return target;
}

struct Temp {
  fs::path path;
  Fd fd;
};

// The process's file-creation mask, read without changing it (umask() would, for a moment,
// for every thread).
mode_t current_umask() {
  static const mode_t mask = [] {
    mode_t found = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
      char line[256];
      while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) found = static_cast<mode_t>(value);
      }
      std::fclose(status);
    }
    return found;
  }();
  return mask;
}

// A new file ".<stem>.velmora-<random>" in `dir`, opened for reading and writing, readable
// by this user only until it is put in place with its final mode.
Result<Temp> create_temp(const fs::path& dir, const std::string& stem) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  int error = EEXIST;
  for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    // Built with append: GCC 12 at -O3 misreports "." + string as an overlapping copy.
    std::string name = ".";
    name.append(stem).append(".velmora-").append(suffix);
    const fs::path path = dir / name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return Temp{path, Fd(fd)};
    error = errno;
  }
  return err(errno_text(error));
}

// Writes `fill` into the target itself: for devices and pipes, and where no file can be
// created beside the target (a folder the user may write files in but not add to). Nothing
// written there can be undone, so a stop must come before it starts.
template <class Fill>
Result<void> write_in_place(const fs::path& target, const WriteOptions& options,
                            CommitControl& control, Fill fill) {
  if (!control.enter_final_step()) return err(kCommitCancelled);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.replace ? O_TRUNC : O_EXCL);
  Fd fd(::open(target.c_str(), flags, options.mode));
  if (!fd) return err(errno_text(errno));
  if (auto filled = fill(fd.get()); !filled) return filled;
  return fd.close();
}

// Moves a finished temporary file onto the target (its own folder holds both): 0, or the
// system's error number.
int move_beside(const fs::path& temp, const fs::path& target, const WriteOptions& options) {
  if (options.replace) {
    if (::rename(temp.c_str(), target.c_str()) != 0) return errno;
  } else {
    // A hard link fails when the target exists: the first writer wins, nothing is replaced.
    if (::link(temp.c_str(), target.c_str()) != 0) return errno;
    ::unlink(temp.c_str());
  }
  if (options.durable) sync_folder(folder_of(target));
  return 0;
}

// Copies `from` (an open, complete file) into a temporary file beside `target` and moves it
// there; where no file can be made beside the target, writes the target in place. Stopped
// before the move, it removes its copy and the target stays as it was.
Result<void> copy_beside(int from, mode_t mode, const fs::path& target, const WriteOptions& options,
                         CommitControl& control) {
  auto temp = create_temp(folder_of(target), target.filename().string());
  if (!temp) {
    return write_in_place(target, options, control,
                          [&](int to) { return copy_all(from, to, &control); });
  }
  auto fail = [&](std::string text) -> Result<void> {
    ::unlink(temp->path.c_str());
    return err(std::move(text));
  };
  if (auto copied = copy_all(from, temp->fd.get(), &control); !copied) {
    return fail(copied.error());
  }
  if (::fchmod(temp->fd.get(), mode & 07777) != 0) return fail(errno_text(errno));
  if (::fsync(temp->fd.get()) != 0) return fail(errno_text(errno));
  if (auto closed = temp->fd.close(); !closed) return fail(closed.error());
  if (!control.enter_final_step()) return fail(kCommitCancelled);
  if (const int error = move_beside(temp->path, target, options); error != 0) {
    ::unlink(temp->path.c_str());
    // No hard links on this file system: an exclusive create does the same job.
    if (!options.replace && (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP)) {
      return write_in_place(target, options, control,
                            [&](int to) { return copy_all(from, to, &control); });
    }
    return err(errno_text(error));
  }
  return {};
}

// Whether a rename can move `staged` into `target`'s folder (both on one file system).
bool same_file_system(int staged, const fs::path& target) {
  struct stat file {};
  struct stat folder {};
  return ::fstat(staged, &file) == 0 && ::stat(folder_of(target).c_str(), &folder) == 0 &&
         file.st_dev == folder.st_dev;
}

// The one way a written file reaches its target. `staged` is open on the file at `path`.
// Until the final rename (or the start of an in-place write) `control` can stop it.
Result<void> put_in_place(const fs::path& path, int staged, const fs::path& given_target,
                          const WriteOptions& options, CommitControl& control) {
  const fs::path target = resolve(given_target);
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !options.replace) return err(errno_text(EEXIST));
  if (exists && !S_ISREG(existing.st_mode)) {
    // Devices, pipes and folders are opened as they are: the system gives the right error.
    return write_in_place(target, options, control,
                          [&](int to) { return copy_all(staged, to, &control); });
  }
  const mode_t mode = exists ? existing.st_mode & 07777 : options.mode & ~current_umask() & 07777;
  if (::fchmod(staged, mode) != 0) return err(errno_text(errno));
  if (::fsync(staged) != 0) return err(errno_text(errno));

  if (same_file_system(staged, target)) {
    if (!control.enter_final_step()) return err(kCommitCancelled);
    const int error = move_beside(path, target, options);
    if (error == 0) return {};
    if (error == EEXIST) return err(errno_text(error));
  }
  // Another file system, a folder we may not add to, no hard links: copy instead.
  return copy_beside(staged, mode, target, options, control);
}

// Runs one commit under the book-keeping that a quit settles.
template <class Put>
Result<void> run_commit(std::shared_ptr<CommitControl> given, Put put) {
  auto control = writes().begin_commit(std::move(given));
  if (!control) return err(kCommitCancelled);  // quitting: nothing more goes in place
  Result<void> placed = put(*control);
  writes().end_commit(control, placed);
  return placed;
}

class LinuxStagedFile : public StagedFile {
 public:
  LinuxStagedFile(Temp temp, WriteOptions options)
      : path_(std::move(temp.path)),
        fd_(std::move(temp.fd)),
        options_(options),
        tracked_(writes().track_staged(path_)) {}
  ~LinuxStagedFile() override {
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
    writes().forget_staged(tracked_);
  }

  Result<void> write(std::span<const std::uint8_t> bytes) override {
    if (!fd_) return err("file already committed");
    if (auto w = write_all(fd_.get(), bytes); !w) return w;
    size_ += bytes.size();
    return {};
  }
  std::uint64_t size() const override { return size_; }

  Result<void> commit(const fs::path& target,
                      std::shared_ptr<CommitControl> control = nullptr) override {
    if (!fd_) return err("file already committed");
    writes().forget_staged(tracked_);  // from now on the commit removes it, whatever happens
    auto placed = run_commit(std::move(control), [&](CommitControl& running) {
      return put_in_place(path_, fd_.get(), target, options_, running);
    });
    fd_.reset();
    ::unlink(path_.c_str());  // moved away already, or left behind by a failure
    path_.clear();
    return placed;
  }

 private:
  fs::path path_;
  Fd fd_;
  WriteOptions options_;
  std::uint64_t tracked_;
  std::uint64_t size_ = 0;
};

}  // namespace

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

Result<void> create_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (const fs::path parent = dir.parent_path(); !parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return err(ec.message());
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(errno_text(errno));
  return {};
}

Result<fs::path> create_unique_private_dir(const fs::path& parent, const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return err(errno_text(errno));
  return fs::path(pattern);
}

Result<std::unique_ptr<StagedFile>> stage(const fs::path& folder, const WriteOptions& options) {
  auto temp = create_temp(folder, "staged");
  if (!temp) return err(temp.error());
  return std::unique_ptr<StagedFile>(new LinuxStagedFile(std::move(*temp), options));
}

Result<void> write(const fs::path& given_target, std::span<const std::uint8_t> bytes,
                   const WriteOptions& options) {
  const fs::path target = resolve(given_target);
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !options.replace) return err(errno_text(EEXIST));
  auto fill = [&](int fd) { return write_all(fd, bytes); };
  auto in_place = [&] {
    return run_commit(nullptr, [&](CommitControl& control) {
      return write_in_place(target, options, control, fill);
    });
  };
  if (exists && !S_ISREG(existing.st_mode)) return in_place();
  auto temp = create_temp(folder_of(target), target.filename().string());
  if (!temp) return in_place();
  LinuxStagedFile staged(std::move(*temp), options);
  if (auto w = staged.write(bytes); !w) return w;
  return staged.commit(target);
}

Result<void> place(const fs::path& staged, const fs::path& target, const WriteOptions& options,
                   std::shared_ptr<CommitControl> control) {
  Fd fd(::open(staged.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    const int error = errno;
    ::unlink(staged.c_str());
    return err(errno_text(error));
  }
  auto placed = run_commit(std::move(control), [&](CommitControl& running) {
    return put_in_place(staged, fd.get(), target, options, running);
  });
  ::unlink(staged.c_str());
  return placed;
}

QuitWrites settle(std::chrono::milliseconds finish_within) {
  // A stopped copy notices within one piece; a write into a pipe nobody reads never ends.
  constexpr std::chrono::seconds kStopWithin{2};
  return writes().settle(finish_within, kStopWithin,
                         [](const fs::path& path) { ::unlink(path.c_str()); });
}

}  // namespace velmora::platform::files
