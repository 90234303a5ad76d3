/*
 * Queues engine and UI messages under one mutex and delivers them on the main thread. Each post
 * schedules a notification on the main run loop; its observer calls DispatchMessage, which pops
 * one message (UI queue first) and calls the handler outside the lock. A separate timer thread
 * waits on changed_ in 100 ms steps and calls OnTimerTick, which advances every timer and calls
 * the engine procedure for each one that is due. The firing fields let KillTimer wait for a
 * callback that is running. Posts are announced only once Start has run; Stop and the destructor
 * end the timer thread.
 */
#include "mapsdk/engine/CVMsgDispatcher.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"

namespace gmengine {

CVMsgDispatcher::CVMsgDispatcher() : mainLoop_(&platform::RunLoop::main()) {
  // Each engine-message notification makes this observer call DispatchMessage once, so one
  // announcement delivers at most one message.
  observer_ = platform::NotificationCenter::defaultCenter().addObserver(
      NotificationEngineMessage, this, [this](const platform::Notification&) { DispatchMessage(); });
}

CVMsgDispatcher::~CVMsgDispatcher() {
  Stop();
  platform::NotificationCenter::defaultCenter().removeObserver(observer_);
}

int CVMsgDispatcher::Start(CVMsgHandler* handler, bool runTimerThread) {
  std::thread finished;
  std::size_t pending = 0;
  {
    platform::MutexLock lock(mutex_);
    handler_ = handler;
    if (!started_) {
      started_ = true;
      // Messages posted before the first start were not announced. Counting them here sends one
      // notification per message once the lock is released: for example, 3 engine and 2 UI
      // messages give 5 Announce calls.
      pending = queues_[0].size() + queues_[1].size();
    }
    bool running = ticks_ && !stopFlag_;
    if (runTimerThread && !running) {
      // A timer thread that was stopped from inside itself is still joinable. It is moved out and
      // joined outside the lock, because assigning a new thread over a joinable one would
      // terminate the program.
      finished = std::move(timerThread_);  // one that was told to stop from inside itself
      stopFlag_ = false;
      ticks_ = true;
      // If the thread cannot be made, the stop flag is set again, so the final check returns 0.
      if (!MakeTimerThread()) stopFlag_ = true;
    }
  }
  if (finished.joinable()) finished.join();
  for (std::size_t i = 0; i < pending; ++i) Announce();
  platform::MutexLock lock(mutex_);
  // Success means either that no timer thread was asked for or that ticking is on. With no timers
  // yet, ticking is on even though no thread exists.
  return !runTimerThread || (ticks_ && !stopFlag_) ? 1 : 0;
}

bool CVMsgDispatcher::MakeTimerThread() {
  // When not ticking, already stopped, without timers, or with a thread already made, there is
  // nothing to make, and each of these counts as success.
  if (!ticks_ || stopFlag_ || timers_.empty() || timerThread_.joinable()) return true;
  try {
    timerThread_ = std::thread([this] { TimerThread(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CVMsgDispatcher::Forget(const CVMsgHandler* handler) {
  platform::MutexLock lock(mutex_);
  if (handler_ == handler) handler_ = nullptr;
}

int CVMsgDispatcher::Stop() {
  std::thread thread;
  {
    platform::MutexLock lock(mutex_);
    stopFlag_ = true;
    changed_.notifyAll();
    // A join from the timer thread itself would never return, so only the flag is set; the thread
    // stays joinable until the next Start joins it.
    if (!timerThread_.joinable() || std::this_thread::get_id() == timerThreadId_) return 1;
    thread = std::move(timerThread_);
  }
  thread.join();
  return 1;
}

bool CVMsgDispatcher::IsTimerRunning() const {
  platform::MutexLock lock(mutex_);
  return ticks_ && !stopFlag_;
}

void CVMsgDispatcher::TimerThread() {
  platform::MutexLock lock(mutex_);
  timerThreadId_ = std::this_thread::get_id();
  while (!stopFlag_) {
    const auto tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTickMs);
    // Waits toward the tick time; wakes from other notifications on changed_ loop back here while
    // the stop flag is clear.
    while (!stopFlag_ && changed_.waitUntil(mutex_, tick)) {
    }
    if (stopFlag_) break;
    // The lock is released around OnTimerTick, which takes the mutex itself and calls into the
    // handler.
    lock.unlock();
    OnTimerTick(kTickMs);
    lock.lock();
  }
  timerThreadId_ = std::thread::id();
}

void CVMsgDispatcher::Announce() {
  // Only the pointer value is captured, as the notification's object; the lambda runs later on the
  // main loop.
  const void* self = this;
  mainLoop_->performOnMain(
      [self] { platform::NotificationCenter::defaultCenter().post(NotificationEngineMessage, self); });
}

int CVMsgDispatcher::PostMessage(int queue, int message, int wParam, int lParam,
                                 std::shared_ptr<const SearchAnswer> answer) {
  if (queue != kEngineQueue && queue != kUIQueue) return 0;
  bool announce;
  {
    platform::MutexLock lock(mutex_);
    auto& q = queues_[queue - 1];
    // Only repeatable kinds are refused when the queue is full. For example, with 50 messages
    // waiting, an HttpData post to the engine queue returns 0, while an HttpComplete post is still
    // queued.
    if (static_cast<int>(q.size()) >= kQueueCapacity && IsRepeatable(queue, message)) return 0;
    q.push_back({message, wParam, lParam, std::move(answer)});
    // Read under the same lock Start uses, so each message is either counted in Start's pending
    // total or announced here, exactly once.
    announce = started_;  // before the first start, Start announces what waits
  }
  if (announce) Announce();
  return 1;
}

bool CVMsgDispatcher::IsRepeatable(int queue, int message) {
  // Progress and repaint say "something changed"; a later one says it again. Completions and
  // failures are said once and must arrive.
  return (queue == kEngineQueue && message == ToInt(EngineMsg::HttpData)) ||
         (queue == kUIQueue && message == ToInt(EngineMsg::Repaint));
}

int CVMsgDispatcher::SendMessage(int queue, int message, int wParam, int lParam) {
  CVMsgHandler* handler;
  {
    platform::MutexLock lock(mutex_);
    handler = handler_;
  }
  // The handler pointer is copied under the lock and called without it, so a procedure may post or
  // send in turn.
  if (!handler) return 0;
  const VMessage m{message, wParam, lParam, nullptr};
  if (queue == kEngineQueue) return handler->EngineMessageProc(m);
  if (queue == kUIQueue) return handler->UIMessageProc(m);
  return 0;
}

int CVMsgDispatcher::DispatchMessage() {
  VMessage m;
  CVMsgHandler* handler;
  bool ui;
  {
    platform::MutexLock lock(mutex_);
    if (!started_) return 0;
    // Index 1 (the UI queue) goes first; the engine queue is served only when the UI queue is
    // empty.
    int index = !queues_[1].empty() ? 1 : (!queues_[0].empty() ? 0 : -1);
    if (index < 0) return 0;
    m = std::move(queues_[index].front());
    queues_[index].pop_front();
    handler = handler_;
    ui = index == 1;
  }
  // A message popped while no handler is set is dropped but still counts as handled.
  if (handler) {
    if (ui) {
      handler->UIMessageProc(m);
    } else {
      handler->EngineMessageProc(m);
    }
  }
  return 1;
}

int CVMsgDispatcher::SetTimer(int id, int ms) {
  if (ms < 0) return 0;
  platform::MutexLock lock(mutex_);
  auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
  if (it != timers_.end()) {
    // Setting an existing id again replaces its interval and restarts its count from 0.
    it->interval = ms;
    it->elapsed = 0;
  } else {
    timers_.push_back({id, ms, 0});
  }
  return MakeTimerThread() ? 1 : 0;
}

int CVMsgDispatcher::KillTimer(int id) {
  platform::MutexLock lock(mutex_);
  auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
  if (it == timers_.end()) return 0;
  timers_.erase(it);
  // Waits only when another thread is inside this timer's callback; waiting from within that
  // callback would never end.
  if (firing_ && firingId_ == id && std::this_thread::get_id() != firingThread_) {
    while (firing_ && firingId_ == id) changed_.wait(mutex_);
  }
  return 1;
}

void CVMsgDispatcher::OnTimerTick(int elapsedMs) {
  std::vector<int> due;
  {
    platform::MutexLock lock(mutex_);
    for (Timer& t : timers_) {
      // Example: with an interval of 250 and 100 ms ticks, the count goes 100, 200, 300, so the
      // timer fires on the third tick; the extra 50 is dropped when the count resets to 0.
      t.elapsed += elapsedMs;
      if (t.elapsed >= t.interval) {
        t.elapsed = 0;
        due.push_back(t.id);
      }
    }
  }
  // Due ids are collected first and called one at a time, with the lock released around each call,
  // so callbacks may set or kill timers.
  for (int id : due) {
    CVMsgHandler* handler;
    {
      platform::MutexLock lock(mutex_);
      // A timer killed by an earlier call of this tick does not run.
      if (std::none_of(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; })) continue;
      handler = handler_;
      // These mark the running call for KillTimer; they are cleared after the call, and waiters
      // are woken.
      firing_ = true;
      firingId_ = id;
      firingThread_ = std::this_thread::get_id();
    }
    if (handler) handler->EngineMessageProc({ToInt(EngineMsg::Timer), id, 0, nullptr});
    platform::MutexLock lock(mutex_);
    firing_ = false;
    changed_.notifyAll();
  }
}

int CVMsgDispatcher::GetQueueCount(int queue) const {
  if (queue != kEngineQueue && queue != kUIQueue) return 0;
  platform::MutexLock lock(mutex_);
  // queue - 1 maps queue numbers 1 and 2 to array indexes 0 and 1.
  return static_cast<int>(queues_[queue - 1].size());
}

}  // namespace gmengine
