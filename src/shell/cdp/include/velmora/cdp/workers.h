// Threads for bridge calls. A pool grows on demand up to its limit and keeps its threads for
// the next tasks; what finds every thread busy waits in order.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::cdp {

class Pool {
 public:
  explicit Pool(std::size_t max_threads) : max_(max_threads) {}
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // False once stop() was called: the task is not run.
  bool run(std::function<void()> task);
  // Drops queued tasks and waits up to `limit` for running ones; true when all ended.
  bool stop(std::chrono::milliseconds limit);

 private:
  void loop();

  std::size_t max_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t waiting_ = 0;  // threads with nothing to do
  std::size_t running_ = 0;
  bool stopping_ = false;
};

// Fast calls (settings, tokens, notifications) never wait behind calls that wait for a
// person or a slow service (a save dialog, the keyring, an update download): those run in a
// pool of their own, large enough for every dialog a user could have open.
struct Workers {
  Pool fast{4};
  Pool slow{64};
  bool stop(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    const bool fast_done = fast.stop(limit);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    return slow.stop(std::max(left, std::chrono::milliseconds(0))) && fast_done;
  }
};

}  // namespace velmora::cdp
