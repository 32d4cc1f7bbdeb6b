/*
 * Carries calls from a page to the host through a devtools binding, and sends replies,
 * acknowledgements and events back by evaluating a script in the page's context. handle() keeps
 * contexts_ current from Runtime events, and on_binding() looks the caller up there before it
 * reads the payload. A plain call goes through invoke() to a worker pool; upload content comes as
 * begin, part and finish messages. mutex_ guards the context and upload maps, while each Upload
 * has a mutex of its own for its queue.
 */
#include "velmora/cdp/page_bridge.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>

#include "velmora/cdp/commands.h"
#include "velmora/cdp/origin.h"
#include "velmora/cdp/page_scripts.h"

namespace velmora::cdp {
namespace {

using bridge::Json;

const char* const kTooLarge = "payload-too-large";

// Bytes that are not valid UTF-8 become the replacement character; the default handler would throw
// instead, here often on a worker thread.
std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// "<kind> <page> <id>\n<body>" as the bootstrap sends it.
struct Header {
  // Views into the event's payload: whatever a worker needs later has to be copied out first.
  std::string_view kind, page, body;
  long long id = 0;
};

// "invoke p1 7\ncmd\nnull" gives kind "invoke", page "p1", id 7 and body "cmd\nnull". A third
// space would end up in the id and fail its digit check.
std::optional<Header> read_header(std::string_view payload) {
  const std::size_t line = payload.find('\n');
  if (line == std::string_view::npos || line > 128) return std::nullopt;
  std::string_view head = payload.substr(0, line);
  Header h;
  h.body = payload.substr(line + 1);
  const std::size_t a = head.find(' ');
  // With no first space b becomes npos too, so the one test below covers both missing separators.
  const std::size_t b = a == std::string_view::npos ? a : head.find(' ', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  h.kind = head.substr(0, a);
  h.page = head.substr(a + 1, b - a - 1);
  const std::string_view id = head.substr(b + 1);
  // Fifteen digits reach at most 999999999999999, so the sum below cannot overflow a long long.
  if (h.page.empty() || id.empty() || id.size() > 15) return std::nullopt;
  for (char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    h.id = h.id * 10 + (c - '0');
  }
  return h;
}

// "command\nargs" → both parts.
std::pair<std::string_view, std::string_view> split_call(std::string_view body) {
  const std::size_t line = body.find('\n');
  // A call without an argument line still gets valid JSON text, which parses to null.
  if (line == std::string_view::npos) return {body, "null"};
  return {body.substr(0, line), body.substr(line + 1)};
}

Result<Json> parse_args(std::string_view text, std::string_view command) {
  if (text.size() > kMaxCallText) return err(kTooLarge);
  // Exceptions are off here: bad text comes back as a discarded value, which is tested next.
  auto args = Json::parse(text, nullptr, false);
  if (args.is_discarded())
    return err("invalid args for command `" + std::string(command) + "`: not JSON");
  return args;
}

// The channel of an "ipc_invoke" call, read without parsing its arguments.
bool is_slow_call(std::string_view command, std::string_view args) {
  if (command != "ipc_invoke") return false;
  for (std::string_view channel :
       {"p2p:save-file", "app:check-update", "app:download-update", "app:install-update",
        "safe-storage:encrypt", "safe-storage:decrypt"}) {
    // The quoted name is searched for in the whole text, so one that appears in another argument
    // matches too. That only moves the call to the slow pool; the command and its arguments stay
    // the same.
    const std::string quoted = "\"" + std::string(channel) + "\"";
    if (args.find(quoted) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

// Puts the channel in quotes as JSON text would have it, so both functions share one list of
// names.
bool is_slow_channel(std::string_view channel) {
  return is_slow_call("ipc_invoke", "\"" + std::string(channel) + "\"");
}

// State of one upload, shared by the map and the workers, so it outlives its map entry while a
// worker still holds it. The mutex covers parts and draining. content and failure are used without
// it, by the one worker that drains or by finish() once draining is over.
struct PageBridge::Upload {
  std::mutex mutex;
  std::deque<std::string> parts;  // waiting to be decoded
  bool draining = false;          // a worker is on it
  std::condition_variable idle;
  std::optional<services::SaveFileContent> content;
  // The first error, kept for good: later pieces are not written, and they and the final call are
  // answered with it.
  std::string failure;
  Caller caller;
};

// References are kept and the tasks capture this, so the session, the context and the pools must
// outlive the work started here.
PageBridge::PageBridge(Session& session, bridge::Context& ctx, bridge::WindowSizeQuery window,
                       Workers& workers)
    : session_(session), ctx_(ctx), window_(std::move(window)), workers_(workers) {}

PageBridge::~PageBridge() = default;

// Runs `ready` once, after the last answer has come in. Failed steps are logged and counted as
// well, so one refused script does not hold it up.
void PageBridge::prepare(const std::string& session_id, std::function<void()> ready) {
  const auto& scripts = page_scripts();
  // One answer for each script, plus Page.enable, Runtime.addBinding and Runtime.enable: two
  // scripts make 5.
  auto left = std::make_shared<std::atomic<std::size_t>>(scripts.size() + 3);
  auto answered = [left, ready = std::move(ready)](const Result<Json>& r) {
    if (!r) std::fprintf(stderr, "page preparation failed: %s\n", r.error().c_str());
    if (--*left == 0 && ready) ready();
  };
  // The page domain first: scripts added before it are not always kept for the next
  // document.
  session_.call("Page.enable", Json::object(), session_id, answered);
  session_.call("Runtime.addBinding", {{"name", kBindingName}}, session_id, answered);
  for (const auto& script : scripts)
    session_.call("Page.addScriptToEvaluateOnNewDocument", {{"source", script.source}},
                  session_id, answered);
  // Enabling this domain makes the browser report the contexts that already exist, which is how
  // handle() learns of documents loaded earlier.
  session_.call("Runtime.enable", Json::object(), session_id, answered);
}

bool PageBridge::handle(const Event& event) {
  if (event.method == "Runtime.bindingCalled") {
    on_binding(event);
    return true;
  }
  if (event.method == "Runtime.executionContextCreated") {
    const Json& context = event.params.value("context", Json::object());
    const long long id = context.value("id", 0LL);
    std::string origin = context.value("origin", std::string());
    std::lock_guard lock(mutex_);
    // The origin comes from the browser's own report, not from anything the page sends. The
    // session is part of the key because two sessions may use the same context id.
    contexts_[{event.session_id, id}] = std::move(origin);
    return true;
  }
  if (event.method == "Runtime.executionContextDestroyed") {
    forget_contexts(event.session_id, event.params.value("executionContextId", 0LL));
    return true;
  }
  if (event.method == "Runtime.executionContextsCleared") {
    // No id means every context of this session, together with its uploads.
    forget_contexts(event.session_id, std::nullopt);
    return true;
  }
  return false;
}

// A document that goes away mid-upload leaves nothing staged behind.
void PageBridge::forget_contexts(const std::string& session_id,
                                 std::optional<long long> context_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(contexts_, [&](const auto& entry) {
    return entry.first.first == session_id && (!context_id || entry.first.second == *context_id);
  });
  // Only the map's reference goes; a worker still on the upload keeps it alive until it is done.
  std::erase_if(uploads_, [&](const auto& entry) {
    return std::get<0>(entry.first) == session_id &&
           (!context_id || std::get<1>(entry.first) == *context_id);
  });
}

void PageBridge::on_binding(const Event& event) {
  if (event.params.value("name", std::string()) != kBindingName) return;
  const long long context_id = event.params.value("executionContextId", 0LL);
  std::string origin;
  {
    std::lock_guard lock(mutex_);
    if (auto it = contexts_.find({event.session_id, context_id}); it != contexts_.end())
      origin = it->second;
  }
  // Only documents of our own origin may reach the host.
  if (origin != kOrigin) {
    std::fprintf(stderr, "bridge call refused from %s\n",
                 origin.empty() ? "an unknown context" : origin.c_str());
    return;
  }
  const auto* payload = event.params.contains("payload") && event.params["payload"].is_string()
                            ? &event.params["payload"].get_ref<const std::string&>()
                            : nullptr;
  auto header = payload ? read_header(*payload) : std::nullopt;
  if (!header) {
    std::fprintf(stderr, "bridge call malformed\n");
    return;
  }
  const Caller caller{event.session_id, context_id, std::string(header->page), header->id};
  // Session and context are part of the key, so two documents that use the same page and call id
  // have separate uploads.
  const UploadKey key{caller.session_id, caller.context_id, caller.page, caller.call_id};

  if (header->kind == "invoke") return invoke(caller, header->body);
  if (header->kind == "begin") {
    auto upload = std::make_shared<Upload>();
    upload->caller = caller;
    std::lock_guard lock(mutex_);
    // A second begin with the same key replaces the earlier upload. Nothing is sent back for a
    // begin.
    uploads_[key] = std::move(upload);
    return;
  }
  if (header->kind == "cancel") {
    std::lock_guard lock(mutex_);
    uploads_.erase(key);
    return;
  }
  std::shared_ptr<Upload> upload;
  {
    std::lock_guard lock(mutex_);
    if (auto it = uploads_.find(key); it != uploads_.end()) {
      upload = it->second;
      // Taking the entry out here means no later piece can join the upload, and a repeated finish
      // is told there is no such upload.
      if (header->kind == "finish") uploads_.erase(it);
    }
  }
  if (header->kind == "part") {
    if (!upload) return answer(caller, "ack", err("no such upload"));
    if (header->body.size() > kMaxUploadPart) return answer(caller, "ack", err(kTooLarge));
    std::lock_guard lock(upload->mutex);
    upload->parts.emplace_back(header->body);
    // The active worker will find this piece: drain() checks the queue under the same mutex before
    // it clears draining.
    if (upload->draining) return;
    upload->draining = true;
    workers_.fast.run([this, upload] { drain(upload); });
    return;
  }
  if (header->kind == "finish") {
    if (!upload) return answer(caller, "reply", err("no such upload"));
    // finish() may block until a drain ends, and drains start in the fast pool. In that pool, four
    // waiting finishes would hold all its threads and the drains could not run.
    workers_.slow.run([this, caller, upload, body = std::string(header->body)] {
      finish(caller, upload, body);
    });
  }
}

// Checks the size before copying anything, then picks the pool from the raw text, so that parsing
// is left to the worker.
void PageBridge::invoke(const Caller& caller, std::string_view body) {
  auto [command_view, args_view] = split_call(body);
  if (args_view.size() > kMaxCallText) return answer(caller, "reply", err(kTooLarge));
  const bool slow = is_slow_call(command_view, args_view);
  // Both parts are copied because the views end with the event, while the task may run much later.
  auto task = [this, caller, command = std::string(command_view), args = std::string(args_view)] {
    auto parsed = parse_args(args, command);
    answer(caller, "reply",
           parsed ? run_command(ctx_, window_, command, *parsed) : std::unexpected(parsed.error()));
  };
  // run() refuses once the pool is stopping; the page then gets an error instead of waiting for a
  // reply.
  if (!(slow ? workers_.slow : workers_.fast).run(std::move(task)))
    answer(caller, "reply", err("host closing"));
}

// Worker: decodes and writes the waiting pieces in order, acknowledging each.
void PageBridge::drain(const std::shared_ptr<Upload>& upload) {
  for (;;) {
    std::string part;
    {
      std::lock_guard lock(upload->mutex);
      if (upload->parts.empty()) {
        // Cleared under the same lock as the empty check, so a piece queued right after this sees
        // false and starts a new worker.
        upload->draining = false;
        upload->idle.notify_all();
        return;
      }
      part = std::move(upload->parts.front());
      upload->parts.pop_front();
    }
    // Opened at the first piece, outside the lock, so that more pieces can be queued meanwhile.
    if (upload->failure.empty() && !upload->content) {
      if (auto begun = services::SaveFileContent::begin(ctx_)) {
        upload->content.emplace(std::move(*begun));
      } else {
        upload->failure = begun.error();
      }
    }
    if (upload->failure.empty()) {
      if (auto fed = upload->content->append(part); !fed) upload->failure = fed.error();
    }
    // A failed upload still gets an acknowledgement for each piece taken from the queue.
    answer(upload->caller, "ack",
           upload->failure.empty() ? Result<Json>(Json(nullptr)) : err(upload->failure));
  }
}

void PageBridge::finish(const Caller& caller, std::shared_ptr<Upload> upload, std::string body) {
  // The page sends this after the last acknowledgement, but a piece still queued is
  // finished here rather than lost.
  {
    std::unique_lock lock(upload->mutex);
    // Until draining is false another worker may be changing content and failure, which are read
    // below without the lock.
    upload->idle.wait(lock, [&] { return !upload->draining; });
    if (!upload->parts.empty()) {
      upload->draining = true;
      // drain() locks this mutex itself and would deadlock if it were still held.
      lock.unlock();
      drain(upload);
    }
  }
  if (!upload->failure.empty()) return answer(caller, "reply", err(upload->failure));
  // No piece ever came: begin here, so the command still receives a content object, an empty one.
  if (!upload->content) {
    auto begun = services::SaveFileContent::begin(ctx_);
    if (!begun) return answer(caller, "reply", err(begun.error()));
    upload->content.emplace(std::move(*begun));
  }
  auto [command, args_text] = split_call(body);
  auto args = parse_args(args_text, command);
  if (!args) return answer(caller, "reply", std::unexpected(args.error()));
  // Moves the content out, which is possible because finish() is the upload's last user.
  answer(caller, "reply", run_save_file_command(ctx_, command, *args, std::move(*upload->content)));
}

// Page and call id let the page match the message to its call. "value" holds the result when ok is
// true and the error text otherwise; a good "ack" carries null.
void PageBridge::answer(const Caller& caller, const char* kind, Result<Json> result) {
  Json message = {{"kind", kind}, {"page", caller.page}, {"id", caller.call_id},
                  {"ok", result.has_value()}};
  message["value"] = result ? std::move(*result) : Json(result.error());
  deliver(caller.session_id, caller.context_id, message);
}

// Naming the context sends the message to the document that made the call. No reply handler is
// given, so a failed delivery is not reported here.
void PageBridge::deliver(const std::string& session_id, long long context_id, const Json& message) {
  // JSON text is a JavaScript expression: the page gets the value without parsing text.
  session_.call("Runtime.evaluate",
                {{"expression", "window.__velmoraDeliver(" + dump(message) + ")"},
                 {"contextId", context_id},
                 {"silent", true}},
                session_id);
}

void PageBridge::emit_event(std::string_view event, const Json& payload) {
  // The targets are copied and the lock released before sending, because a pipe write can block
  // and handle() needs mutex_ to go on.
  std::vector<std::pair<std::string, long long>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, origin] : contexts_)
      if (origin == kOrigin) targets.push_back(key);
  }
  const Json message = {{"kind", "event"}, {"event", event}, {"payload", payload}};
  for (const auto& [session_id, context_id] : targets) deliver(session_id, context_id, message);
}

}  // namespace velmora::cdp
