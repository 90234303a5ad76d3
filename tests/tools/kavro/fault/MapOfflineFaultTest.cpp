// The runner's offline download on a disk that refuses its lock file: said as the disk refused it,
// never as another run downloading.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <sstream>
#include <string>

#include "demo/ApiFixtureServer.h"
#include "demo/MapDemoService.h"
#include "mapsdk/offline/GMKOfflineMap.h"
#include "tests/support/FaultShim.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempHome.h"
#include "tools/kavro/MapCommands.h"
#include "tools/kavro/Runner.h"

namespace kavro {
namespace {

using runner::Outcome;
using test::FaultShim;

// Evaluated once during static initialization, before any test runs; the test below requires both
// this and FaultShim::loaded(), so a run without the shim fails instead of passing.
const bool shimLoaded = FaultShim::rerunWithShim(KAVRO_FAULT_SHIM);

TEST(MapOfflineFaultTest, ALockFileTheDiskRefusesIsSaidAsTheDiskRefusedIt) {
  ASSERT_TRUE(shimLoaded && FaultShim::loaded());
  test::TempHome home;
  test::TempDir pictures;
  std::ostringstream out, err;
  runner::registerMapCommands();
  runner::Options options;
  options.demoRoot = test::ApiFixtureServer::defaultFixtureRoot();
  options.snapshotDir = pictures.path();
  runner::Runner runner(options, out, err);
  ASSERT_TRUE(runner.start()) << err.str();
  ASSERT_EQ(runner.execute("map open"), Outcome::Done) << err.str();
  // Two errors map to each phrase: EROFS and EACCES are both told as a read-only folder, ENOSPC
  // and EDQUOT as a full disk.
  const struct {
    int error;
    const char* said;
  } refusals[] = {{EROFS, "its folder is read-only"},
                  {EACCES, "its folder is read-only"},
                  {ENOSPC, "the disk is full"},
                  {EDQUOT, "the disk is full"}};
  for (const auto& refusal : refusals) {
    // Only opens of a path ending in OfflineDownload.lock fail, with this refusal's error.
    FaultShim::arm(
        {.path = "/OfflineDownload.lock$", .calls = FaultShim::Opens, .times = 0, .error = refusal.error});
    EXPECT_EQ(runner.execute("map offline"), Outcome::Failed);
    // Disarmed right after the one command, so the next refusal and the checks after the loop see
    // the real disk.
    FaultShim::disarm();
    const std::string& why = runner.lastMessage();
    // rfind from position 0 returning 0 means the message starts with this prefix.
    EXPECT_EQ(why.rfind("map offline: the lock file of this home's offline data, ", 0), 0u) << why;
    EXPECT_NE(why.find("OfflineDownload.lock, could not be made: " + std::string(refusal.said) +
                       "; Demo City was not asked for"),
              std::string::npos)
        << why;
    EXPECT_EQ(why.find("another run"), std::string::npos) << why;
  }
  // Across all four refusals, no download of Demo City was ever begun.
  EXPECT_EQ(err.str().find("downloading Demo City"), std::string::npos) << err.str();
  auto offline = mapsdk::GMKOfflineMap::create();
  ASSERT_NE(offline, nullptr);
  // Nothing of the demo city reached the offline store either.
  EXPECT_EQ(offline->getUpdateInfo(test::MapDemoService::kDemoCityId), nullptr);
  ASSERT_EQ(runner.execute("map close"), Outcome::Done);
}

}  // namespace
}  // namespace kavro
