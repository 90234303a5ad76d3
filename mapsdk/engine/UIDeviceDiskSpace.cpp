/*
 * Measures disk space on the file system that holds the application's home root, using statvfs. A
 * function pointer installed by setAvailableDiskSpaceQuery can take over the available-space
 * answer; it sits in an atomic so any thread may swap it.
 */
#include "mapsdk/engine/UIDeviceDiskSpace.h"

#include <sys/statvfs.h>

#include <atomic>

#include "platform/foundation/Environment.h"

namespace mapsdk::device {

namespace {
// Null means the statvfs count is used.
std::atomic<AvailableDiskSpaceQuery> availableQuery{nullptr};

bool fileSystem(struct statvfs& info) {
  return ::statvfs(platform::Environment::homeRoot().c_str(), &info) == 0;
}
}  // namespace

std::int64_t totalDiskSpace() {
  struct statvfs info {};
  if (!fileSystem(info)) return 0;
  return static_cast<std::int64_t>(info.f_blocks) * static_cast<std::int64_t>(info.f_frsize);
}

double myAvailableDiskSpace() {
  // An installed query answers alone, and the file system is not asked at all.
  if (const AvailableDiskSpaceQuery query = availableQuery.load()) return query();
  struct statvfs info {};
  if (!fileSystem(info)) return 0;
  // f_bavail counts only the blocks an unprivileged process may still use, so this can be less
  // than the free blocks.
  return static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
}

AvailableDiskSpaceQuery setAvailableDiskSpaceQuery(AvailableDiskSpaceQuery query) {
  return availableQuery.exchange(query);
}

}  // namespace mapsdk::device
