#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mapsdk/engine/CVThread.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HostResolver.h"

namespace gmengine {

// The engine's two network threads: the socket thread, a run loop on which every HTTP exchange of
// the engine's clients runs, and the host-name resolver thread, which looks names up one at a
// time and hands the answers to the socket thread. Each thread is made when work first comes for
// it after a start: making a thread costs a start that shows no map a few tenths of a
// millisecond. Start and Stop from one thread (the main thread); Perform and Resolve from any
// thread.
class CVSocketMan {
 public:
  // Something running on the socket thread that Stop must end.
  class Job {
   public:
    virtual ~Job() = default;
    // Socket thread: close everything at once and tell nobody.
    virtual void Abort() = 0;
  };
  using ResolveDone = std::function<void(std::vector<platform::SocketAddress> addresses)>;

  CVSocketMan();
  ~CVSocketMan();
  CVSocketMan(const CVSocketMan&) = delete;
  CVSocketMan& operator=(const CVSocketMan&) = delete;

  // Lets the threads run; work waiting since a Stop makes its thread now. 0 when that thread
  // cannot be made.
  int Start();
  // Aborts every job (on the socket thread), then ends and joins both threads. Work performed
  // afterwards waits for the next Start.
  void Stop();

  // fn on the socket thread, in order. A socket thread that cannot be made leaves fn waiting for
  // the next Perform or Start to try again.
  void Perform(std::function<void()> fn);
  // Socket thread only.
  platform::RunLoop& Loop() { return *loop_; }
  void Attach(std::shared_ptr<Job> job);
  void Detach(Job* job);
  // Socket thread, or with it stopped: the jobs attached and not yet detached.
  std::size_t JobCount() const {
    onSocketThread_.claim();
    return jobs_.size();
  }
  // Looks host up on the resolver thread; done runs on the socket thread with the addresses
  // (none when the name is unknown).
  void Resolve(std::string host, int port, ResolveDone done);

 private:
  struct Lookup {
    std::string host;
    int port;
    ResolveDone done;
  };
  void ResolverThread();
  // Makes the thread that has work waiting, when the threads may run; false when one cannot be
  // made.
  bool MakeThreads() REQUIRES(mutex_);

  std::unique_ptr<platform::RunLoop> loop_;
  ThreadRole onSocketThread_;
  std::unordered_map<Job*, std::shared_ptr<Job>> jobs_ GUARDED_BY(onSocketThread_);

  platform::Mutex mutex_;  // threads, resolver queue and flags
  platform::ConditionVariable wake_;
  bool running_ GUARDED_BY(mutex_) = false;    // between Start and Stop
  bool workWaits_ GUARDED_BY(mutex_) = false;  // performed with no socket thread
  std::thread socketThread_ GUARDED_BY(mutex_);
  std::deque<Lookup> lookups_ GUARDED_BY(mutex_);
  bool resolverStop_ GUARDED_BY(mutex_) = false;
  std::thread resolverThread_ GUARDED_BY(mutex_);
};

}  // namespace gmengine
