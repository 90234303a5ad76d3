// A job search from the query object to parsed records: ApiJob builds the request, the loader fetches
// it from the API fixture server and parses the answer.

#include <gtest/gtest.h>

#include <functional>

#include "app/api/ApiJob.h"
#include "app/jobquery/JobSearchParam.h"
#include "demo/ApiFixtureServer.h"
#include "kit/core/AppCoreInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HTTPReadStream.h"
#include "tests/support/TempHome.h"

namespace kavro {
namespace {

// Stands in as the loader's delegate. It counts callbacks so a test can wait for the first one and
// then check that no second one came. It keeps the loader's own result rather than the argument,
// as a shared pointer that stays valid after the callback returns.
struct SearchRecorder : DataLoadAndParserDelegate {
  int calls = 0;
  std::shared_ptr<DataItemResult> result;
  void dataLoader(DataLoadAndParser& loader, const DataItemResult&) override {
    ++calls;
    result = loader.getResult();
  }
};

class JobSearchEndToEndTest : public ::testing::Test {
 protected:
  // Drops run-loop work queued by earlier tests and uses the real clock, so the timed waits below
  // run against wall time. It also points every API request at this test's fixture server.
  void SetUp() override {
    loop().discardAll();
    loop().setClock(platform::Clock::real());
    platform::Environment::setApiHostUrl(server.hostUrl());
  }
  // Undoes SetUp. Idle HTTP connections are closed so that none stays open to a server that is
  // about to stop. The API host is cleared and the app core info destroyed, so the next test
  // starts without them.
  void TearDown() override {
    loop().discardAll();
    platform::HTTPReadStream::closeIdleConnections();
    platform::Environment::setApiHostUrl("");
    AppCoreInfo::destroyAppCoreInfo();
  }
  platform::RunLoop& loop() { return platform::RunLoop::main(); }

  // Declared before the server, so the temporary home is set up first and removed last.
  test::TempHome home;
  test::ApiFixtureServer server;
};

TEST_F(JobSearchEndToEndTest, SearchesThroughTheServerAndReadsTheRecords) {
  auto param = JobSearchParam::create();
  // The surrounding spaces are trimmed and each '+' is percent-encoded, so the request carries
  // keyword=C%2B%2B and the query object keeps "C++".
  param->setKeywords(" C++ ");
  param->setJobarea("020000");
  param->setPageSize(3);
  auto recorder = std::make_shared<SearchRecorder>();
  auto loader = ApiJob::search_job_list(*param, recorder);
  ASSERT_TRUE(loader);
  // Waits at most 20 for the delegate's first call. Without it the request would still be in
  // flight when the checks run.
  ASSERT_TRUE(loop().runUntil([&] { return recorder->calls > 0; }, 20));

  ASSERT_EQ(server.requestCount(), 1u);
  const auto request = server.requests()[0];
  EXPECT_EQ(request.method, "GET");
  // Only a prefix is checked: the partner value at its end is left free.
  EXPECT_TRUE(request.target.starts_with(
      "/api/job/search_job_list.php?postchannel=0000&keyword=C%2B%2B&keywordtype=1&jobarea=020000"
      "&pagesize=3&pageno=1&partner="))
      << request.target;
  EXPECT_EQ(param->keywords(), "C++") << "the query keeps the trimmed keyword";

  ASSERT_TRUE(recorder->result);
  const DataItemResult& result = *recorder->result;
  EXPECT_FALSE(result.hasError()) << result.message();
  EXPECT_EQ(result.statusCode(), 0);
  // Three records at a page size of three fill exactly one page.
  EXPECT_EQ(result.maxCount(), 3u);
  EXPECT_EQ(result.getTotalPage(3), 1u);
  ASSERT_EQ(result.count(), 3u);

  auto first = result.getItem(0);
  EXPECT_EQ(first->get_jobid(), "45127603");
  EXPECT_EQ(first->get_jobname(), "高级软件工程师（C++）");
  // Attributes are read per element: the lang attribute of jobname, and below, the code of
  // jobarea.
  EXPECT_EQ(first->getAttribute("lang", "jobname"), "c");
  EXPECT_EQ(first->getItemAttribute("isurgent"), "1");
  EXPECT_EQ(first->getAttribute("code", "jobarea"), "020100");
  EXPECT_EQ(first->get_providesalary(), "8000-10000");
  EXPECT_FALSE(first->get_isapply());

  auto second = result.getItem(1);
  EXPECT_EQ(second->get_jobname(), "客户经理 & 渠道专员");
  EXPECT_TRUE(second->get_isapply());
  // A salary element that is missing or empty reads as the empty string.
  EXPECT_EQ(second->get_providesalary(), "");
  // The expected text holds quotes and an ampersand, so the entities in the answer are decoded
  // into plain text.
  EXPECT_EQ(result.getItem(2)->get_coname(), "广州 \"星河\" 贸易有限公司");

  EXPECT_EQ(result.detailInfo()->getString("pageno"), "1");
  // Only fields the answer sent appear in the detail info; totalcount was not among them.
  EXPECT_FALSE(result.detailInfo()->hasKey("totalcount"));

  // The next page of the same search.
  param->setPageAt(2);
  auto next = std::make_shared<SearchRecorder>();
  auto nextLoader = ApiJob::search_job_list(*param, next);
  ASSERT_TRUE(loop().runUntil([&] { return next->calls > 0; }, 20));
  ASSERT_EQ(server.requestCount(), 2u);
  EXPECT_NE(server.requests()[1].target.find("&pagesize=3&pageno=2&"), std::string::npos);
  // The first loader has not called its delegate again during the second search.
  EXPECT_EQ(recorder->calls, 1) << "each loader reports once";
}

// Each way a search can fail reaches the caller as an error with no rows, once, and the same query
// searches again afterwards.
TEST_F(JobSearchEndToEndTest, AFailedSearchIsAnErrorWithNoRowsAndTheNextSearchWorks) {
  const std::string path = "/api/job/search_job_list.php";
  // Each case has a name for the trace and a set action that breaks the search. local is the
  // expected localError flag, true for every failure except the service's own error answer.
  struct Way {
    const char* name;
    std::function<void()> set;
    bool local;
    std::string said = "";  // "" when any text will do
  };
  // The message expected when an answer is well-formed XML but not an API response.
  const std::string invalid = "服务器的响应无效。";
  // Started and then stopped at once, so its URL refuses connections.
  test::ApiFixtureServer closed;
  const std::string closedUrl = closed.hostUrl();
  closed.stop();
  std::string items;
  // Each row is 29 bytes for one digit and 30 for two, so forty rows come to 10×29 + 30×30 = 1190
  // bytes, more than the 900 at which the cut answer below is closed.
  for (int i = 0; i < 40; ++i) items += "<item><jobid>" + std::to_string(i) + "</jobid></item>";
  const std::vector<Way> ways = {
      {"service error", [&] { server.setAnswer(path, 200, test::ApiFixtureServer::serverErrorAnswer(path)); },
       false},
      {"HTTP 500", [&] { server.setAnswer(path, 500, "<html>down</html>"); }, true},
      // Whole as sent, but its text breaks off after forty rows: none of them is shown.
      {"answer that breaks off",
       [&] {
         // Sent complete, but the document ends inside an open item, so none of the forty rows
         // already read may reach the caller.
         server.setAnswer(path, 200,
                          "<responsemessage><result>1</result><resultbody>" + items + "<item><jobid>");
       },
       true},
      // A network that answers every request with its sign-in page: sound XML is an invalid answer,
      // and a page that is not XML says the parser's words, as every answer that does not read.
      {"sign-in page",
       [&] {
         server.setAnswer(path, 200,
                          "<html><head><title>登录</title></head><body><p>请先登录网络</p></body></html>");
       },
       true, invalid},
      {"sign-in page of loose HTML",
       [&] {
         server.setAnswer(path, 200,
                          "<!DOCTYPE html><html><body>请先登录<br><input name=user></body></html>");
       },
       true},
      {"cut answer",
       [&] {
         auto r = test::ScriptedResponse::ok("<responsemessage><result>1</result><resultbody>" + items +
                                             "</resultbody></responsemessage>");
         r.closeAfterBytes = 900;
         server.setAnswer(path, r);
       },
       true},
      {"refused connection", [&] { platform::Environment::setApiHostUrl(closedUrl); }, true}};
  auto param = JobSearchParam::create();
  param->setKeywords("java");
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    way.set();
    auto failed = std::make_shared<SearchRecorder>();
    auto loader = ApiJob::search_job_list(*param, failed);
    // Every failure must reach the delegate within the wait, including the refused connection.
    ASSERT_TRUE(loop().runUntil([&] { return failed->calls > 0; }, 20));
    ASSERT_TRUE(failed->result);
    EXPECT_TRUE(failed->result->hasError());
    EXPECT_EQ(failed->result->localError(), way.local);
    if (way.said.empty())
      EXPECT_FALSE(failed->result->message().empty());
    else
      EXPECT_EQ(failed->result->message(), way.said);
    EXPECT_EQ(failed->result->count(), 0u);
    // After a failure the loader is no longer loading, so it can search again.
    EXPECT_FALSE(loader->isLoading());

    // Restores the fixture's default answers and host, so the retry with the same query reaches a
    // working server.
    server.clearAnswers();
    platform::Environment::setApiHostUrl(server.hostUrl());
    auto again = std::make_shared<SearchRecorder>();
    auto next = ApiJob::search_job_list(*param, again);
    ASSERT_TRUE(loop().runUntil([&] { return again->calls > 0; }, 20));
    EXPECT_FALSE(again->result->hasError()) << again->result->message();
    EXPECT_GT(again->result->count(), 0u);
    // Checked after the retry: the failed loader reported once and did not report again.
    EXPECT_EQ(failed->calls, 1);
  }
}

}  // namespace
}  // namespace kavro
