/*
 * Sends numbered devtools calls over a Pipe and matches the answers to them; messages without an
 * id go out as events. call() files the Reply in pending_, and dispatch(), on the pipe's reader
 * thread, takes it out and runs it. Replies run with mutex_ released, so they may make further
 * calls.
 */
#include "velmora/cdp/session.h"

#include <cstdio>

namespace velmora::cdp {

Session::Session(std::unique_ptr<Pipe> pipe) : pipe_(std::move(pipe)) {}

Session::~Session() { close(); }

void Session::start() {
  pipe_->start([this](std::string message) { dispatch(message); },
               [this](std::string why) {
                 // Set before fail_all() empties pending_: a call that files its Reply after that
                 // sees closed_ and reports the failure itself.
                 closed_ = true;
                 fail_all(why);
                 if (on_closed_) on_closed_(why);
               },
               [](std::size_t max) {
                 std::fprintf(stderr, "devtools message over %zu bytes dropped\n", max);
               });
}

void Session::call(std::string_view method, Json params, std::string_view session_id,
                   Reply reply) {
  long long id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    // Filed before sending, because the answer can reach the reader thread before send() returns.
    if (reply) pending_.emplace(id, reply);
  }
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session_id.empty()) message["sessionId"] = session_id;
  auto sent = closed_ ? Result<void>(err("browser connection closed"))
                      : pipe_->send(message.dump(-1, ' ', false, Json::error_handler_t::replace));
  if (sent) return;
  Reply failed;
  {
    std::lock_guard lock(mutex_);
    // If dispatch() or fail_all() took the Reply first, nothing is found here and it does not run
    // twice.
    if (auto it = pending_.find(id); it != pending_.end()) {
      failed = std::move(it->second);
      pending_.erase(it);
    }
  }
  if (failed) failed(err(sent.error()));
}

void Session::dispatch(const std::string& message) {
  Json parsed = Json::parse(message, nullptr, false);
  if (!parsed.is_object()) {
    std::fprintf(stderr, "devtools message is not a JSON object\n");
    return;
  }
  if (auto id = parsed.find("id"); id != parsed.end() && id->is_number_integer()) {
    Reply reply;
    {
      std::lock_guard lock(mutex_);
      if (auto it = pending_.find(id->get<long long>()); it != pending_.end()) {
        reply = std::move(it->second);
        pending_.erase(it);
      }
    }
    // Calls made without a Reply end here, and so do answers to unknown ids.
    if (!reply) return;
    if (auto error = parsed.find("error"); error != parsed.end()) {
      std::string text = error->is_object() ? error->value("message", std::string("error"))
                                            : std::string("error");
      reply(err(std::move(text)));
      return;
    }
    // An answer without "result" is passed on as an empty object, still a success.
    reply(parsed.contains("result") ? std::move(parsed["result"]) : Json::object());
    return;
  }
  auto method = parsed.find("method");
  if (method == parsed.end() || !method->is_string() || !on_event_) return;
  Event event;
  event.method = method->get<std::string>();
  if (auto params = parsed.find("params"); params != parsed.end()) event.params = std::move(*params);
  if (auto session = parsed.find("sessionId"); session != parsed.end() && session->is_string())
    event.session_id = session->get<std::string>();
  on_event_(event);
}

void Session::fail_all(const std::string& why) {
  std::map<long long, Reply> pending;
  {
    std::lock_guard lock(mutex_);
    // Swapped out under the lock so that the replies can run without it.
    pending.swap(pending_);
  }
  for (auto& [id, reply] : pending) reply(err("browser connection closed: " + why));
}

void Session::close() {
  if (pipe_) pipe_->close();
}

}  // namespace velmora::cdp
