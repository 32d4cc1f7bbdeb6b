/*
 * Serves canned HTTPS responses on the loopback address, using a certificate authority and server
 * certificate made on construction. The constructor writes the authority's certificate to ca_file_
 * for clients to trust, then starts a thread that accepts one connection at a time and answers one
 * request on each. Tests add routes and read the requested paths from their own thread, sharing
 * both with the server under mutex_.
 */
#include "test_tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "velmora/core/update.h"

namespace velmora::testing {
namespace {

// The context lets OpenSSL derive values from the certificates: "hash" comes from cert's public
// key and "keyid:always" from the issuer's key identifier. Both must be in place before the call.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed authority and issuer_key is ignored; otherwise the result is a
// server certificate signed by issuer_key. The caller frees it.
X509* make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from one hour ago until one day ahead, in seconds, so a slightly slow client clock is
  // still accepted.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  const bool is_ca = issuer == nullptr;
  X509* signer = is_ca ? cert : issuer;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  add_ext(cert, signer, NID_subject_key_identifier, "hash");
  if (is_ca) {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(cert, signer, NID_authority_key_identifier, "keyid:always");
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert, signer, NID_key_usage, "critical,digitalSignature");
    add_ext(cert, signer, NID_ext_key_usage, "serverAuth");
    // url() uses the IP address, so a client's host check needs the IP entry here.
    add_ext(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Signed last, because the signature covers all the fields and extensions set above.
  X509_sign(cert, is_ca ? key : issuer_key, EVP_sha256());
  return cert;
}

}  // namespace

TlsServer::TlsServer(const std::filesystem::path& dir) {
  // A client that gives up (a time limit) must not end the test process with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  EVP_PKEY* ca_key = EVP_EC_gen("P-256");
  EVP_PKEY* leaf_key = EVP_EC_gen("P-256");
  X509* ca = make_cert(ca_key, "Velmora Test CA", nullptr, nullptr, 1);
  X509* leaf = make_cert(leaf_key, "127.0.0.1", ca, ca_key, 2);

  ca_file_ = dir / "test-ca.pem";
  if (FILE* f = std::fopen(ca_file_.c_str(), "w")) {
    PEM_write_X509(f, ca);
    std::fclose(f);
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, leaf);
  SSL_CTX_use_PrivateKey(ctx, leaf_key);
  ssl_ctx_ = ctx;
  // The SSL context holds its own references to the leaf certificate and key, so the local ones
  // can go.
  X509_free(ca);
  X509_free(leaf);
  EVP_PKEY_free(ca_key);
  EVP_PKEY_free(leaf_key);

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is still 0, so bind picks a free one and getsockname reads it back.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    return;
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

TlsServer::~TlsServer() {
  // The thread sees this after its current poll or request, including any route delay. It must be
  // joined before the socket and SSL context it uses are released.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::string TlsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void TlsServer::set(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

std::vector<std::string> TlsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TlsServer::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 100 ms limit lets the loop notice stop_ when no client connects.
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Without a receive limit, a client that connects and sends nothing would hold up the only
    // server thread.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    answer(fd);
    ::close(fd);
  }
}

void TlsServer::answer(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    std::string request;
    char buf[4096];
    // Reads up to the blank line that ends the headers; a request body is not waited for.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    // "GET /path HTTP/1.1"
    const auto first_space = request.find(' ');
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from
    // position 4.
    const auto second_space = request.find(' ', first_space + 1);
    const std::string path = first_space == std::string::npos
                                 ? ""
                                 : request.substr(first_space + 1, second_space - first_space - 1);
    Route route{404, "not found", {}};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(path);
      // The route is copied, so the delay and the sending run without the lock and set() isn't
      // blocked meanwhile.
      if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
    }
    if (route.delay.count() > 0) std::this_thread::sleep_for(route.delay);
    const std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " +
                             std::string(update::reason_phrase(route.status)) +
                             "\r\nContent-Length: " + std::to_string(route.body.size()) +
                             "\r\nConnection: close\r\n\r\n";
    const std::string response = head + route.body;
    std::size_t sent = 0;
    while (sent < response.size()) {
      const int n =
          SSL_write(ssl, response.data() + sent, static_cast<int>(response.size() - sent));
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

}  // namespace velmora::testing
