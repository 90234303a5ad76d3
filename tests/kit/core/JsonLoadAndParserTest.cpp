/*
 * Tests JsonLoadAndParser against the test API server. The delegate is first offered the answer as
 * a DataJsonResult and gets the converted DataItemResult only when it returns false. Failures such
 * as HTTP errors, non-JSON bodies and non-object answers arrive as local errors with a message in
 * whichever form the delegate takes. That message matches the text DataLoadAndParser gives for the
 * same failure. Loaders are driven through the fixture's loop and runUntil; a stopped loader calls
 * no delegate, and initWithData finishes before it returns.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kit/core/DataLoadAndParser.h"
#include "kit/core/JsonLoadAndParser.h"
#include "tests/kit/core/LoaderTestSupport.h"

namespace kavro {
namespace {

// Takes the JSON form when asked to, else only the converted result.
class JsonRecorder : public JsonLoadAndParserDelegate {
 public:
  // When false, the JSON offer is declined by returning false, so the loader falls back to the
  // result form.
  bool takeJson = true;
  // Per-form call counts let tests show that only one form is delivered.
  int jsonCalls = 0, resultCalls = 0;
  std::shared_ptr<DataItemResult> result;
  std::string status;
  bool dataLoader(JsonLoadAndParser&, const DataJsonResult& r) override {
    if (!takeJson) return false;
    ++jsonCalls;
    // The JSON number 5 reads back as the text "5" here.
    status = r.getString("status");
    return true;
  }
  bool dataLoader(JsonLoadAndParser&, const DataItemResult& r) override {
    ++resultCalls;
    // Copied into a shared_ptr so the tests can inspect it after the callback returns.
    result = std::make_shared<DataItemResult>(r);
    return true;
  }
};

// ApiServerTest supplies the server, the loop and runUntil used below.
class JsonLoaderTest : public test::ApiServerTest {};

TEST_F(JsonLoaderTest, JsonFormIsOfferedFirst) {
  server.setAnswer("/api/util/get_push_token.php", 200, R"({"result":1,"status":5,"items":[{"a":"b"}]})");
  auto recorder = std::make_shared<JsonRecorder>();
  auto loader = JsonLoadAndParser::GetUrl("util/get_push_token.php", recorder);
  ASSERT_TRUE(runUntil([&] { return loader->isFinished(); }));
  // Accepting the JSON form means the result form is never sent.
  EXPECT_EQ(recorder->jsonCalls, 1);
  EXPECT_EQ(recorder->resultCalls, 0);
  EXPECT_EQ(recorder->status, "5");
}

TEST_F(JsonLoaderTest, ResultFormWhenJsonIsDeclined) {
  server.setAnswer("/api/util/get_push_token.php", 200, R"({"result":1,"totalcount":3,"items":[{"a":"b"}]})");
  auto recorder = std::make_shared<JsonRecorder>();
  recorder->takeJson = false;
  auto loader = JsonLoadAndParser::GetUrl("util/get_push_token.php", recorder);
  // Waits on the callback rather than on isFinished, because the result form is what this test
  // reads.
  ASSERT_TRUE(runUntil([&] { return recorder->resultCalls == 1; }));
  // maxCount comes from totalcount, here 3, although items holds only one entry.
  EXPECT_EQ(recorder->result->maxCount(), 3u);
  EXPECT_EQ(recorder->result->getItem(0)->getString("a"), "b");
  EXPECT_TRUE(loader->isFinished());
}

TEST_F(JsonLoaderTest, FailuresAreLocalWithAMessageOnce) {
  server.setAnswer("/api/util/broken.php", 500, "oops");
  server.setAnswer("/api/util/notjson.php", 200, "<xml/>");
  for (const char* path : {"util/broken.php", "util/notjson.php"}) {
    auto recorder = std::make_shared<JsonRecorder>();
    recorder->takeJson = false;
    auto loader = JsonLoadAndParser::GetUrl(path, recorder);
    ASSERT_TRUE(runUntil([&] { return loader->isFinished(); })) << path;
    // Keeps the loop running briefly after finishing, so a second callback, if one were made,
    // would be counted.
    loop().runFor(0.05);
    ASSERT_EQ(recorder->resultCalls, 1) << path;
    EXPECT_TRUE(recorder->result->hasError()) << path;
    EXPECT_TRUE(recorder->result->localError()) << path;
    EXPECT_FALSE(recorder->result->message().empty()) << path;
  }
}

// An answer that is not the service's object (not JSON at all, a network's sign-in page, a list, a
// text, a number, an object without "result") is an invalid answer in the JSON form the delegate is
// offered first and in the result form alike, with nothing of it kept.
TEST_F(JsonLoaderTest, AnAnswerThatIsNoObjectIsAnInvalidAnswerInBothForms) {
  class LocalErrorRecorder : public JsonLoadAndParserDelegate {
   public:
    bool takeJson = true;
    // Optional, so that a form that was never delivered fails has_value instead of reading as
    // false.
    std::optional<bool> jsonLocalError, resultLocalError;
    std::string message;
    std::size_t kept = 0;
    bool dataLoader(JsonLoadAndParser&, const DataJsonResult& r) override {
      if (!takeJson) return false;
      jsonLocalError = r.getLocalError();
      message = r.getMessage();
      // Counts the answer's keys that survived; an invalid answer must keep neither portal nor
      // items.
      kept = r.hasKey("portal") + r.hasKey("items");
      return true;
    }
    bool dataLoader(JsonLoadAndParser&, const DataItemResult& r) override {
      resultLocalError = r.localError();
      message = r.message();
      kept = r.count() + r.detailInfo()->hasKey("portal");
      return true;
    }
  };
  const std::vector<std::string> answers = {
      "<xml/>", "<html><body><p>请先登录网络</p></body></html>", "[1,2]",          "\"text\"",
      "42",     R"({"portal":"login","items":[{"a":"b"}]})",     R"({"result":1})"};
  // The service's objects, with or without its result, are taken as they are.
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // Validity is judged by the first character: both answers that are objects expect no local
    // error and an empty message, and the other five expect the invalid-answer message.
    const bool valid = answers[i].front() == '{';
    server.setAnswer("/api/util/answer" + std::to_string(i) + ".php", 200, answers[i]);
    for (bool takeJson : {true, false}) {
      auto recorder = std::make_shared<LocalErrorRecorder>();
      recorder->takeJson = takeJson;
      auto loader = JsonLoadAndParser::GetUrl("util/answer" + std::to_string(i) + ".php", recorder);
      ASSERT_TRUE(runUntil([&] { return loader->isFinished(); })) << answers[i];
      // Reads the flag from whichever form the delegate accepted in this pass.
      const std::optional<bool>& seen = takeJson ? recorder->jsonLocalError : recorder->resultLocalError;
      ASSERT_TRUE(seen.has_value()) << answers[i] << " " << takeJson;
      EXPECT_EQ(*seen, !valid) << answers[i] << " " << takeJson;
      EXPECT_EQ(recorder->message, valid ? "" : "服务器的响应无效。") << answers[i] << " " << takeJson;
      if (!valid) {
        EXPECT_EQ(recorder->kept, 0u) << answers[i] << " " << takeJson;
      }
    }
  }
}

// Both loaders pass a failed call's own text on: the same words for the same failure.
class XmlRecorder : public DataLoadAndParserDelegate {
 public:
  std::shared_ptr<DataItemResult> result;
  void dataLoader(DataLoadAndParser&, const DataItemResult& r) override {
    result = std::make_shared<DataItemResult>(r);
  }
};

TEST_F(JsonLoaderTest, AFailedCallReadsTheSameInBothLoaders) {
  auto json = std::make_shared<JsonRecorder>();
  json->takeJson = false;
  auto xml = std::make_shared<XmlRecorder>();
  // No answer is set for this path, so both loaders meet the same failure from the server.
  auto jsonLoader = JsonLoadAndParser::GetUrl("util/no_such_call.php", json);
  auto xmlLoader = DataLoadAndParser::GetUrl("util/no_such_call.php", xml);
  ASSERT_TRUE(runUntil([&] { return json->result && xml->result; }));
  EXPECT_TRUE(xml->result->localError());
  EXPECT_EQ(xml->result->message(), "未找到") << "the status in the user's language";
  EXPECT_EQ(json->result->message(), xml->result->message());
  EXPECT_TRUE(xml->result->hasError());
  EXPECT_TRUE(json->result->hasError());
  EXPECT_TRUE(json->result->localError());
  // The failed call keeps no items in the result form.
  EXPECT_EQ(json->result->count(), 0u);

  // The JSON form says the same.
  auto first = std::make_shared<JsonRecorder>();
  // Accepting the JSON form still leaves the failure readable through getResult.
  auto firstLoader = JsonLoadAndParser::GetUrl("util/no_such_call.php", first);
  ASSERT_TRUE(runUntil([&] { return firstLoader->isFinished(); }));
  ASSERT_EQ(first->jsonCalls, 1);
  EXPECT_TRUE(firstLoader->getResult()->getHasError());
  EXPECT_TRUE(firstLoader->getResult()->getLocalError());
  EXPECT_EQ(firstLoader->getResult()->getMessage(), "未找到");
}

TEST_F(JsonLoaderTest, StoppedLoaderStaysSilent) {
  server.setAnswer("/api/util/get_push_token.php", 200, R"({"result":1})");
  auto recorder = std::make_shared<JsonRecorder>();
  auto loader = JsonLoadAndParser::GetUrl("util/get_push_token.php", recorder);
  // Stopped before the loop turns even once; after runFor(0.2) neither form has been delivered and
  // the result stays empty.
  loader->stopLoading();
  loop().runFor(0.2);
  EXPECT_EQ(recorder->jsonCalls + recorder->resultCalls, 0);
  EXPECT_EQ(loader->getResult()->getDictData()->count(), 0u);
}

TEST(JsonLoaderData, ParsesAtOnce) {
  // No server and no loop: the data is parsed inside initWithData, so the loader is finished on
  // return.
  auto loader = JsonLoadAndParser::initWithData(platform::dataFromString(R"({"k":7})"));
  ASSERT_TRUE(loader->isFinished());
  EXPECT_EQ(loader->getResult()->getInt("k"), 7);
}

}  // namespace
}  // namespace kavro
