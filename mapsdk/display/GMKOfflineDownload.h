#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mapsdk/offline/GMKOfflineCity.h"

namespace mapsdk {

// The download of one offline city while a tool waits for it. Only one at a time downloads into a
// home: the download holds the home's offline data (an advisory lock on a file in the SDK's data
// folder) while it lives, and one asked for while another process holds it is refused. Main thread.
class GMKOfflineDownload {
 public:
  enum class Refusal {
    None,
    NoEngine,       // no engine and map
    HeldElsewhere,  // another process holds the home's offline data
    LockFailed,     // the lock file could not be made or locked: cause says why
  };
  struct Refused {
    Refusal why = Refusal::None;
    std::string lockFile;  // the lock file's path, for HeldElsewhere and LockFailed
    std::string cause;     // LockFailed: "the disk is full", "the folder is read-only", ...
  };
  // Free bytes a download leaves on the disk for the application's stores to open and save: it
  // stops rather than take them (spaceShortStop).
  static std::int64_t reserveBytes();

  // Stores the city's record and asks for the city (which switches downloading on). Null, with
  // why, without an engine and map, or when the home's offline data cannot be held (another
  // process downloads into the same home, or the lock file cannot be made); nothing is stored then.
  static std::unique_ptr<GMKOfflineDownload> start(const GMKOfflineCity& city, Refused& refused);
  // Lets the home's offline data go; the download itself stays as it stands (paused, stopped or
  // done).
  ~GMKOfflineDownload();
  GMKOfflineDownload(const GMKOfflineDownload&) = delete;
  GMKOfflineDownload& operator=(const GMKOfflineDownload&) = delete;

  // Tiles of the city stored and in all, and those that came but did not decode (the first of
  // them named "level/x_y").
  int received() const;
  int total() const;
  int failed() const;
  std::vector<std::string> failedTiles() const;
  // Batches asked of the map service since the start.
  int batchesAsked() const;
  // Tile batches that failed since the start (counted until one brings tiles).
  int failuresSinceStart() const;
  // The city stands finished (state 4, ratio 10000).
  bool finished() const;
  // A tile could not be written: the download stands stopped.
  bool saveFailed() const;
  // The download stopped before a batch because the disk kept less than that batch's largest answer
  // and reserveBytes: the free bytes it had then; -1 when it did not stop so since the start. What is
  // stored stays, and a download started again goes on from there.
  std::int64_t spaceShortStop() const;
  // Where the city's packages are written, comma-separated.
  std::string packagePaths() const;
  // Switches downloading off: what is stored stays, and the next start goes on from there. Waits
  // (for at most a few seconds of real time) until the switch is off; false when it did not come.
  bool pause();
  // The city stops (state 3) and leaves the queue.
  void stop();

 private:
  struct State;
  explicit GMKOfflineDownload(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace mapsdk
