#include "platform/net/HTTPCookieStorage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/SavedFile.h"
#include "platform/net/StoreFile.h"

namespace platform {

namespace {

platform::Mutex cookieStorageMutex;
HTTPCookieStorage* sharedCookieStorage GUARDED_BY(cookieStorageMutex) = nullptr;

using storefile::escapeField;

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(
        URL::percentDecode(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

std::string identityOf(const HTTPCookie& c) { return c.domain() + '\t' + c.path() + '\t' + c.name(); }

}  // namespace

HTTPCookieStorage& HTTPCookieStorage::sharedHTTPCookieStorage() {
  platform::MutexLock lock(cookieStorageMutex);
  if (!sharedCookieStorage)
    sharedCookieStorage = new HTTPCookieStorage(Environment::libraryPath() + "/Cookies/Cookies.txt");
  return *sharedCookieStorage;
}

void HTTPCookieStorage::destroySharedHTTPCookieStorage() {
  platform::MutexLock lock(cookieStorageMutex);
  delete sharedCookieStorage;
  sharedCookieStorage = nullptr;
}

HTTPCookieStorage::HTTPCookieStorage(std::optional<std::string> filePath) : filePath_(std::move(filePath)) {
  if (filePath_) file_ = std::make_unique<SavedFile>(*filePath_, SavedFile::storeWords("the cookies"));
}

HTTPCookieStorage::~HTTPCookieStorage() = default;

void HTTPCookieStorage::load() {
  if (loaded_ || !file_) return;
  // Unreadable is not empty: the next use reads again, and nothing is written meanwhile.
  const SavedFile::Reading reading = file_->read();
  if (reading.failed()) return;
  merge(reading);
  // What was done while the file could not be read is done again over its cookies, and saved.
  if (!changes_.empty()) save();
}

void HTTPCookieStorage::merge(const SavedFile::Reading& reading) {
  std::vector<HTTPCookie> read;
  std::istringstream in(reading.bytes ? stringFromData(*reading.bytes) : std::string());
  for (std::string line; std::getline(in, line);) {
    auto f = splitTabs(line);
    if (f.size() != 7) continue;
    char* end = nullptr;
    double expires = std::strtod(f[4].c_str(), &end);
    if (!end || *end) continue;
    read.push_back(HTTPCookie::make(f[0], f[1], f[2], f[3], expires, f[5] == "1"));
  }
  // Another process saved since. Its cookies are taken, with this jar's session cookies, which are
  // its alone (one the file holds under the same identity was set since, by the other process).
  if (loaded_) {
    std::unordered_set<std::string> inFile;
    for (const HTTPCookie& c : read) inFile.insert(identityOf(c));
    for (const HTTPCookie& held : cookies_)
      if (held.isSessionOnly() && !inFile.count(identityOf(held))) read.push_back(held);
  }
  loaded_ = true;
  cookies_ = std::move(read);
  enforceBounds();
  // This jar's changes since it last saved, in their order: a cookie deleted or expired by a logout
  // stays gone, and one set stays newer than the file's. Kept until they are written.
  for (const Change& change : changes_) {
    switch (change.kind) {
      case Change::Kind::Set:
        applySet(change.cookies, change.now);
        break;
      case Change::Kind::Delete:
        applyDelete(change.cookies.front());
        break;
      case Change::Kind::DropExpired:
        dropExpired(change.now);
        break;
    }
  }
}

void HTTPCookieStorage::noteChange(Change change) {
  if (!filePath_) return;
  // Reads in a row: the last one's time drops all the earlier ones would.
  if (change.kind == Change::Kind::DropExpired && !changes_.empty() &&
      changes_.back().kind == Change::Kind::DropExpired) {
    changes_.back().now = change.now;
    return;
  }
  // Bounded: a jar that has read the file saves, which takes the changes in. Past the bound
  // otherwise, the changes so far are taken as the cookies removed and then the jar as it stands,
  // set in its order (the file's cookies the bounds would have pushed out then stay).
  if (changes_.size() >= MaxCookies && loaded_) save();
  if (changes_.size() >= MaxCookies) {
    Change jar{Change::Kind::Set, cookies_, change.now};
    std::vector<Change> compacted;
    for (const Change& earlier : changes_) {
      for (const HTTPCookie& c : earlier.cookies) {
        bool kept = false;
        for (const HTTPCookie& held : cookies_) kept = kept || held.sameIdentity(c);
        for (const Change& gone : compacted) kept = kept || gone.cookies.front().sameIdentity(c);
        if (!kept) compacted.push_back({Change::Kind::Delete, {c}, earlier.now});
      }
    }
    compacted.push_back(std::move(jar));
    changes_ = std::move(compacted);
  }
  changes_.push_back(std::move(change));
}

bool HTTPCookieStorage::enforceBounds() {
  auto domainOf = [](const HTTPCookie& c) {
    std::string_view d = c.domain();
    while (!d.empty() && d.front() == '.') d.remove_prefix(1);
    return d;
  };
  std::unordered_map<std::string_view, std::size_t> perDomain;
  for (const auto& c : cookies_) ++perDomain[domainOf(c)];
  std::size_t excess = cookies_.size() > MaxCookies ? cookies_.size() - MaxCookies : 0;
  // Oldest first: the jar keeps the order in which cookies were set.
  std::vector<bool> drop(cookies_.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < cookies_.size(); ++i) {
    auto& count = perDomain[domainOf(cookies_[i])];
    if (count > MaxCookiesPerDomain || excess > 0) {
      drop[i] = true;
      any = true;
      --count;
      if (excess > 0) --excess;
    }
  }
  if (!any) return false;
  std::size_t i = 0;
  std::erase_if(cookies_, [&drop, &i](const HTTPCookie&) { return drop[i++]; });
  return true;
}

// Every change goes to the file at once, through the step, whether or not it changed what this jar
// holds: a deletion of a cookie another process saved since this jar last read is newer than that
// save, and a change that was made over the file is not made again over a later save of another.
void HTTPCookieStorage::save() {
  if (!file_) return;
  // Written only over a file whose cookies are all in memory; cookies carry session tokens, so
  // only the owner may read it.
  const bool saved = file_->save(
      [this](const SavedFile::Reading& reading) REQUIRES(mutex_) {
        merge(reading);
        return true;
      },
      [this]() REQUIRES(mutex_) {
        std::string text;
        for (const auto& c : cookies_) {
          if (c.isSessionOnly()) continue;
          char expires[64];
          std::snprintf(expires, sizeof expires, "%.3f", *c.expiresDate());
          text += escapeField(c.name()) + "\t" + escapeField(c.value()) + "\t" + escapeField(c.domain()) +
                  "\t" + escapeField(c.path()) + "\t" + expires + "\t" + (c.isSecure() ? "1" : "0") + "\t" +
                  (c.isHTTPOnly() ? "1" : "0") + "\n";
        }
        return dataFromString(text);
      });
  if (saved) changes_.clear();
}

bool HTTPCookieStorage::dropExpired(double now) {
  bool persistent = false;
  std::erase_if(cookies_, [now, &persistent](const HTTPCookie& c) {
    const bool expired = c.isExpired(now);
    persistent = persistent || (expired && !c.isSessionOnly());
    return expired;
  });
  return persistent;
}

void HTTPCookieStorage::expire() {
  const double now = Date::now().timeIntervalSince1970();
  // Noted while the file is unread, to be made over its cookies once it reads; saved when a kept
  // cookie went.
  const bool persistent = dropExpired(now);
  if (persistent || (file_ && !loaded_)) noteChange({Change::Kind::DropExpired, {}, now});
  if (persistent) save();
}

void HTTPCookieStorage::setCookie(const HTTPCookie& cookie) { setCookies({cookie}); }

void HTTPCookieStorage::setCookies(const std::vector<HTTPCookie>& cookies) {
  platform::MutexLock lock(mutex_);
  load();
  const double now = Date::now().timeIntervalSince1970();
  noteChange({Change::Kind::Set, cookies, now});
  applySet(cookies, now);
  save();
}

bool HTTPCookieStorage::applySet(const std::vector<HTTPCookie>& cookies, double now) {
  bool persistentChange = false;
  for (const auto& cookie : cookies) {
    auto it = std::find_if(cookies_.begin(), cookies_.end(),
                           [&](const HTTPCookie& c) { return c.sameIdentity(cookie); });
    if (it != cookies_.end()) {
      persistentChange |= !it->isSessionOnly();
      cookies_.erase(it);
    }
    if (cookie.isExpired(now)) continue;
    persistentChange |= !cookie.isSessionOnly();
    cookies_.push_back(cookie);
  }
  persistentChange |= enforceBounds();
  return persistentChange;
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
  platform::MutexLock lock(mutex_);
  load();
  noteChange({Change::Kind::Delete, {cookie}, 0});
  applyDelete(cookie);
  save();
}

bool HTTPCookieStorage::applyDelete(const HTTPCookie& cookie) {
  auto it = std::find_if(cookies_.begin(), cookies_.end(),
                         [&](const HTTPCookie& c) { return c.sameIdentity(cookie); });
  if (it == cookies_.end()) return false;
  bool persistent = !it->isSessionOnly();
  cookies_.erase(it);
  return persistent;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookiesForURL(const URL& url) {
  platform::MutexLock lock(mutex_);
  load();
  expire();
  std::vector<HTTPCookie> out;
  for (const auto& c : cookies_)
    if (c.matchesURL(url)) out.push_back(c);
  std::stable_sort(out.begin(), out.end(), [](const HTTPCookie& a, const HTTPCookie& b) {
    return a.path().size() > b.path().size();
  });
  return out;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookies() {
  platform::MutexLock lock(mutex_);
  load();
  expire();
  return cookies_;
}

}  // namespace platform
