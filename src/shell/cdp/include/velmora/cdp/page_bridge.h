// The host end of window.__OSTRA_INTERNALS__ over the DevTools protocol: calls arrive through
// a binding (Runtime.bindingCalled) from the document that made them, and every answer goes
// back into that document alone (Runtime.evaluate in its execution context, tagged with the
// document's own id), so a reply never settles a call of a later page.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <optional>
#include <tuple>
#include <vector>

#include "velmora/cdp/session.h"
#include "velmora/cdp/workers.h"
#include "velmora/core/bridge.h"

namespace velmora::cdp {

// Arguments of one call are at most this many characters of JSON text; larger content (a
// received file for "p2p:save-file") arrives as an upload in pieces instead.
inline constexpr std::size_t kMaxCallText = std::size_t{32} << 20;
inline constexpr std::size_t kMaxUploadPart = std::size_t{8} << 20;
inline constexpr const char* kBindingName = "__velmoraHost";

// Channels that wait for a person or a slow service.
bool is_slow_channel(std::string_view channel);

class PageBridge {
 public:
  PageBridge(Session& session, bridge::Context& ctx, bridge::WindowSizeQuery window,
             Workers& workers);
  ~PageBridge();

  // Prepares an attached page target before its documents run: the binding, the page
  // scripts and execution-context reports. `ready` runs (on the pipe's thread) once the
  // browser has answered all of them: a navigation sent before may commit in a new renderer
  // that never got the scripts.
  void prepare(const std::string& session_id, std::function<void()> ready = {});
  // Handles the bridge's events (execution contexts, binding calls); false for others.
  bool handle(const Event& event);
  // Host → page event, to every document of our origin.
  void emit_event(std::string_view event, const bridge::Json& payload);

 private:
  struct Caller {
    std::string session_id;
    long long context_id = 0;
    std::string page;  // the document's own id
    long long call_id = 0;
  };
  struct Upload;
  using UploadKey = std::tuple<std::string, long long, std::string, long long>;

  void on_binding(const Event& event);
  void deliver(const std::string& session_id, long long context_id, const bridge::Json& message);
  void answer(const Caller& caller, const char* kind, Result<bridge::Json> result);
  void invoke(const Caller& caller, std::string_view body);
  void drain(const std::shared_ptr<Upload>& upload);
  void finish(const Caller& caller, std::shared_ptr<Upload> upload, std::string body);
  void forget_contexts(const std::string& session_id, std::optional<long long> context_id);

  Session& session_;
  bridge::Context& ctx_;
  bridge::WindowSizeQuery window_;
  Workers& workers_;
  std::mutex mutex_;
  // (session, execution context) → origin of the document it belongs to.
  std::map<std::pair<std::string, long long>, std::string> contexts_;
  std::map<UploadKey, std::shared_ptr<Upload>> uploads_;
};

}  // namespace velmora::cdp
