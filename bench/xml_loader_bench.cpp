// The XML loader turning a job search answer into a result, side by side with bare expat doing only
// the parse of the same bytes (no handlers, and with empty handlers). Prints the loader's speed as a
// share of bare expat's. The answers: a page of 10 items as the API sends them, ten pages' worth in
// one answer, and a 1 MB answer of 5,000 items (a figure without a goal: no answer comes so large).
// Each repetition of the loader first checks the result it makes against the answer's items, every
// field of every item: a loader that takes less fails its row.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/Ratio.h"
#include "kit/core/DataLoadAndParser.h"

namespace {

constexpr int LargeItems = 5000;
constexpr std::size_t LargeSize = 1 << 20;
constexpr int Sizes[] = {10, 100, LargeItems};
// What this tree gives with expat alone under the loader, as a guard against a later regression.
constexpr double XmlGoal = 0.7;

// A job search answer: the header, a few detail leaves, then the items, each with attributes, CJK
// text and, for the large answer, one leaf padded so the whole answer comes to 1 MB.
std::string itemId(int i) { return std::to_string(45000000 + i); }
std::string jobName(int i) { return "软件工程师" + std::to_string(i % 100); }
constexpr const char* Company = "上海浦江数据科技有限公司";
constexpr const char* Area = "上海-浦东";
std::string itemText(int i, std::size_t pad) {
  const std::string n = itemId(i);
  return "<item id=\"" + n + "\"><jobid>" + n + "</jobid><jobname lang=\"c\">" + jobName(i) +
         "</jobname><coname>" + Company + "</coname><jobarea>" + Area + "</jobarea>" + "<salary>" +
         std::string(pad, '8') + "</salary></item>\n";
}
const std::string Head =
    "<?xml version=\"1.0\" "
    "encoding=\"utf-8\"?>\n<responsemessage>\n<result>1</result>\n<status>0</status>\n"
    "<message></message>\n<resultbody>\n<totalcount>5000</totalcount>\n<pageno>1</pageno>\n";
const std::string Tail = "</resultbody>\n</responsemessage>\n";
// The salary's digits in each item.
std::size_t padOf(int items) {
  const std::size_t target = items == LargeItems ? LargeSize : 0;
  std::size_t bare = Head.size() + Tail.size();
  for (int i = 0; i < items; ++i) bare += itemText(i, 0).size();
  return bare < target ? (target - bare) / static_cast<std::size_t>(items) : 0;
}
std::string makeAnswer(int items) {
  const std::size_t padEach = padOf(items);
  std::string answer = Head;
  for (int i = 0; i < items; ++i) answer += itemText(i, padEach);
  answer += Tail;
  return answer;
}

// Why the loader's result is not the answer's items, every field of each, or empty.
std::string resultDiffers(const kavro::DataItemResult& result, int items) {
  if (result.hasError()) return "the result has an error";
  if (result.count() != static_cast<std::size_t>(items))
    return std::to_string(result.count()) + " items of " + std::to_string(items);
  const std::string salary(padOf(items), '8');
  for (int i = 0; i < items; ++i) {
    const auto item = result.getItem(static_cast<std::size_t>(i));
    if (item->getItemAttribute("id") != itemId(i) || item->getString("jobid") != itemId(i) ||
        item->getString("jobname") != jobName(i) || item->getAttribute("lang", "jobname") != "c" ||
        item->getString("coname") != Company || item->getString("jobarea") != Area ||
        item->getString("salary") != salary)
      return "item " + std::to_string(i) + " is not the answer's";
  }
  return "";
}

const std::string& answer(int items) {
  static const std::map<int, std::string> texts = [] {
    std::map<int, std::string> made;
    for (int n : Sizes) made[n] = makeAnswer(n);
    return made;
  }();
  return texts.at(items);
}

// The answer turned into a result, which is then thrown away outside the timing (Kept) or inside
// it (AndFree).
void xmlLoader(benchmark::State& state, bool timeTheFree) {
  const int items = static_cast<int>(state.range(0));
  const std::string& doc = answer(items);
  const std::string why = resultDiffers(*kavro::DataLoadAndParser::initWithData(doc)->getResult(), items);
  if (!why.empty()) return state.SkipWithError(why.c_str());
  for (auto _ : state) {
    auto loader = kavro::DataLoadAndParser::initWithData(doc);
    auto result = loader->getResult();
    if (result->hasError() || result->count() != static_cast<std::size_t>(items))
      state.SkipWithError("wrong result");
    benchmark::DoNotOptimize(result);
    if (timeTheFree) continue;
    state.PauseTiming();
    result.reset();
    loader.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}
void BM_XmlLoader(benchmark::State& state) { xmlLoader(state, false); }
void BM_XmlLoaderAndFree(benchmark::State& state) { xmlLoader(state, true); }

void BM_Expat(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const std::string& doc = answer(items);
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), XML_TRUE) != XML_STATUS_OK)
      state.SkipWithError("expat failed");
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

void BM_ExpatEmptyHandlers(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const std::string& doc = answer(items);
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(
        parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
    if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), XML_TRUE) != XML_STATUS_OK)
      state.SkipWithError("expat failed");
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : Sizes) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_XmlLoader)->Apply(sizes);
BENCHMARK(BM_XmlLoaderAndFree)->Apply(sizes);
BENCHMARK(BM_Expat)->Apply(sizes);
BENCHMARK(BM_ExpatEmptyHandlers)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
  answer(LargeItems);  // every answer made before any side runs, so that an instruction count of either side
                       // leaves it out
  kavro::bench::BestOfReporter reporter;
  // The sides' repetitions take turns, so that a spell of other load on the machine falls on both
  // rather than on whichever side happens to run then.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  if (std::none_of(args.begin(), args.end(), [](const char* a) {
        return std::string_view(a).rfind("--benchmark_enable_random_interleaving", 0) == 0;
      }))
    args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  kavro::bench::runBestOf(count, args.data(), reporter, 5);
  for (int n : Sizes) {
    const std::string arg = "/" + std::to_string(n);
    const double loader = reporter.timeNs("BM_XmlLoader" + arg);
    const double withFree = reporter.timeNs("BM_XmlLoaderAndFree" + arg);
    const double expat = reporter.timeNs("BM_Expat" + arg),
                 empty = reporter.timeNs("BM_ExpatEmptyHandlers" + arg);
    auto share = [](double peer, double ours) { return peer > 0 && ours > 0 ? peer / ours : 0.0; };
    std::printf(
        "\n%zu-byte answer, %d items: XML loader speed as a share of bare expat %.2f, of expat with empty "
        "handlers %.2f; with freeing the result timed too: %.2f and %.2f\n",
        answer(n).size(), n, share(expat, loader), share(empty, loader), share(expat, withFree),
        share(empty, withFree));
    // The goal holds at the API's pages and ten of them; the large answer is shown as measured.
    const std::string row = n == LargeItems
                                ? "XML answer 1 MB, 5,000 items, freeing included"
                                : "XML answer of " + std::to_string(n) + " items, freeing included";
    kavro::bench::reportRatio(row, kavro::bench::figure(withFree / 1e3, "us"),
                              "expat " + kavro::bench::figure(expat / 1e3, "us"), share(expat, withFree),
                              n == LargeItems ? std::nullopt : std::optional<double>(XmlGoal));
  }
  return 0;
}
