/*
 * Runs two threads that are made only when needed. The socket thread runs a run loop fed by
 * Perform. The resolver thread takes host lookups from a mutex-guarded deque, calls getaddrinfo,
 * and hands each answer to the socket thread through Perform. MakeThreads creates either thread
 * only between Start and Stop, and only once work is waiting. Jobs attached on the socket thread
 * are kept alive in a map until they are detached or Stop aborts them; Stop queues that abort on
 * the loop, then stops and joins both threads.
 */
#include "mapsdk/engine/CVSocketMan.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <system_error>

#include "platform/foundation/Mutex.h"

namespace gmengine {

CVSocketMan::CVSocketMan() : loop_(platform::RunLoop::create()) {}

CVSocketMan::~CVSocketMan() {
  Stop();
  // Work that never ran may hold jobs; they go with the loop, on this thread, now that no other
  // thread touches it.
  onSocketThread_.claim();
  jobs_.clear();
  loop_->discardAll();
}

int CVSocketMan::Start() {
  platform::MutexLock lock(mutex_);
  running_ = true;
  // Clears the flag left by a previous Stop, so a new resolver thread does not exit at once.
  resolverStop_ = false;
  return MakeThreads() ? 1 : 0;
}

bool CVSocketMan::MakeThreads() {
  if (!running_) return true;
  try {
    // If thread creation throws, it does so before workWaits_ is cleared, so the work stays marked
    // for the next attempt.
    if (workWaits_ && !socketThread_.joinable()) {
      socketThread_ = std::thread([this] { loop_->run(); });
    }
    workWaits_ = false;
    if (!lookups_.empty() && !resolverThread_.joinable()) {
      resolverThread_ = std::thread([this] { ResolverThread(); });
    }
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CVSocketMan::Stop() {
  std::thread socket, resolver;
  {
    platform::MutexLock lock(mutex_);
    running_ = false;
    resolverStop_ = true;
    wake_.notifyAll();
    socket = std::move(socketThread_);
    resolver = std::move(resolverThread_);
  }
  if (socket.joinable()) {
    // The abort step is queued on the loop itself, so it runs on the socket thread after any work
    // queued earlier. It moves the jobs out before aborting them, and stopping the loop lets the
    // join below return.
    loop_->performOnMain([this] {
      onSocketThread_.claim();
      auto jobs = std::move(jobs_);
      jobs_.clear();
      for (auto& [raw, job] : jobs) job->Abort();
      loop_->stop();
    });
    socket.join();
  }
  // The resolver was told to stop and woken under the lock, so it leaves its wait; lookups it
  // never took are dropped afterwards.
  if (resolver.joinable()) resolver.join();
  platform::MutexLock lock(mutex_);
  lookups_.clear();
}

void CVSocketMan::Perform(std::function<void()> fn) {
  loop_->performOnMain(std::move(fn));
  platform::MutexLock lock(mutex_);
  // Once the socket thread exists, its loop runs fn; otherwise the work is marked, and a thread is
  // made only while running.
  if (socketThread_.joinable()) return;
  workWaits_ = true;
  MakeThreads();
}

void CVSocketMan::Attach(std::shared_ptr<Job> job) {
  onSocketThread_.claim();
  Job* raw = job.get();
  // The map keeps the job alive through its shared_ptr, keyed by the raw pointer that Detach
  // receives.
  jobs_[raw] = std::move(job);
}

void CVSocketMan::Detach(Job* job) {
  onSocketThread_.claim();
  jobs_.erase(job);
}

void CVSocketMan::Resolve(std::string host, int port, ResolveDone done) {
  platform::MutexLock lock(mutex_);
  lookups_.push_back({std::move(host), port, std::move(done)});
  wake_.notifyAll();
  MakeThreads();
}

void CVSocketMan::ResolverThread() {
  platform::MutexLock lock(mutex_);
  while (true) {
    while (!resolverStop_ && lookups_.empty()) wake_.wait(mutex_);
    if (resolverStop_) return;
    Lookup lookup = std::move(lookups_.front());
    lookups_.pop_front();
    // The lookup runs unlocked, so Resolve can queue more and Stop can set the flag in the
    // meantime; the flag is checked at the next pass.
    lock.unlock();

    std::vector<platform::SocketAddress> addresses;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(lookup.port);
    // A failed lookup leaves the list empty, and the callback receives it that way. Any entry
    // longer than sockaddr_storage is skipped rather than copied.
    if (::getaddrinfo(lookup.host.c_str(), service.c_str(), &hints, &found) == 0) {
      for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        platform::SocketAddress address;
        std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        addresses.push_back(address);
      }
      ::freeaddrinfo(found);
    }
    // After a Stop, Perform leaves this answer on the loop until the next Start makes the socket
    // thread.
    Perform([done = std::move(lookup.done), addresses = std::move(addresses)]() mutable {
      done(std::move(addresses));
    });
    lock.lock();
  }
}

}  // namespace gmengine
