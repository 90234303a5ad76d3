#include "platform/net/CredentialStorage.h"

#include <cerrno>
#include <sstream>

#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/SavedFile.h"
#include "platform/foundation/URL.h"
#include "platform/net/StoreFile.h"

namespace platform {

namespace {

platform::Mutex sharedMutex;
CredentialStorage* sharedStorage GUARDED_BY(sharedMutex) = nullptr;

using storefile::escapeField;

}  // namespace

std::string ProtectionSpace::key() const {
  return escapeField(host) + "\t" + std::to_string(port) + "\t" + escapeField(protocol) + "\t" +
         escapeField(realm) + "\t" + escapeField(authenticationMethod) + "\t" + (isProxy ? "1" : "0") + "\t" +
         escapeField(proxyType);
}

CredentialStorage& CredentialStorage::sharedCredentialStorage() {
  platform::MutexLock lock(sharedMutex);
  if (!sharedStorage) sharedStorage = new CredentialStorage(Environment::libraryPath() + "/Credentials.txt");
  return *sharedStorage;
}

void CredentialStorage::destroySharedCredentialStorage() {
  platform::MutexLock lock(sharedMutex);
  delete sharedStorage;
  sharedStorage = nullptr;
}

CredentialStorage::CredentialStorage(std::optional<std::string> filePath) : filePath_(std::move(filePath)) {
  if (filePath_) file_ = std::make_unique<SavedFile>(*filePath_, SavedFile::storeWords("the saved logins"));
}

CredentialStorage::~CredentialStorage() = default;

void CredentialStorage::load() {
  if (loaded_ || !file_) return;
  // Unreadable is not empty: the next use reads again, and nothing is written meanwhile.
  const SavedFile::Reading reading = file_->read();
  if (reading.failed()) return;
  merge(reading);
  // The file still holds what was removed or replaced meanwhile: a login ended then stays ended.
  if (!changes_.empty()) save();
}

void CredentialStorage::merge(const SavedFile::Reading& reading) {
  std::map<std::string, URLCredential> read;
  std::istringstream in(reading.bytes ? stringFromData(*reading.bytes) : std::string());
  for (std::string line; std::getline(in, line);) {
    // The space's seven fields, then user and password.
    std::size_t cut = line.size();
    for (int i = 0; i < 2 && cut != std::string::npos; ++i) cut = line.rfind('\t', cut - 1);
    if (cut == std::string::npos || cut == 0) continue;
    std::string rest = line.substr(cut + 1);
    std::size_t tab = rest.find('\t');
    if (tab == std::string::npos) continue;
    read[line.substr(0, cut)] =
        URLCredential{URL::percentDecode(rest.substr(0, tab)), URL::percentDecode(rest.substr(tab + 1)),
                      URLCredential::Persistence::Permanent};
  }
  // The file's logins, with this store's for the session alone (one the file holds for the same
  // space was saved since, by another process), and this store's changes since its last save made
  // over them: those made while the file could not be read too.
  for (const auto& [key, c] : credentials_)
    if (c.persistence != URLCredential::Persistence::Permanent) read.emplace(key, c);
  for (const auto& [key, change] : changes_) {
    if (change.set) {
      read[key] = *change.set;
    } else if (auto it = read.find(key);
               it != read.end() && (change.anyUser || change.removedUsers.count(it->second.user))) {
      read.erase(it);
    }
  }
  credentials_ = std::move(read);
  loaded_ = true;
}

void CredentialStorage::save() {
  if (!file_) return;
  // Written only over a file whose credentials are all in memory.
  const bool saved = file_->save(
      [this](const SavedFile::Reading& reading) REQUIRES(mutex_) {
        merge(reading);
        return true;
      },
      [this]() REQUIRES(mutex_) {
        std::string text;
        for (const auto& [key, c] : credentials_)
          if (c.persistence == URLCredential::Persistence::Permanent)
            text += key + "\t" + escapeField(c.user) + "\t" + escapeField(c.password) + "\n";
        return dataFromString(text);
      });
  if (saved) changes_.clear();
}

std::optional<URLCredential> CredentialStorage::defaultCredentialForProtectionSpace(
    const ProtectionSpace& space) {
  platform::MutexLock lock(mutex_);
  load();
  auto it = credentials_.find(space.key());
  if (it == credentials_.end()) return std::nullopt;
  return it->second;
}

void CredentialStorage::setDefaultCredential(const URLCredential& credential, const ProtectionSpace& space) {
  if (credential.persistence == URLCredential::Persistence::None) return;
  platform::MutexLock lock(mutex_);
  load();
  auto it = credentials_.find(space.key());
  bool wasPermanent =
      it != credentials_.end() && it->second.persistence == URLCredential::Persistence::Permanent;
  credentials_[space.key()] = credential;
  // While the file is unread, what it holds for the space is unknown: replaced, whatever it is.
  if (wasPermanent || credential.persistence == URLCredential::Persistence::Permanent ||
      (file_ && !loaded_)) {
    changes_[space.key()] = {credential, false, {}};
    save();
  }
}

void CredentialStorage::removeCredential(const URLCredential& credential, const ProtectionSpace& space) {
  platform::MutexLock lock(mutex_);
  load();
  const std::string key = space.key();
  auto it = credentials_.find(key);
  if (it == credentials_.end()) {
    // The file's credential goes if it is this one: one another process saved since this store
    // last read, or one unknown until the file reads.
    if (file_) {
      Change& change = changes_[key];
      if (change.set) change = {};
      change.removedUsers.insert(credential.user);
      save();
    }
    return;
  }
  if (it->second.user != credential.user) return;
  bool wasPermanent = it->second.persistence == URLCredential::Persistence::Permanent;
  credentials_.erase(it);
  if (file_ && !loaded_) {
    // Whatever the file holds for the space was replaced by the one just removed.
    changes_[key] = {std::nullopt, true, {}};
    save();
  } else if (wasPermanent) {
    changes_[key] = {std::nullopt, false, {credential.user}};
    save();
  }
}

}  // namespace platform
