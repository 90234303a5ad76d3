/*
 * Runs operations either by hand or through a queue that keeps them until they finish. Operation
 * keeps its state under its own mutex: start() marks it executing, runs main() unless it was
 * cancelled, marks it finished and then tells its queue through didFinish(). OperationQueue holds
 * the added operations, the ones it has started and a running count. startReady() picks the
 * highest-priority ready operations up to the concurrency limit and starts them on the calling
 * thread, outside its lock. operationDidFinish() drops the finished operation and calls
 * startReady() again, so a plain operation added to a running queue runs inline inside
 * addOperation.
 */
#include "kit/http/Operation.h"

#include <algorithm>

#include "kit/http/OperationQueue.h"
#include "platform/foundation/Mutex.h"

namespace kavro {

void Operation::start() {
  {
    platform::MutexLock lock(stateMutex_);
    // A second start, by hand or by the queue, does nothing, so main() runs at most once.
    if (finished_ || executing_) return;
    // A cancelled operation never becomes executing, yet still goes through finishing below so
    // that its queue removes it.
    executing_ = !cancelled_;
  }
  // Checked again, so a cancel that lands between the lock and this call also skips main().
  if (!isCancelled()) main();
  {
    platform::MutexLock lock(stateMutex_);
    executing_ = false;
    finished_ = true;
  }
  // Called after the state lock is released, because the queue's handling may start other
  // operations and ask this one's state.
  didFinish();
}

void Operation::cancel() {
  platform::MutexLock lock(stateMutex_);
  cancelled_ = true;
}

bool Operation::isExecuting() const {
  platform::MutexLock lock(stateMutex_);
  return executing_;
}

bool Operation::isFinished() const {
  platform::MutexLock lock(stateMutex_);
  return finished_;
}

bool Operation::isCancelled() const {
  platform::MutexLock lock(stateMutex_);
  return cancelled_;
}

int Operation::queuePriority() const {
  platform::MutexLock lock(stateMutex_);
  return priority_;
}

void Operation::setQueuePriority(int priority) {
  platform::MutexLock lock(stateMutex_);
  priority_ = priority;
}

void Operation::addDependency(std::shared_ptr<Operation> operation) {
  if (!operation || operation.get() == this) return;
  platform::MutexLock lock(stateMutex_);
  if (std::find(dependencies_.begin(), dependencies_.end(), operation) == dependencies_.end())
    dependencies_.push_back(std::move(operation));
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation) {
  platform::MutexLock lock(stateMutex_);
  std::erase(dependencies_, operation);
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
  platform::MutexLock lock(stateMutex_);
  return dependencies_;
}

bool Operation::isReady() const {
  // Copies the list under the lock and asks each dependency without holding it; an empty list
  // means ready.
  for (const auto& dependency : dependencies())
    if (!dependency->isFinished()) return false;
  return true;
}

std::shared_ptr<OperationQueue> Operation::operationQueue() const {
  platform::MutexLock lock(stateMutex_);
  return queue_.lock();
}

void Operation::didFinish() {
  // An operation started by hand has no queue, so nothing happens.
  if (auto queue = operationQueue()) queue->operationDidFinish(*this);
}

std::shared_ptr<OperationQueue> OperationQueue::create() {
  return std::shared_ptr<OperationQueue>(new OperationQueue());
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
  if (!operation) return;
  {
    platform::MutexLock opLock(operation->stateMutex_);
    // Held weakly so that the operation does not keep its queue alive; set before it is queued so
    // a finishing operation always finds its queue.
    operation->queue_ = weak_from_this();
  }
  {
    platform::MutexLock lock(mutex_);
    operations_.push_back(std::move(operation));
  }
  startReady();
}

void OperationQueue::cancelAllOperations() {
  // Only flags each operation; each one leaves the queue only when it finishes, and one that has
  // not started runs no main() when it does.
  for (auto& op : operations()) op->cancel();
}

int OperationQueue::maxConcurrentOperationCount() const {
  platform::MutexLock lock(mutex_);
  return maxConcurrent_;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
  {
    platform::MutexLock lock(mutex_);
    maxConcurrent_ = count;
  }
  startReady();
}

void OperationQueue::changeMaxConcurrentOperationCount(int delta) {
  {
    platform::MutexLock lock(mutex_);
    // A negative count means no limit and is left as it is.
    if (maxConcurrent_ < 0) return;
    // Never below 0: for example 4 with delta -6 gives 0, and nothing new starts until the count
    // is raised.
    maxConcurrent_ = std::max(0, maxConcurrent_ + delta);
  }
  // Lowering the limit never stops running operations, so only a raise needs a new look.
  if (delta > 0) startReady();
}

bool OperationQueue::isSuspended() const {
  platform::MutexLock lock(mutex_);
  return suspended_;
}

void OperationQueue::setSuspended(bool suspended) {
  {
    platform::MutexLock lock(mutex_);
    suspended_ = suspended;
  }
  startReady();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  platform::MutexLock lock(mutex_);
  return operations_;
}

std::size_t OperationQueue::operationCount() const {
  platform::MutexLock lock(mutex_);
  return operations_.size();
}

void OperationQueue::operationDidFinish(Operation& operation) {
  std::shared_ptr<Operation> keep;
  {
    platform::MutexLock lock(mutex_);
    // An operation not found here (already removed, or from another queue) changes nothing;
    // running_ drops only for one that was started.
    for (auto it = operations_.begin(); it != operations_.end(); ++it) {
      if (it->get() != &operation) continue;
      keep = *it;
      operations_.erase(it);
      auto s = std::find(started_.begin(), started_.end(), &operation);
      if (s != started_.end()) {
        started_.erase(s);
        --running_;
      }
      break;
    }
  }
  // Fills the slot the finished operation freed.
  startReady();
  // keep goes last, outside the lock: the operation may be released here.
}

void OperationQueue::startReady() {
  // Readiness asks other operations (and their locks): never under this queue's lock.
  std::vector<std::shared_ptr<Operation>> waiting;
  {
    platform::MutexLock lock(mutex_);
    // A suspended queue starts nothing; setSuspended(false) calls this again.
    if (suspended_) return;
    for (auto& op : operations_)
      if (std::find(started_.begin(), started_.end(), op.get()) == started_.end()) waiting.push_back(op);
  }
  std::vector<Operation*> ready;
  // Operations added after the snapshot are not in ready and wait for the next call.
  for (auto& op : waiting)
    if (op->isReady()) ready.push_back(op.get());
  std::vector<std::shared_ptr<Operation>> toStart;
  {
    platform::MutexLock lock(mutex_);
    // Each pass takes the highest priority; the strict comparison keeps the earliest added on a
    // tie. With a limit of 2 and one running, one more starts.
    while (!suspended_ && (maxConcurrent_ < 0 || running_ < static_cast<std::size_t>(maxConcurrent_))) {
      std::shared_ptr<Operation> best;
      for (auto& op : operations_) {
        if (std::find(ready.begin(), ready.end(), op.get()) == ready.end()) continue;
        if (std::find(started_.begin(), started_.end(), op.get()) != started_.end()) continue;
        if (!best || op->queuePriority() > best->queuePriority()) best = op;
      }
      if (!best) break;
      started_.push_back(best.get());
      ++running_;
      toStart.push_back(best);
    }
  }
  // Started in priority order on this thread; a plain operation finishes inside start(), so this
  // can call back into startReady().
  for (auto& op : toStart) op->start();
}

}  // namespace kavro
