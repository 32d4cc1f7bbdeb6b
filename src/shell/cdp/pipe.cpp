/*
 * Carries messages over two file descriptors, each message ended by a NUL byte. send() writes on
 * the caller's thread under write_mutex_; a reader thread polls, cuts the bytes into messages and
 * runs the handlers given to start(). close() ends that thread through a second, internal pipe.
 */
#include "velmora/cdp/pipe.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace velmora::cdp {

// feed("ab\0c") returns "ab" and keeps "c"; a following "d\0" then returns "cd".
std::vector<std::string> FrameReader::feed(std::string_view bytes) {
  std::vector<std::string> out;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\0');
    const std::size_t take = end == std::string_view::npos ? bytes.size() : end;
    // The limit leaves out the NUL, so a message of exactly max_ bytes passes. A longer one is
    // discarded up to its NUL, and reading goes on with the next message.
    if (!skipping_ && partial_.size() + take > max_) {
      skipping_ = true;
      partial_.clear();
      partial_.shrink_to_fit();
    }
    if (!skipping_) partial_.append(bytes.substr(0, take));
    if (end == std::string_view::npos) break;
    if (skipping_) {
      skipping_ = false;
      ++dropped_;
    } else {
      out.push_back(std::move(partial_));
      partial_.clear();
    }
    bytes.remove_prefix(end + 1);
  }
  return out;
}

std::string frame(std::string_view message) {
  std::string out;
  out.reserve(message.size() + 1);
  out.append(message);
  out.push_back('\0');
  return out;
}

Pipe::Pipe(int read_fd, int write_fd, std::size_t max_message)
    : read_fd_(read_fd), write_fd_(write_fd), max_message_(max_message) {
  // A browser that died must show up as a failed write, not end the host.
  std::signal(SIGPIPE, SIG_IGN);
  if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
}

Pipe::~Pipe() {
  close();
  if (read_fd_ >= 0) ::close(read_fd_);
  for (int& fd : wake_)
    if (fd >= 0) ::close(fd);
}

void Pipe::start(MessageHandler on_message, ClosedHandler on_closed, DroppedHandler on_dropped) {
  on_message_ = std::move(on_message);
  on_closed_ = std::move(on_closed);
  on_dropped_ = std::move(on_dropped);
  reader_ = std::thread([this] { read_loop(); });
}

Result<void> Pipe::send(std::string_view message) {
  const std::string bytes = frame(message);
  // Held for the whole frame: write() may take only some of the bytes, and another sender's would
  // otherwise land in between.
  std::lock_guard lock(write_mutex_);
  if (write_fd_ < 0) return err("pipe closed");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(write_fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(std::string("pipe write failed: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

void Pipe::close() {
  {
    std::lock_guard lock(write_mutex_);
    if (write_fd_ >= 0) {
      ::close(write_fd_);
      // Marked closed under the lock, so a later send() fails instead of writing to a descriptor
      // number that may be in use again.
      write_fd_ = -1;
    }
  }
  if (wake_[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
  }
  // A handler may call close() on the reader thread, which cannot join itself.
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
}

void Pipe::read_loop() {
  FrameReader reader(max_message_);
  std::vector<char> buffer(std::size_t{1} << 16);
  std::string why = "pipe closed";
  for (;;) {
    pollfd fds[2] = {{read_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, wake_[0] >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      why = std::string("pipe poll failed: ") + std::strerror(errno);
      break;
    }
    // Checked before the data, so close() ends the loop even while messages keep arriving.
    if (wake_[0] >= 0 && (fds[1].revents & POLLIN)) break;
    const ssize_t n = ::read(read_fd_, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      why = std::string("pipe read failed: ") + std::strerror(errno);
      break;
    }
    if (n == 0) break;
    // The count is compared around feed(), so several drops in one read give one on_dropped_ call.
    const std::size_t dropped = reader.dropped();
    auto messages = reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (reader.dropped() != dropped && on_dropped_) on_dropped_(max_message_);
    for (auto& m : messages) on_message_(std::move(m));
  }
  if (on_closed_) on_closed_(why);
}

}  // namespace velmora::cdp
