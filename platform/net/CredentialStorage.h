#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/foundation/Mutex.h"

namespace platform {

inline constexpr std::string_view AuthenticationMethodDefault = "NSURLAuthenticationMethodDefault";
inline constexpr std::string_view ProxySpaceTypeHTTP = "HTTP";

// Where a credential applies: a server (host, port, protocol, realm) or a proxy (host, port,
// proxy type, realm), and the authentication method.
struct ProtectionSpace {
  std::string host;
  int port = 0;
  std::string protocol;  // servers: "http", "https"
  std::string realm;
  std::string authenticationMethod = std::string(AuthenticationMethodDefault);
  bool isProxy = false;
  std::string proxyType;  // proxies: ProxySpaceTypeHTTP

  static ProtectionSpace server(std::string host, int port, std::string protocol, std::string realm) {
    ProtectionSpace s;
    s.host = std::move(host);
    s.port = port;
    s.protocol = std::move(protocol);
    s.realm = std::move(realm);
    return s;
  }
  static ProtectionSpace proxy(std::string host, int port, std::string realm) {
    ProtectionSpace s;
    s.host = std::move(host);
    s.port = port;
    s.realm = std::move(realm);
    s.isProxy = true;
    s.proxyType = std::string(ProxySpaceTypeHTTP);
    return s;
  }
  std::string key() const;
};

struct URLCredential {
  enum class Persistence { None = 0, ForSession = 1, Permanent = 2 };
  std::string user;
  std::string password;
  Persistence persistence = Persistence::ForSession;
  bool operator==(const URLCredential&) const = default;
};

// The platform's credential store: one default credential per protection space. Credentials
// with permanent persistence are also kept in "Library/Credentials.txt" under the home root
// (owner-only permissions), read on first use and rewritten atomically on each change (a file that
// cannot be read is read again at the next use and is not rewritten until it has been); the others
// live for the process. What changed while the file could not be read, removals included, is
// merged in when it reads: the store then answers as if it had been read from the start. A save the
// disk refused is said on standard error, once per cause. A credential of persistence None is not
// stored. Another process on the same home may save the file too: each save reads it again and
// makes this store's changes since its last save over it while holding a lock on the folder, and
// the store then holds that, so neither process loses the other's logins saved or removed.
// Thread-safe.
class CredentialStorage {
 public:
  static CredentialStorage& sharedCredentialStorage();
  // Forgets the shared store (tests); the next use reads the file of the home root then in force.
  static void destroySharedCredentialStorage();

  std::optional<URLCredential> defaultCredentialForProtectionSpace(const ProtectionSpace& space);
  void setDefaultCredential(const URLCredential& credential, const ProtectionSpace& space);
  // Removes the space's credential when it is this one.
  void removeCredential(const URLCredential& credential, const ProtectionSpace& space);

  explicit CredentialStorage(std::optional<std::string> filePath);

 private:
  void load() REQUIRES(mutex_);
  void save() REQUIRES(mutex_);
  // Reads the file again. When another process saved it since this store last read or wrote it,
  // the store becomes its credentials and this store's for the session, with this store's changes
  // made over them. False (the store as it was) when the file could not be read.
  bool merge() REQUIRES(mutex_);
  // The file's credential under key, as far as it is known while the file cannot be read: a
  // removal made meanwhile took it away when it had one of these users (none: whatever it had).
  bool removedUnread(const std::string& key, const URLCredential& fromFile) const REQUIRES(mutex_);

  platform::Mutex mutex_;
  std::optional<std::string> filePath_ GUARDED_BY(mutex_);
  bool loaded_ GUARDED_BY(mutex_) = false;
  std::map<std::string, URLCredential> credentials_ GUARDED_BY(mutex_);
  // While not loaded_: spaces whose credential in the file was removed, by user (none: any user).
  std::map<std::string, std::optional<std::set<std::string>>> removedUnread_ GUARDED_BY(mutex_);
  // Once loaded_: the changes to the file not yet written, by space: the credential set, or none
  // for the credential of removedUser removed.
  struct Change {
    std::optional<URLCredential> set;
    std::string removedUser;
  };
  std::map<std::string, Change> changes_ GUARDED_BY(mutex_);
  // The file as this store last read or wrote it: another process saved since when it differs.
  std::string fileText_ GUARDED_BY(mutex_);
  std::string saveFailureSaid_ GUARDED_BY(mutex_);
  // Said once each: the file could not be read; a change made meanwhile was not saved.
  bool readFailureSaid_ GUARDED_BY(mutex_) = false;
  bool unsavedChangeSaid_ GUARDED_BY(mutex_) = false;
};

}  // namespace platform
