/*
 * Runs one HTTP exchange through a DataHttpConnection, parses the answer into a DataJsonResult and
 * reports it once to a weakly held delegate. The static makers build the loader through create()
 * and then call start(), which keeps a strong reference in selfRetain_ so the loader outlives its
 * callers while the connection works. Both connection callbacks end in onFinished(), which sets
 * finished_, drops that reference and the connection, and then offers the result. Once finished_
 * is set, later callbacks and reports return at once.
 */
#include "kit/core/JsonLoadAndParser.h"

#include "kit/core/StringError.h"

namespace kavro {

// result_ starts as an empty result, so the connection callbacks can write into it without
// checking for null.
JsonLoadAndParser::JsonLoadAndParser(Token, std::weak_ptr<JsonLoadAndParserDelegate> delegate)
    : delegate_(std::move(delegate)), result_(DataJsonResult::dataWithString({})) {}

// Stopping here releases the connection and marks the loader finished before its members are
// destroyed.
JsonLoadAndParser::~JsonLoadAndParser() { stopLoading(); }

std::shared_ptr<JsonLoadAndParser> JsonLoadAndParser::create(
    std::weak_ptr<JsonLoadAndParserDelegate> delegate) {
  return std::make_shared<JsonLoadAndParser>(Token{}, std::move(delegate));
}

std::shared_ptr<JsonLoadAndParser> JsonLoadAndParser::GetUrl(
    std::string_view url, std::weak_ptr<JsonLoadAndParserDelegate> delegate) {
  auto loader = create(std::move(delegate));
  loader->start(url);
  return loader;
}

std::shared_ptr<JsonLoadAndParser> JsonLoadAndParser::PostUrl(
    std::string_view url, std::optional<platform::Data> postData,
    std::weak_ptr<JsonLoadAndParserDelegate> delegate) {
  auto loader = create(std::move(delegate));
  loader->start(url, std::move(postData));
  return loader;
}

std::shared_ptr<JsonLoadAndParser> JsonLoadAndParser::initWithData(const platform::Data& data) {
  auto loader = create({});
  loader->started_ = true;
  // The data is parsed at once. Setting started_ and finished_ around it makes start() do nothing
  // and makes getResult() return this result.
  loader->result_ = DataJsonResult::dataWithData(data);
  loader->finished_ = true;
  return loader;
}

void JsonLoadAndParser::start(std::string_view url, std::optional<platform::Data> postData) {
  if (started_ || finished_) return;
  started_ = true;
  // The pointer handed to the connection aliases selfRetain_. It shares the loader's ownership but
  // points at the private connection-delegate base, so it expires together with the loader.
  selfRetain_ = shared_from_this();
  std::weak_ptr<DataHttpConnectionDelegate> self = std::shared_ptr<DataHttpConnectionDelegate>(
      selfRetain_, static_cast<DataHttpConnectionDelegate*>(this));
  connection_ = DataHttpConnection::create(url, std::move(postData), self);
}

void JsonLoadAndParser::stopLoading() {
  // Keeps the loader alive to the end of the call, because resetting selfRetain_ may drop its last
  // owner. When called from the destructor this lock yields empty.
  auto keep = weak_from_this().lock();
  delegate_.reset();
  if (connection_) connection_->stopLoading();
  connection_.reset();
  finished_ = true;
  selfRetain_.reset();
}

void JsonLoadAndParser::connectionOnError(DataHttpConnection&, const platform::Error& error) {
  if (finished_) return;
  result_->setHasError(true);
  result_->setLocalError(true);
  result_->setMessage(str::fromError(&error));
  onFinished();
}

void JsonLoadAndParser::connectionOnReceived(DataHttpConnection&, const platform::Data& data) {
  if (finished_) return;
  // The service answers with an object: anything else (a network's sign-in page, a list) is an
  // invalid answer, with nothing of it kept.
  if (!result_->appendJsonData(data)) {
    const std::optional<platform::Error>& parseError = result_->error();
    const platform::Error invalid = DataHttpConnection::invalidAnswerError(
        parseError ? str::fromError(&*parseError) : "The answer is not a JSON object");
    result_->getDictData()->removeAllObjects();
    result_->setError(invalid);
    result_->setLocalError(true);
    result_->setMessage(str::fromError(&invalid));
  }
  onFinished();
}

void JsonLoadAndParser::onFinished() {
  if (finished_) return;
  finished_ = true;
  // The loader may be held only by itself, and the connection is the one calling.
  auto keep = std::move(selfRetain_);
  auto connection = std::move(connection_);
  auto delegate = delegate_.lock();
  if (!delegate) return;
  // The DataItemResult form is offered only when the delegate turns down the JSON form by
  // returning false.
  if (delegate->dataLoader(*this, *result_)) return;
  delegate->dataLoader(*this, *result_->toDataItemResult());
}

}  // namespace kavro
