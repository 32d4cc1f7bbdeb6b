/*
 * Runs queued tasks on threads that are started only when none is waiting and the limit allows.
 * The queue, the counters and stopping_ are shared under mutex_, which loop() releases while it
 * waits or runs a task.
 */
#include "velmora/cdp/workers.h"

namespace velmora::cdp {

Pool::~Pool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.detach();  // stop() gave them their time; the process is ending
  }
}

bool Pool::run(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  queue_.push_back(std::move(task));
  if (waiting_ > 0) {
    wake_.notify_one();
  } else if (threads_.size() < max_) {
    threads_.emplace_back([this] { loop(); });
  }
  return true;
}

void Pool::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++waiting_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --waiting_;
    if (queue_.empty()) return;  // stopping
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    task();
    // Destroys what the task captured before running_ drops, so when stop() returns true those
    // objects are gone as well.
    task = nullptr;
    lock.lock();
    --running_;
    idle_.notify_all();
  }
}

bool Pool::stop(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  queue_.clear();
  wake_.notify_all();
  const bool done = idle_.wait_for(lock, limit, [this] { return running_ == 0; });
  if (done) {
    auto threads = std::move(threads_);
    // Threads need the mutex to leave loop(), so joining with it held would deadlock.
    lock.unlock();
    for (auto& t : threads) t.join();
  }
  return done;
}

}  // namespace velmora::cdp
