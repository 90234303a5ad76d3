// Credentials: presented before a challenge, looked up, applied, remembered for the session and
// in the keychain, asked of the delegate or the dialog; the reaction to 401 and 407.
#include <algorithm>
#include <utility>

#include "kit/http/NetHTTPRequest.h"
#include "kit/http/NetHTTPRequestInternal.h"
#include "platform/foundation/Mutex.h"
#include "platform/net/CredentialStorage.h"
#include "platform/net/HTTPReadStream.h"

namespace kavro {

using netdetail::shared;
using platform::HTTPAuthentication;
using platform::HTTPCredentials;
using CredentialsPtr = std::shared_ptr<const HTTPCredentials>;

namespace {

// "DOMAIN\user" gives the domain and the name; anything else gives none.
bool splitDomainUser(const std::string& user, std::string& domain, std::string& name) {
  // Only the first backslash splits the string, and a second one anywhere rejects it. For example,
  // "CORP\alice" gives domain "CORP" and name "alice", "\alice" gives an empty domain and "alice",
  // and "a\b\c" returns false with both outputs left untouched.
  std::size_t slash = user.find('\\');
  if (slash == std::string::npos || user.find('\\', slash + 1) != std::string::npos) return false;
  domain = user.substr(0, slash);
  name = user.substr(slash + 1);
  return true;
}

// NTLM sends one user's credentials twice (negotiate, authenticate), Digest once more when its
// nonce went stale: a third challenge in a row of the same credentials is a refusal.
constexpr int MaxSendsOfTheSameCredentials = 2;

// Compares values, not pointers, so two separate credential objects holding the same name,
// password and domain count as the same send. The scheme is not part of the comparison.
bool sameCredentials(const HTTPCredentials& a, const HTTPCredentials& b) {
  return a.username == b.username && a.password == b.password && a.accountDomain == b.accountDomain;
}

// Builds the key used for saving, looking up and removing server credentials. The keychain entry
// is found again only when host, port, protocol and realm all match what was used when saving.
platform::ProtectionSpace serverSpace(std::string_view host, int port, std::string_view protocol,
                                      std::string_view realm) {
  return platform::ProtectionSpace::server(std::string(host), port, std::string(protocol),
                                           std::string(realm));
}

}  // namespace

// Joins name and password as "name:password" and base64-encodes the result. The header replaces
// any Authorization value already set. Recording Basic as the scheme lets later pre-challenge
// calls resend the pair the same way.
void NetHTTPRequest::addBasicAuthenticationHeaderWithUsername(std::string_view username,
                                                              std::string_view password) {
  platform::MutexLock guard(lock_);
  std::string pair = std::string(username) + ":" + std::string(password);
  requestHeaders_.set("Authorization", "Basic " + base64forData(platform::dataFromString(pair)));
  authenticationScheme_ = std::string(platform::HTTPAuthenticationSchemeBasic);
}

// Attaches credentials before any challenge arrives. Only the server side checks for an existing
// Authorization header. The proxy side runs on its own, and it needs session persistence.
void NetHTTPRequest::applyAuthorizationHeader() {
  platform::MutexLock guard(lock_);
  if (!options_.shouldPresentCredentialsBeforeChallenge || !request_) return;
  // An Authorization header that is already present, whether set by the caller or by an earlier
  // pass, is left as it is.
  if (!requestHeaders_.contains("Authorization")) {
    // The request's own pair is sent directly only when Basic is already the known scheme. Other
    // schemes need an authentication object and fall back to the session store.
    if (username_ && password_ && authenticationScheme_ == platform::HTTPAuthenticationSchemeBasic) {
      addBasicAuthenticationHeaderWithUsername(*username_, *password_);
    } else if (options_.useSessionPersistence) {
      if (auto entry = findSessionAuthenticationCredentials()) {
        if (entry->authentication) {
          // A session entry that no longer applies is removed, so later requests stop trying it.
          if (entry->authentication->applyCredentials(*entry->credentials, *request_))
            authenticationScheme_ = entry->authenticationScheme;
          else
            removeAuthenticationCredentialsFromSessionStore(entry->credentials);
        } else {
          // A session entry with no authentication object is sent as Basic with its stored pair.
          addBasicAuthenticationHeaderWithUsername(entry->credentials->username,
                                                   entry->credentials->password);
        }
      }
    }
  }
  if (options_.useSessionPersistence) {
    if (auto entry = findSessionProxyAuthenticationCredentials()) {
      // Unlike the server side, a proxy entry without an authentication object is removed rather
      // than sent as Basic.
      if (!entry->authentication || !entry->authentication->applyCredentials(*entry->credentials, *request_))
        removeProxyAuthenticationCredentialsFromSessionStore(entry->credentials);
    }
  }
}

// Sources are tried in this order: the URL's user info, the main request's pair, this request's
// pair, then the keychain. A source is used only when it yields both a name and a password.
// Otherwise the next source replaces both values together.
CredentialsPtr NetHTTPRequest::findCredentials() {
  platform::MutexLock guard(lock_);
  std::optional<std::string> user, pass;
  if (url_ && url_->userInfo()) {
    user = url_->user();
    pass = url_->password();
  }
  // If the URL gives a user but no password, a complete pair from a later source replaces the URL
  // user as well.
  if (!user || !pass) {
    auto main = mainRequest_.lock();
    std::optional<std::string> mainUser = main ? main->username() : std::nullopt;
    std::optional<std::string> mainPass = main ? main->password() : std::nullopt;
    if (mainUser && mainPass) {
      user = mainUser;
      pass = mainPass;
    } else if (username_ && password_) {
      user = username_;
      pass = password_;
    }
  }
  if ((!user || !pass) && options_.useKeychainPersistence && url_) {
    // A missing port is looked up as 0 and a missing realm as "". These are the same defaults
    // applyCredentials uses when saving, so the keys line up.
    if (auto saved = savedCredentialsForHost(url_->host(), url_->port().value_or(0), url_->scheme(),
                                             authenticationRealm_.value_or(""))) {
      user = saved->username;
      pass = saved->password;
    }
  }
  std::optional<std::string> accountDomain;
  // An account domain is set only for schemes that need one. For example, with domain_ unset and
  // user "CORP\alice", the result is name "alice" and domain "CORP". With neither available, the
  // domain becomes "". For other schemes the domain stays empty and the user name keeps any
  // backslash.
  if (requestAuthentication_ && requestAuthentication_->requiresAccountDomain()) {
    std::string d, name;
    if (domain_ && !domain_->empty())
      accountDomain = *domain_;
    else if (user && splitDomainUser(*user, d, name)) {
      accountDomain = d;
      user = name;
    } else
      accountDomain = "";
  }
  if (!user || !pass) return nullptr;
  return std::make_shared<const HTTPCredentials>(HTTPCredentials{*user, *pass, accountDomain});
}

// Sources are tried in this order: the main request's proxy pair, this request's proxy pair, the
// server pair when the proxy scheme is NTLM, then saved proxy credentials. The account domain
// falls back to the server domain_ rather than "".
CredentialsPtr NetHTTPRequest::findProxyCredentials() {
  platform::MutexLock guard(lock_);
  std::optional<std::string> user, pass;
  auto main = mainRequest_.lock();
  std::optional<std::string> mainUser = main ? main->proxyUsername() : std::nullopt;
  std::optional<std::string> mainPass = main ? main->proxyPassword() : std::nullopt;
  if (mainUser && mainPass) {
    user = mainUser;
    pass = mainPass;
  } else if (proxyUsername_ && proxyPassword_) {
    user = proxyUsername_;
    pass = proxyPassword_;
  }
  // Under NTLM the proxy may accept the same account as the server, so the server name and
  // password are tried. Either may still be empty, and then the saved lookup below follows.
  if ((!user || !pass) && proxyAuthenticationScheme_ == platform::HTTPAuthenticationSchemeNTLM) {
    user = username_;
    pass = password_;
  }
  if (!user || !pass) {
    if (auto saved = savedCredentialsForProxy(proxyHost_.value_or(""), proxyPort_, url_ ? url_->scheme() : "",
                                              proxyAuthenticationRealm_.value_or(""))) {
      user = saved->username;
      pass = saved->password;
    }
  }
  std::optional<std::string> accountDomain;
  if (proxyAuthentication_ && proxyAuthentication_->requiresAccountDomain()) {
    std::string d, name;
    if (proxyDomain_ && !proxyDomain_->empty())
      accountDomain = *proxyDomain_;
    else if (user && splitDomainUser(*user, d, name)) {
      accountDomain = d;
      user = name;
    } else
      accountDomain = domain_.value_or("");
  }
  if (!user || !pass) return nullptr;
  return std::make_shared<const HTTPCredentials>(HTTPCredentials{*user, *pass, accountDomain});
}

// The retry count grows on every call, including calls rejected at once. applyCredentialsAndResume
// compares it with 2 to stop NTLM. On success the credentials go to the keychain and the session
// store, when each is enabled, and become requestCredentials_.
bool NetHTTPRequest::applyCredentials(CredentialsPtr credentials) {
  platform::MutexLock guard(lock_);
  authenticationRetryCount_++;
  if (!credentials || !requestAuthentication_ || !request_) return false;
  // Credentials the authentication object refuses are removed from the session store, so they are
  // not picked again from there.
  if (!requestAuthentication_->applyCredentials(*credentials, *request_)) {
    removeAuthenticationCredentialsFromSessionStore(credentials);
    return false;
  }
  if (options_.useKeychainPersistence && url_)
    saveCredentials(*credentials, url_->host(), url_->port().value_or(0), url_->scheme(),
                    authenticationRealm_.value_or(""));
  if (options_.useSessionPersistence) {
    // The session entry is keyed by URL, scheme and realm. findSessionAuthenticationCredentials
    // matches against these fields.
    SessionCredentials entry;
    entry.authentication = requestAuthentication_;
    entry.credentials = credentials;
    entry.url = url_;
    entry.authenticationScheme = authenticationScheme_;
    entry.authenticationRealm = authenticationRealm_;
    storeAuthenticationCredentialsInSessionStore(std::move(entry));
  }
  requestCredentials_ = credentials;
  return true;
}

// Works like applyCredentials for the proxy side. The session entry is keyed by proxy host and
// port, which is exactly what findSessionProxyAuthenticationCredentials compares.
bool NetHTTPRequest::applyProxyCredentials(CredentialsPtr credentials) {
  platform::MutexLock guard(lock_);
  proxyAuthenticationRetryCount_++;
  if (!credentials || !proxyAuthentication_ || !request_) return false;
  if (!proxyAuthentication_->applyCredentials(*credentials, *request_)) {
    removeProxyAuthenticationCredentialsFromSessionStore(credentials);
    return false;
  }
  if (options_.useKeychainPersistence)
    saveCredentialsForProxy(*credentials, proxyHost_.value_or(""), proxyPort_,
                            proxyAuthenticationRealm_.value_or(""));
  if (options_.useSessionPersistence) {
    SessionCredentials entry;
    entry.authentication = proxyAuthentication_;
    entry.credentials = credentials;
    entry.host = proxyHost_.value_or("");
    entry.port = proxyPort_;
    entry.authenticationScheme = proxyAuthenticationScheme_;
    storeProxyAuthenticationCredentialsInSessionStore(std::move(entry));
  }
  proxyCredentials_ = credentials;
  return true;
}

// Returns true when a question has been posted, and the caller must then stop and wait.
// Synchronous requests never ask. The request is put into the awaiting-credentials state before
// posting, so an answer can only be taken once the question exists.
bool NetHTTPRequest::willAskDelegateForCredentials(bool proxy) {
  platform::MutexLock guard(lock_);
  if (isSynchronous_) return false;
  const auto method =
      proxy ? NetDelegateMethod::ProxyAuthenticationNeeded : NetDelegateMethod::AuthenticationNeeded;
  // delegate_ is weak. The queue is consulted only when no live delegate remains.
  bool answers = !delegate_.expired() ? delegateResponds(method) : queueResponds(method);
  bool hasBlock = blocks_ && (proxy ? blocks_->proxyAuthenticationNeeded : blocks_->authenticationNeeded);
  if (!answers && !hasBlock) return false;
  awaitAnswer(Awaiting::Credentials);
  // The captured self() keeps the request alive until the main-thread callback runs.
  auto s = self();
  // The challenge goes with the question: the asked read the answer that challenged.
  auto view = snapshotResponse();
  platform::RunLoop::main().performOnMain([s, proxy, view] {
    // Cancelled meanwhile: nobody is asked.
    if (s->isCancelled()) return;
    s->withCallbackView(view, [&] { s->askDelegateForCredentials(proxy); });
  });
  return true;
}

namespace {

// Hands the question to receiver when it answers it for this side (server or proxy).
template <typename Receiver>
bool askResponder(NetHTTPRequest& request, Receiver* receiver, bool proxy) {
  // dynamic_cast on a null receiver yields null, so a missing receiver simply reports that it did
  // not answer.
  if (proxy) {
    auto* responder = dynamic_cast<NetProxyAuthenticationResponder*>(receiver);
    if (responder) responder->proxyAuthenticationNeededForRequest(request);
    return responder != nullptr;
  }
  auto* responder = dynamic_cast<NetAuthenticationResponder*>(receiver);
  if (responder) responder->authenticationNeededForRequest(request);
  return responder != nullptr;
}

}  // namespace

// Runs on the main thread, posted by willAskDelegateForCredentials. At most one receiver is asked,
// in this order: the delegate, then the queue (only with no delegate and when it forwards this
// method), then the block.
void NetHTTPRequest::askDelegateForCredentials(bool proxy) {
  auto [delegate, queue, block] = receivers(proxy ? &NetRequestBlocks::proxyAuthenticationNeeded
                                                  : &NetRequestBlocks::authenticationNeeded);
  if (askResponder(*this, delegate.get(), proxy)) return;
  const auto method =
      proxy ? NetDelegateMethod::ProxyAuthenticationNeeded : NetDelegateMethod::AuthenticationNeeded;
  if (!delegate && queue && queue->forwards(method) && askResponder(*this, queue.get(), proxy)) return;
  if (block) block();
}

// The presenter is copied under defaultsLock, so its present callback runs later without that lock
// held. No presenter, a synchronous request or a disabled option each return false, and the caller
// then fails the request.
bool NetHTTPRequest::showAuthenticationDialog(bool proxy) {
  platform::MutexLock guard(lock_);
  if (isSynchronous_ ||
      !(proxy ? options_.shouldPresentProxyAuthenticationDialog : options_.shouldPresentAuthenticationDialog))
    return false;
  AuthenticationDialogPresenter presenter;
  {
    platform::MutexLock defaults(shared().defaultsLock);
    presenter = shared().dialogPresenter;
  }
  if (!presenter.present) return false;
  awaitAnswer(Awaiting::Dialog);
  auto s = self();
  auto view = snapshotResponse();
  performOnMainThread([presenter, s, view] {
    // Cancelled meanwhile: no sheet.
    if (s->isCancelled()) return;
    s->withCallbackView(view, [&] { presenter.present(s); });
  });
  return true;
}

// Copies the presenter the same way showAuthenticationDialog does. Nothing is posted when no
// withdraw callback is set.
void NetHTTPRequest::withdrawAuthenticationDialog() {
  AuthenticationDialogPresenter presenter;
  {
    platform::MutexLock defaults(shared().defaultsLock);
    presenter = shared().dialogPresenter;
  }
  if (!presenter.withdraw) return;
  auto s = self();
  performOnMainThread([presenter, s] { presenter.withdraw(s); });
}

// Runs on the request thread. awaiting_ is read before takeAnswer so the code knows whether the
// answer came from the dialog. When no question is pending, as with a second call or a call after
// cancelling, the answer is ignored.
void NetHTTPRequest::retryUsingSuppliedCredentials() {
  auto s = self();
  performOnRequestThread([s] {
    platform::MutexLock guard(s->lock_);
    const bool typed = s->awaiting_ == Awaiting::Dialog;
    if (!s->takeAnswer({Awaiting::Credentials, Awaiting::Dialog})) return;
    // Marks typed credentials, so applyCredentialsAndResume starts a fresh count of repeated sends
    // for them.
    s->answeredAtTheSheet_ = typed;
    // With no stream request built yet, main() starts the request over instead of resuming.
    if (s->request_)
      s->attemptToApplyCredentialsAndResume();
    else
      s->main();
  });
}

// Fails the request only if a question is still pending. A cancel after an answer, or a repeated
// cancel, does nothing.
void NetHTTPRequest::cancelAuthentication() {
  auto s = self();
  performOnRequestThread([s] {
    platform::MutexLock guard(s->lock_);
    if (s->takeAnswer({Awaiting::Credentials, Awaiting::Dialog})) s->failAuthentication();
  });
}

void NetHTTPRequest::failAuthentication() {
  failWithError(netdetail::sharedError(NetAuthenticationErrorType));
}

// One side of authentication: the server's or the proxy's state and operations.
struct NetHTTPRequest::AuthenticationSide {
  // Every field is a reference to a member of the request, so writes through a side change the
  // request itself. A side must not outlive the request it was built from.
  std::shared_ptr<platform::HTTPAuthentication>& authentication;
  std::shared_ptr<const platform::HTTPCredentials>& credentials;
  std::optional<std::string>& scheme;
  std::optional<std::string>& realm;
  int& retryCount;
  // lastSent and sentInARow count how many times in a row the same credential values went out. The
  // apply step in applyCredentialsAndResume reads and updates both.
  std::shared_ptr<const platform::HTTPCredentials>& lastSent;
  int& sentInARow;
  // Selects proxy or server operations wherever the two sides differ.
  bool proxy;
};

void NetHTTPRequest::attemptToApplyCredentialsAndResume() {
  platform::MutexLock guard(lock_);
  // A pending proxy challenge is handled first, through the proxy side.
  if (authenticationNeeded_ == ProxyAuthenticationNeeded) {
    attemptToApplyProxyCredentialsAndResume();
    return;
  }
  applyCredentialsAndResume({requestAuthentication_, requestCredentials_, authenticationScheme_,
                             authenticationRealm_, authenticationRetryCount_, lastSentCredentials_,
                             sameCredentialsSent_, false});
}

void NetHTTPRequest::attemptToApplyProxyCredentialsAndResume() {
  platform::MutexLock guard(lock_);
  applyCredentialsAndResume({proxyAuthentication_, proxyCredentials_, proxyAuthenticationScheme_,
                             proxyAuthenticationRealm_, proxyAuthenticationRetryCount_,
                             lastSentProxyCredentials_, sameProxyCredentialsSent_, true});
}

// Reacts to a 401 or 407. It obtains or updates the authentication object from the response, drops
// credentials the object reports as a bad name or password, then tries in order: current
// credentials, the session store, looked-up credentials, the delegate, the dialog. When all of
// these fail, the request fails.
void NetHTTPRequest::applyCredentialsAndResume(const AuthenticationSide& side) {
  requestThread_.claim();
  // An error or cancellation that happened before this step wins, and nothing more is sent.
  if (running_.error || cancelled_) return;
  auto findSession = [&] {
    return side.proxy ? findSessionProxyAuthenticationCredentials() : findSessionAuthenticationCredentials();
  };
  // Credentials sent again without a person (the request's own, the session's, the delegate's)
  // that were challenged as often as they may be are not sent again: the request asks a person at
  // the sheet, where it may, or fails. What a person typed there is sent, and starts a new run.
  if (std::exchange(answeredAtTheSheet_, false)) {
    side.lastSent.reset();
    side.sentInARow = 0;
  }
  bool exhausted = false;
  // For example, NTLM sends X (run 1) and then X again (run 2). A third challenge while X is still
  // current sets exhausted, removes the side's credentials from the session store and clears them.
  // Different credentials start a new run at 1.
  auto apply = [&](std::shared_ptr<const platform::HTTPCredentials> c) {
    if (c && side.lastSent && sameCredentials(*c, *side.lastSent)) {
      if (side.sentInARow >= MaxSendsOfTheSameCredentials) {
        // Refused as a bad password is: they leave the session too.
        exhausted = true;
        if (side.proxy)
          removeProxyAuthenticationCredentialsFromSessionStore(side.credentials);
        else
          removeAuthenticationCredentialsFromSessionStore(side.credentials);
        side.credentials.reset();
        return false;
      }
      ++side.sentInARow;
    } else {
      side.lastSent = c;
      side.sentInARow = 1;
    }
    return side.proxy ? applyProxyCredentials(std::move(c)) : applyCredentials(std::move(c));
  };
  auto askDelegate = [&] { return willAskDelegateForCredentials(side.proxy); };
  auto showDialog = [&] { return showAuthenticationDialog(side.proxy); };
  const char* applyFailure =
      side.proxy ? "Failed to apply proxy credentials to request" : "Failed to apply credentials to request";

  // Without a read stream there is no response header. A missing authentication object then cannot
  // be created, and the request fails.
  auto response = readStream_ ? readStream_->responseHeader() : nullptr;
  if (!side.authentication) {
    if (response) side.authentication = HTTPAuthentication::createFromResponse(*response);
    if (!side.authentication) {
      cancelLoad();
      failWithError(makeNetError(NetInternalErrorWhileApplyingCredentialsType,
                                 "Failed to get authentication object from response headers"));
      return;
    }
    // The scheme comes from the response's method. The NTLM retry limit below depends on it.
    side.scheme = side.authentication->method();
  } else if (response) {
    // The object learns from the repeated challenge whether its credentials were refused.
    side.authentication->updateFromResponse(*response);
  }
  side.realm.reset();
  // The realm is kept only for schemes without an account domain. For the others it stays empty,
  // which also drops the realm filter in the session lookup.
  if (!side.authentication->requiresAccountDomain()) side.realm = side.authentication->realm();

  platform::Error validity;
  // Any invalid object is discarded, so the next challenge builds a new one. Only a bad name or
  // password leads to another attempt. Every other reason fails the request.
  if (!side.authentication->isValid(&validity)) {
    side.authentication.reset();
    if (validity.domain == platform::HTTPStreamErrorDomain &&
        (validity.code == platform::HTTPAuthenticationBadUserName ||
         validity.code == platform::HTTPAuthenticationBadPassword)) {
      // delegateAuthenticationLock is shared by all requests. It serialises the removal, session
      // lookup and question, so concurrent requests see each other's stored answers.
      platform::MutexLock authLock(shared().delegateAuthenticationLock);
      if (side.proxy)
        removeProxyAuthenticationCredentialsFromSessionStore(side.credentials);
      else
        removeAuthenticationCredentialsFromSessionStore(side.credentials);
      side.credentials.reset();
      if (running_.error || cancelled_) return;
      if (options_.useSessionPersistence) {
        auto entry = findSession();
        if (entry && apply(entry->credentials)) {
          // Released before restarting, so the shared lock is not held while the new attempt runs.
          authLock.unlock();
          startRequest();
          return;
        }
      }
      lastActivityTime_.reset();
      // Exhausted credentials skip the delegate, whose earlier answer was refused, and go straight
      // to the dialog.
      if (!exhausted && askDelegate()) return;
      if (showDialog()) return;
    }
    cancelLoad();
    failWithError(netdetail::sharedError(NetAuthenticationErrorType));
    return;
  }

  // The current load is cancelled before anything is resent or failed.
  cancelLoad();
  if (side.credentials) {
    bool ntlm = side.scheme == platform::HTTPAuthenticationSchemeNTLM;
    // For NTLM the count stops it at 2 attempts. Counts 0 and 1 apply, while count 2 skips apply
    // and fails as unauthenticated instead of sending a third time.
    if ((!ntlm || side.retryCount < 2) && apply(side.credentials)) {
      startRequest();
    } else if (exhausted && showDialog()) {
      return;
    } else if ((ntlm && side.retryCount == 2) || exhausted) {
      failWithError(netdetail::sharedError(NetAuthenticationErrorType));
    } else {
      failWithError(makeNetError(NetInternalErrorWhileApplyingCredentialsType, applyFailure));
    }
    return;
  }
  // The session store, a lookup and a question each apply only to schemes that take a user name
  // and password.
  if (side.authentication->requiresUserNameAndPassword()) {
    platform::MutexLock authLock(shared().delegateAuthenticationLock);
    if (running_.error || cancelled_) return;
    if (options_.useSessionPersistence) {
      auto entry = findSession();
      if (entry && apply(entry->credentials)) {
        authLock.unlock();
        startRequest();
        return;
      }
    }
    // Once credentials are exhausted, no lookup is made. That leaves only the dialog or failure.
    auto found = exhausted ? nullptr : side.proxy ? findProxyCredentials() : findCredentials();
    if (found) {
      bool applied = apply(found);
      // The lock is still held while the dialog is posted, and the return releases it.
      if (!applied && exhausted && showDialog()) return;
      authLock.unlock();
      if (applied)
        startRequest();
      else if (exhausted)
        failWithError(netdetail::sharedError(NetAuthenticationErrorType));
      else
        failWithError(makeNetError(NetInternalErrorWhileApplyingCredentialsType, applyFailure));
      return;
    }
    if (!exhausted && askDelegate()) return;
    if (showDialog()) return;
    authLock.unlock();
    failWithError(netdetail::sharedError(NetAuthenticationErrorType));
    return;
  }
  // A scheme that takes no user name and password has no further step; the request would wait
  // for ever, so it ends as unauthenticated.
  failWithError(netdetail::sharedError(NetAuthenticationErrorType));
}

// Returns at once on an exact URL match. Otherwise it keeps the first entry with the same host,
// scheme and port as a fallback. Realms filter only when both sides know theirs. A request with
// its own pair accepts only entries holding that exact name and password.
std::optional<NetHTTPRequest::SessionCredentials> NetHTTPRequest::findSessionAuthenticationCredentials() {
  platform::MutexLock guard(lock_);
  if (!url_) return std::nullopt;
  platform::MutexLock store(shared().sessionCredentialsLock);
  std::optional<SessionCredentials> closeMatch;
  for (const auto& entry : shared().sessionCredentials) {
    if (!entry.url || !entry.credentials) continue;
    bool exact = *entry.url == *url_;
    if (!exact) {
      // After a fallback is found, later non-exact entries are skipped, so the oldest close match
      // wins. Exact matches are still checked.
      if (closeMatch) continue;
      bool close = entry.url->host() == url_->host() && entry.url->scheme() == url_->scheme() &&
                   entry.url->port() == url_->port();
      if (!close) continue;
    }
    if (authenticationRealm_ && entry.authenticationRealm &&
        *entry.authenticationRealm != *authenticationRealm_)
      continue;
    if (username_ && password_ &&
        (entry.credentials->username != *username_ || entry.credentials->password != *password_))
      continue;
    if (exact) return entry;
    closeMatch = entry;
  }
  return closeMatch;
}

// Returns the first proxy entry with credentials and the same host and port. Nothing matches when
// the request has no proxy host.
std::optional<NetHTTPRequest::SessionCredentials>
NetHTTPRequest::findSessionProxyAuthenticationCredentials() {
  platform::MutexLock guard(lock_);
  platform::MutexLock store(shared().sessionCredentialsLock);
  for (const auto& entry : shared().sessionProxyCredentials)
    if (proxyHost_ && entry.host == *proxyHost_ && entry.port == proxyPort_ && entry.credentials)
      return entry;
  return std::nullopt;
}

// Returns a copy taken under the lock, so callers can iterate it without holding the lock.
std::vector<NetHTTPRequest::SessionCredentials> NetHTTPRequest::sessionCredentialsStore() {
  platform::MutexLock store(shared().sessionCredentialsLock);
  return shared().sessionCredentials;
}

std::vector<NetHTTPRequest::SessionCredentials> NetHTTPRequest::sessionProxyCredentialsStore() {
  platform::MutexLock store(shared().sessionCredentialsLock);
  return shared().sessionProxyCredentials;
}

namespace {

// Entries are matched by the credentials pointer, not by value. Storing the same object again
// moves its entry to the end, so the list holds each object at most once.
void storeIn(std::vector<NetHTTPRequest::SessionCredentials>& list,
             NetHTTPRequest::SessionCredentials entry) {
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const auto& e) { return e.credentials == entry.credentials; });
  if (it != list.end()) list.erase(it);
  list.push_back(std::move(entry));
}

// Null credentials are ignored. Removal matches by pointer, so an equal-valued copy held elsewhere
// stays in the list.
void removeFrom(std::vector<NetHTTPRequest::SessionCredentials>& list, const CredentialsPtr& credentials) {
  if (!credentials) return;
  auto it =
      std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.credentials == credentials; });
  if (it != list.end()) list.erase(it);
}

}  // namespace

void NetHTTPRequest::storeAuthenticationCredentialsInSessionStore(SessionCredentials entry) {
  platform::MutexLock store(shared().sessionCredentialsLock);
  storeIn(shared().sessionCredentials, std::move(entry));
}

void NetHTTPRequest::storeProxyAuthenticationCredentialsInSessionStore(SessionCredentials entry) {
  platform::MutexLock store(shared().sessionCredentialsLock);
  storeIn(shared().sessionProxyCredentials, std::move(entry));
}

void NetHTTPRequest::removeAuthenticationCredentialsFromSessionStore(const CredentialsPtr& credentials) {
  platform::MutexLock store(shared().sessionCredentialsLock);
  removeFrom(shared().sessionCredentials, credentials);
}

void NetHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(const CredentialsPtr& credentials) {
  platform::MutexLock store(shared().sessionCredentialsLock);
  removeFrom(shared().sessionProxyCredentials, credentials);
}

// Saves the credentials as the permanent default for the server protection space. The account
// domain is not stored, and findCredentials derives it again on lookup.
void NetHTTPRequest::saveCredentials(const HTTPCredentials& credentials, std::string_view host, int port,
                                     std::string_view protocol, std::string_view realm) {
  platform::CredentialStorage::sharedCredentialStorage().setDefaultCredential(
      platform::URLCredential{credentials.username, credentials.password,
                              platform::URLCredential::Persistence::Permanent},
      serverSpace(host, port, protocol, realm));
}

// The proxy protection space takes no protocol, only host, port and realm.
void NetHTTPRequest::saveCredentialsForProxy(const HTTPCredentials& credentials, std::string_view host,
                                             int port, std::string_view realm) {
  platform::CredentialStorage::sharedCredentialStorage().setDefaultCredential(
      platform::URLCredential{credentials.username, credentials.password,
                              platform::URLCredential::Persistence::Permanent},
      platform::ProtectionSpace::proxy(std::string(host), port, std::string(realm)));
}

// Returns no account domain. The caller fills it in when the scheme needs one.
std::optional<HTTPCredentials> NetHTTPRequest::savedCredentialsForHost(std::string_view host, int port,
                                                                       std::string_view protocol,
                                                                       std::string_view realm) {
  auto c = platform::CredentialStorage::sharedCredentialStorage().defaultCredentialForProtectionSpace(
      serverSpace(host, port, protocol, realm));
  if (!c) return std::nullopt;
  return HTTPCredentials{c->user, c->password, {}};
}

// Uses the same proxy key as saveCredentialsForProxy, so host, port and realm must all match.
std::optional<HTTPCredentials> NetHTTPRequest::savedCredentialsForProxy(std::string_view host, int port,
                                                                        std::string_view,
                                                                        std::string_view realm) {
  auto c = platform::CredentialStorage::sharedCredentialStorage().defaultCredentialForProtectionSpace(
      platform::ProtectionSpace::proxy(std::string(host), port, std::string(realm)));
  if (!c) return std::nullopt;
  return HTTPCredentials{c->user, c->password, {}};
}

// Removes only the default credential of the exact space. When none exists, nothing happens.
void NetHTTPRequest::removeCredentialsForHost(std::string_view host, int port, std::string_view protocol,
                                              std::string_view realm) {
  auto space = serverSpace(host, port, protocol, realm);
  auto& storage = platform::CredentialStorage::sharedCredentialStorage();
  if (auto c = storage.defaultCredentialForProtectionSpace(space)) storage.removeCredential(*c, space);
}

void NetHTTPRequest::removeCredentialsForProxy(std::string_view host, int port, std::string_view realm) {
  auto space = platform::ProtectionSpace::proxy(std::string(host), port, std::string(realm));
  auto& storage = platform::CredentialStorage::sharedCredentialStorage();
  if (auto c = storage.defaultCredentialForProtectionSpace(space)) storage.removeCredential(*c, space);
}

}  // namespace kavro
