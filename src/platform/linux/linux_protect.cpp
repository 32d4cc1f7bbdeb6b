// Per-user data protection: AES-256-GCM under a random master key that lives in the
// Secret Service when the desktop has one, else in a key file only the user can read.
//
// Protected bytes: version (1) | nonce (12) | ciphertext | tag (16).
#include <fcntl.h>
#include <libsecret/secret.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "linux_bus.h"
#include "linux_files.h"
#include "linux_platform.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr const char* kFolder = "Velmora Ostra";
constexpr const char* kKeyFile = "safe-storage.key";
constexpr const char* kSecretSchema = "com.velmora.desktop.ostra.MasterKey";
// A Secret Service that hangs (a locked keyring waiting on a prompt nobody sees) must
// not hang the host: give up on this call and ask again on the next.
constexpr auto kSecretTimeout = std::chrono::seconds(5);

using Key = std::array<std::uint8_t, kKeySize>;

using files::errno_text;

// What one request to the Secret Service found: its key, or nullopt when this desktop has
// no Secret Service at all.
using SecretAnswer = Result<std::optional<Key>>;

struct KeyCache {
  std::mutex mutex;
  std::map<std::string, Key> keys;  // by where the key came from
  // The Secret Service request in flight, if any: every call that needs the key meanwhile
  // takes its answer instead of asking again, so waits on a locked keyring never stack.
  std::shared_ptr<std::shared_future<SecretAnswer>> secret_pending;
};

KeyCache& cache() {
  static KeyCache instance;
  return instance;
}

Result<Key> random_key() {
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    return err("no random source");
  }
  return key;
}

// ---- key file ----------------------------------------------------------------------

Result<fs::path> key_folder(const Platform& platform) {
  auto base = platform.app_data_dir();
  if (!base) return err(base.error());
  const fs::path dir = *base / kFolder;
  if (auto made = files::create_private_dir(dir); !made) return err(made.error());
  return dir;
}

Result<Key> read_key_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return err(errno_text(errno));
  struct stat st {};
  Result<Key> result = err("safe storage key file is damaged");
  if (::fstat(fd, &st) != 0) {
    result = err(errno_text(errno));
  } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    result = err("safe storage key file is not owned by this user");
  } else if ((st.st_mode & 077) != 0) {
    result = err("safe storage key file is readable by others");
  } else if (st.st_size == static_cast<off_t>(kKeySize)) {
    Key key{};
    std::size_t got = 0;
    while (got < key.size()) {
      const ssize_t n = ::read(fd, key.data() + got, key.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == key.size()) result = key;
    OPENSSL_cleanse(key.data(), key.size());
  }
  ::close(fd);
  return result;
}

// The key file appears whole or not at all, and never replaces one that another process
// wrote first: then that process's key is the one everybody uses.
Result<Key> create_key_file(const fs::path& dir, const fs::path& path) {
  auto key = random_key();
  if (!key) return key;
  auto staged = files::stage(dir, {.mode = 0600, .replace = false, .durable = true});
  if (!staged) return err(staged.error());
  auto written = (*staged)->write(*key);
  if (written) written = (*staged)->commit(path);
  if (written) return key;
  OPENSSL_cleanse(key->data(), key->size());
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return read_key_file(path);
  return err(written.error());
}

// ---- Secret Service ------------------------------------------------------------------

const SecretSchema* secret_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = kSecretSchema;
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "purpose";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

std::string to_hex(const Key& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : key) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::optional<Key> from_hex(std::string_view text) {
  if (text.size() != kKeySize * 2) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Key key{};
  for (std::size_t i = 0; i < kKeySize; ++i) {
    const int hi = nibble(text[2 * i]);
    const int lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return key;
}

// Cancels a Secret Service call that takes too long.
class Watchdog {
 public:
  Watchdog() : cancellable_(g_cancellable_new()), thread_([this] { run(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* cancellable() const { return cancellable_; }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, kSecretTimeout, [this] { return done_; })) {
      g_cancellable_cancel(cancellable_);
    }
  }
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

void free_secret(gchar* secret) {
  if (secret != nullptr) secret_password_free(secret);
}

// The stored key; nullopt when none is stored yet. An error when the service failed to
// answer (refused, locked, timed out) or holds something else under our name.
Result<std::optional<Key>> secret_lookup(GCancellable* cancellable) {
  GError* error = nullptr;
  std::unique_ptr<gchar, decltype(&free_secret)> secret(
      secret_password_lookup_sync(secret_schema(), cancellable, &error, "purpose", "safe-storage",
                                  nullptr),
      &free_secret);
  if (error != nullptr) return err("secret service: " + bus::take_error(error));
  if (!secret) return std::optional<Key>();
  auto key = from_hex(secret.get());
  // Someone else's value under our name: leave it alone, and use nothing else either.
  if (!key) return err("secret service holds a damaged key");
  return key;
}

// Whether this desktop has a Secret Service at all: one runs on the session bus, or the
// bus can start one. No bus at all counts as none.
Result<bool> secret_service_exists() {
  auto connection = bus::connect_session();
  if (!connection) return false;
  return bus::name_available(connection->get(), "org.freedesktop.secrets");
}

// The key from the Secret Service, created there on first use.
Result<Key> secret_service_key() {
  Watchdog watchdog;
  auto found = secret_lookup(watchdog.cancellable());
  if (!found) return err(found.error());
  if (*found) return **found;

  auto fresh = random_key();
  if (!fresh) return err(fresh.error());
  std::string hex = to_hex(*fresh);
  OPENSSL_cleanse(fresh->data(), fresh->size());
  GError* error = nullptr;
  const gboolean stored = secret_password_store_sync(
      secret_schema(), SECRET_COLLECTION_DEFAULT, "Velmora safe storage key", hex.c_str(),
      watchdog.cancellable(), &error, "purpose", "safe-storage", nullptr);
  OPENSSL_cleanse(hex.data(), hex.size());
  if (!stored) return err("secret service: " + bus::take_error(error));
  if (error != nullptr) g_error_free(error);
  // Read back: if another process stored its key at the same moment, one value wins.
  auto kept = secret_lookup(watchdog.cancellable());
  if (!kept) return err(kept.error());
  if (!*kept) return err("secret service did not keep the key");
  return **kept;
}

bool file_backend_forced() {
  const char* forced = std::getenv("VELMORA_SAFE_STORAGE_BACKEND");
  return forced != nullptr && std::string_view(forced) == "file";
}

bool session_bus_present() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return bus != nullptr && *bus != '\0';
}

// Once a key file exists it stays the key, so the choice does not flip between runs when a
// keyring comes and goes. A key file is made only where no Secret Service exists: one that
// exists but fails (an error, a locked keyring that times out) fails this call only, and is
// asked again on the next, so its key is never abandoned for a new one.
// Asks the Secret Service once for every call waiting meanwhile. The cache lock is not held
// while the service is asked, so the key file and cached keys answer at once.
SecretAnswer shared_secret_answer(KeyCache& c, std::unique_lock<std::mutex>& lock) {
  const std::string secret_id = "secret-service";
  if (auto it = c.keys.find(secret_id); it != c.keys.end()) return it->second;
  if (c.secret_pending) {
    const auto pending = c.secret_pending;
    lock.unlock();
    SecretAnswer answer = pending->get();
    lock.lock();
    return answer;
  }
  std::promise<SecretAnswer> promise;
  c.secret_pending =
      std::make_shared<std::shared_future<SecretAnswer>>(promise.get_future().share());
  lock.unlock();
  SecretAnswer answer = []() -> SecretAnswer {
    auto exists = secret_service_exists();
    if (!exists) return err("secret service: " + exists.error());
    if (!*exists) return std::optional<Key>();
    auto key = secret_service_key();
    if (!key) return err(key.error());
    return std::optional<Key>(*key);
  }();
  lock.lock();
  if (answer && *answer) c.keys[secret_id] = **answer;
  // A failure is shared by the calls that waited for it; the next call asks again.
  c.secret_pending.reset();
  promise.set_value(answer);
  return answer;
}

Result<Key> master_key(const Platform& platform) {
  KeyCache& c = cache();
  std::unique_lock lock(c.mutex);

  auto dir = key_folder(platform);
  const std::string file_id = dir ? (*dir / kKeyFile).string() : std::string();
  if (dir) {
    if (auto it = c.keys.find(file_id); it != c.keys.end()) return it->second;
    struct stat st {};
    if (::lstat((*dir / kKeyFile).c_str(), &st) == 0) {
      auto key = read_key_file(*dir / kKeyFile);
      if (key) c.keys[file_id] = *key;
      return key;
    }
  }
  if (!file_backend_forced() && session_bus_present()) {
    auto answer = shared_secret_answer(c, lock);
    if (!answer) return err(answer.error());
    if (*answer) return **answer;
    // No Secret Service: another call may have made the key file meanwhile.
    if (dir) {
      if (auto it = c.keys.find(file_id); it != c.keys.end()) return it->second;
    }
  }
  if (!dir) return err(dir.error());
  auto key = create_key_file(*dir, *dir / kKeyFile);
  if (key) c.keys[file_id] = *key;
  return key;
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

Result<Bytes> LinuxPlatform::protect(std::span<const std::uint8_t> plain) {
  auto key = master_key(*this);
  if (!key) return err(key.error());
  Bytes out(1 + kNonceSize + plain.size() + kTagSize);
  out[0] = kVersion;
  std::uint8_t* nonce = out.data() + 1;
  std::uint8_t* body = nonce + kNonceSize;
  if (RAND_bytes(nonce, kNonceSize) != 1) return err("no random source");

  CipherCtx c;
  int len = 0;
  const bool ok =
      c.ctx != nullptr &&
      EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key->data(), nonce) == 1 &&
      EVP_EncryptUpdate(c.ctx, nullptr, &len, out.data(), 1) == 1 &&  // the version as AAD
      EVP_EncryptUpdate(c.ctx, body, &len, plain.data(), static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(c.ctx, body + len, &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, body + plain.size()) == 1;
  OPENSSL_cleanse(key->data(), key->size());
  if (!ok) return err("data could not be protected");
  return out;
}

Result<Bytes> LinuxPlatform::unprotect(std::span<const std::uint8_t> protected_bytes) {
  if (protected_bytes.size() < 1 + kNonceSize + kTagSize || protected_bytes[0] != kVersion) {
    return err("not protected data");
  }
  auto key = master_key(*this);
  if (!key) return err(key.error());
  const std::uint8_t* nonce = protected_bytes.data() + 1;
  const std::uint8_t* body = nonce + kNonceSize;
  const std::size_t body_size = protected_bytes.size() - 1 - kNonceSize - kTagSize;
  std::uint8_t tag[kTagSize];
  std::copy_n(body + body_size, kTagSize, tag);

  Bytes out(body_size);
  CipherCtx c;
  int len = 0;
  const bool ok =
      c.ctx != nullptr &&
      EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key->data(), nonce) == 1 &&
      EVP_DecryptUpdate(c.ctx, nullptr, &len, protected_bytes.data(), 1) == 1 &&
      EVP_DecryptUpdate(c.ctx, out.data(), &len, body, static_cast<int>(body_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
      EVP_DecryptFinal_ex(c.ctx, out.data() + len, &len) == 1;
  OPENSSL_cleanse(key->data(), key->size());
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    return err("data could not be restored");
  }
  return out;
}

}  // namespace velmora::platform
