// The DevTools pipe: JSON messages, each ended by one NUL byte, over a pair of file
// descriptors (the browser reads commands on its fd 3 and writes answers on its fd 4).
#pragma once
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "velmora/core/result.h"

namespace velmora::cdp {

// Splits a byte stream into NUL-ended messages. A message longer than `max_message` bytes
// is dropped unread (never held whole in memory) and counted; the next one arrives as usual.
class FrameReader {
 public:
  explicit FrameReader(std::size_t max_message) : max_(max_message) {}
  // Complete messages found in `bytes` (joined with what earlier calls left over).
  std::vector<std::string> feed(std::string_view bytes);
  std::size_t pending() const { return partial_.size(); }
  std::size_t dropped() const { return dropped_; }

 private:
  std::size_t max_;
  std::string partial_;
  bool skipping_ = false;
  std::size_t dropped_ = 0;
};

// Bytes to write for one message.
std::string frame(std::string_view message);

// One end of the pipe. Messages are read on a thread of its own and handed to
// `on_message` there; `on_closed` runs once, on that thread, when the other side is gone
// or the stream broke. send() may be called from any thread.
class Pipe {
 public:
  using MessageHandler = std::function<void(std::string message)>;
  using ClosedHandler = std::function<void(std::string why)>;
  using DroppedHandler = std::function<void(std::size_t max_message)>;

  // Takes ownership of both descriptors.
  Pipe(int read_fd, int write_fd, std::size_t max_message);
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  void start(MessageHandler on_message, ClosedHandler on_closed, DroppedHandler on_dropped = {});
  Result<void> send(std::string_view message);
  // Closes the write side (the browser takes that as the end) and waits for the reader.
  void close();

 private:
  void read_loop();

  int read_fd_;
  int write_fd_;
  int wake_[2] = {-1, -1};  // makes a blocked reader return when close() is called
  std::size_t max_message_;
  MessageHandler on_message_;
  ClosedHandler on_closed_;
  DroppedHandler on_dropped_;
  std::mutex write_mutex_;
  std::thread reader_;
};

}  // namespace velmora::cdp
