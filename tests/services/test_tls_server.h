// A small HTTPS server on 127.0.0.1 for the update tests, with a CA and a server
// certificate made at start; only clients given ca_file() trust it.
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

struct Route {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};  // before the answer is sent
};

class TlsServer {
 public:
  explicit TlsServer(const std::filesystem::path& dir);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  bool ok() const { return listen_fd_ >= 0; }
  const std::filesystem::path& ca_file() const { return ca_file_; }
  std::string url(const std::string& path) const;
  void set(const std::string& path, Route route);
  std::vector<std::string> requests() const;

 private:
  void serve();
  void answer(int fd);

  std::filesystem::path ca_file_;
  void* ssl_ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace velmora::testing
