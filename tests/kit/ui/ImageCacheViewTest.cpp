/*
 * Tests UIImageCacheView against a loopback HTTP server that serves a 4x3 PNG for most paths, a
 * body that is not an image for /broken.png and a bare 404 for /gone.png. Each test starts loads,
 * runs the main run loop until the views settle, and then checks several things: the shown image,
 * the spinner, the delegate's success count, the server's request count and the bytes kept under
 * STORE_CACHE_IMAGES in the cache DB. TearDown destroys the shared download queue, drops pending
 * loop work, clears the date clock, closes idle HTTP connections and destroys the AppCoreInfo
 * singletons, so no test sees another's shared state.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "demo/LoopbackHttpServer.h"
#include "kit/core/AppCoreInfo.h"
#include "kit/core/DataAppCacheDB.h"
#include "kit/core/DownloadQueue.h"
#include "kit/core/StoreDataTypes.h"
#include "kit/skin/AppSkin.h"
#include "kit/ui/UIImageCacheView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/net/HTTPReadStream.h"
#include "tests/support/TempHome.h"

namespace kavro {
namespace {

using test::ScriptedResponse;

// A single recorder is handed to every view a test makes, so calls adds up the successes of all of
// them.
struct SuccessRecorder : ImageCacheViewDelegate {
  int calls = 0;
  void loadImageSuccess(UIImageCacheView&) override { ++calls; }
};

class ImageCacheViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Leftover work is dropped and the real clock put back, because an earlier test may have left
    // either on the shared main loop.
    loop().discardAll();
    loop().setClock(platform::Clock::real());
    // The served bytes come from this one encoding, so the first test can compare the cached value
    // with png byte for byte.
    png = platform::ImageCodec::encodePNG(*platform::Bitmap::create(4, 3));
    // Any target not named below gets the PNG, so each test can use its own path, such as
    // /logo.png or /aged.png, and get a picture.
    server.setHandler([this](const test::RecordedRequest& r) {
      if (r.target == "/broken.png") return ScriptedResponse::ok("not a picture");
      if (r.target == "/gone.png") {
        ScriptedResponse gone;
        gone.status = 404;
        return gone;
      }
      return ScriptedResponse::ok(std::string(png.begin(), png.end()));
    });
  }
  void TearDown() override {
    DownloadQueue::destroySharedDownloadQueue();
    loop().discardAll();
    platform::Date::setClock(nullptr);
    platform::HTTPReadStream::closeIdleConnections();
    AppCoreInfo::destroyAppCoreInfo();
  }
  platform::RunLoop& loop() { return platform::RunLoop::main(); }
  // Passes 20 as the loop's limit; a false result means the predicate never held, and the ASSERTs
  // around each call stop the test.
  bool runUntil(const std::function<bool()>& p) { return loop().runUntil(p, 20); }
  std::shared_ptr<UIImageCacheView> view() {
    auto v = std::make_shared<UIImageCacheView>();
    // The 60x20 frame fixes the spinner expectation below: a square of the smaller side is 20x20,
    // and centring gives x = (60 - 20) / 2 = 20.
    v->setFrame(platform::Rect(0, 0, 60, 20));
    v->setDelegate(recorder);
    return v;
  }

  // Members are built in declaration order and destroyed in reverse, so the temporary home is
  // there before and after everything else.
  test::TempHome home;
  // Before the server, whose threads read it until the server is gone.
  platform::Data png;
  test::LoopbackHttpServer server;
  std::shared_ptr<SuccessRecorder> recorder = std::make_shared<SuccessRecorder>();
  std::shared_ptr<platform::Image> placeholder =
      platform::Image::imageWithBitmap(*platform::Bitmap::create(1, 1));
};

TEST_F(ImageCacheViewTest, DownloadsOnceStoresInTheCacheAndThenReadsTheCache) {
  std::string url = server.url("/logo.png");
  // Both views ask for the URL before the loop runs, so the second must join the first one's
  // download rather than start its own.
  auto a = view(), b = view();
  a->loadImageWithURL(url, placeholder);
  b->loadImageWithURL(url, placeholder);
  EXPECT_EQ(a->image(), placeholder);
  ASSERT_TRUE(a->activityView());
  EXPECT_EQ(a->activityView()->frame(), platform::Rect(20, 0, 20, 20))
      << "a square of the smaller side, centred";
  EXPECT_TRUE(a->imageIsLoading());
  ASSERT_TRUE(runUntil([&] { return a->imageLoadSuccess() && b->imageLoadSuccess(); }));
  EXPECT_EQ(server.requestCount(), 1u) << "one shared download";
  EXPECT_FALSE(a->activityView());
  EXPECT_EQ(a->image()->size(), (platform::Size{4, 3}));
  EXPECT_FALSE(a->imageFromCache());
  EXPECT_EQ(recorder->calls, 2);
  // The cache key is derived from the URL alone, so a key built here finds the entry that the view
  // wrote.
  auto stored = AppCoreInfo::getCacheDB()->getBinValue(STORE_CACHE_IMAGES, UIImageCacheView::cacheKey(url));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, png);
  EXPECT_EQ(UIImageCacheView::cacheKey(url).size(), 32u);

  // Same URL again: nothing happens.
  a->loadImageWithURL(url, placeholder);
  EXPECT_TRUE(a->imageLoadSuccess());

  // A view made after the download finds the cached entry and succeeds at once, without running
  // the loop or making a request.
  auto c = view();
  c->loadImageWithURL(url, placeholder);
  EXPECT_TRUE(c->imageFromCache());
  EXPECT_TRUE(c->imageLoadSuccess());
  EXPECT_FALSE(c->imageIsLoading());
  EXPECT_EQ(recorder->calls, 3);
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ImageCacheViewTest, FailuresShowTheDefaultAndAreNotRetriedForTheSameURL) {
  auto v = view();
  v->loadImageWithURL(server.url("/broken.png"), placeholder);
  ASSERT_TRUE(runUntil([&] { return !v->imageIsLoading(); }));
  EXPECT_EQ(v->image(), placeholder);
  EXPECT_FALSE(v->imageLoadSuccess());
  // A body that does not decode stores nothing in the image store.
  EXPECT_FALSE(AppCoreInfo::getCacheDB()->hasBinItem(STORE_CACHE_IMAGES));

  v->loadImageWithURL(server.url("/gone.png"), nullptr);
  ASSERT_TRUE(runUntil([&] { return !v->imageIsLoading(); }));
  // No default: the skin's transparent image (made anew on every request).
  auto transparent = AppSkin::imageWithSkinType("transparent", "common");
  ASSERT_TRUE(transparent);
  ASSERT_TRUE(v->image());
  // Sizes are compared because the skin hands out a new image object on every call, so pointers
  // could never match.
  EXPECT_EQ(v->image()->size(), transparent->size());
  std::size_t requests = server.requestCount();
  // The same failed URL with a different default asks nothing of the server; 0.05 of loop time
  // gives any request a chance to arrive.
  v->loadImageWithURL(server.url("/gone.png"), placeholder);
  loop().runFor(0.05);
  EXPECT_EQ(server.requestCount(), requests);
  EXPECT_EQ(recorder->calls, 0);
}

TEST_F(ImageCacheViewTest, WithoutTheCacheFlagNothingIsReadOrWritten) {
  std::string url = server.url("/nocache.png");
  // An entry is put in the cache first, so a load with the flag off that still reaches the server
  // shows the cache is not read.
  AppCoreInfo::getCacheDB()->setBinValue(STORE_CACHE_IMAGES, UIImageCacheView::cacheKey(url), png);
  auto v = view();
  v->loadImageWithURL(url, false, placeholder);
  EXPECT_TRUE(v->imageIsLoading());
  ASSERT_TRUE(runUntil([&] { return v->imageLoadSuccess(); }));
  EXPECT_FALSE(v->imageFromCache());
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ImageCacheViewTest, AnAgedItemIsShownOnceMoreThenDownloadedAgain) {
  // The cache DB runs on a virtual clock: the entry is stored at 1,000,000 and read at 1,000,100,
  // which is 100 units later and past the max age of 60 given to loadImageWithURL.
  auto clock = std::make_shared<platform::VirtualClock>(1'000'000);
  AppCoreInfo::getCacheDB()->setClock(clock);
  std::string url = server.url("/aged.png");
  AppCoreInfo::getCacheDB()->setBinValue(STORE_CACHE_IMAGES, UIImageCacheView::cacheKey(url), png);
  clock->advance(100);
  auto v = view();
  v->loadImageWithURL(url, true, placeholder, 60);
  EXPECT_TRUE(v->imageFromCache());
  EXPECT_FALSE(AppCoreInfo::getCacheDB()->hasBinItem(STORE_CACHE_IMAGES, UIImageCacheView::cacheKey(url)));

  // The aged entry was removed by the first read, so the second view finds nothing and starts a
  // download, which stopLoading ends before teardown.
  auto w = view();
  w->loadImageWithURL(url, true, placeholder, 60);
  EXPECT_FALSE(w->imageFromCache());
  EXPECT_TRUE(w->imageIsLoading());
  w->stopLoading();
  EXPECT_FALSE(w->imageIsLoading());
}

TEST_F(ImageCacheViewTest, ZeroSizedViewGetsAZeroSizedSpinner) {
  // No frame is set, so the view stays zero-sized and its spinner square has side 0.
  auto v = std::make_shared<UIImageCacheView>();
  v->loadImageWithURL(server.url("/zero.png"), placeholder);
  ASSERT_TRUE(v->activityView());
  EXPECT_EQ(v->activityView()->frame().size, (platform::Size{0, 0}));
  v->stopLoading();
}

}  // namespace
}  // namespace kavro
