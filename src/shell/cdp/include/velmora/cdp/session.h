// A DevTools protocol client over the pipe: commands with their replies, and events.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "velmora/cdp/pipe.h"
#include "velmora/core/result.h"

namespace velmora::cdp {

using Json = nlohmann::json;

struct Event {
  std::string method;
  Json params;
  std::string session_id;  // empty: the browser itself
};

class Session {
 public:
  // The reply's "result", or the error's message. Runs on the pipe's reader thread.
  using Reply = std::function<void(Result<Json>)>;
  using EventHandler = std::function<void(const Event&)>;
  using ClosedHandler = std::function<void(const std::string& why)>;

  explicit Session(std::unique_ptr<Pipe> pipe);
  ~Session();

  // Handlers are set before start(); both run on the reader thread.
  void on_event(EventHandler handler) { on_event_ = std::move(handler); }
  void on_closed(ClosedHandler handler) { on_closed_ = std::move(handler); }
  void start();

  // Sends a command to the browser or, with `session_id`, to an attached target. A command
  // that cannot be sent, or is still open when the pipe closes, gets an error reply.
  void call(std::string_view method, Json params = Json::object(), std::string_view session_id = {},
            Reply reply = {});
  void close();
  bool closed() const { return closed_; }

  // For tests and logs: handles one message as if it had arrived.
  void dispatch(const std::string& message);

 private:
  void fail_all(const std::string& why);

  std::unique_ptr<Pipe> pipe_;
  EventHandler on_event_;
  ClosedHandler on_closed_;
  std::mutex mutex_;
  long long next_id_ = 1;
  std::map<long long, Reply> pending_;
  std::atomic<bool> closed_{false};
};

}  // namespace velmora::cdp
