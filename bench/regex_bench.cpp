// The regular-expression component against bare ICU doing the same work (pattern compiled once,
// text set once). Prints, per case, how fast the component is relative to ICU (ICU time / ours).
// Before anything is timed, each case's answer (matches, match test, replaced text, display length)
// is compared with ICU's: a case that answers otherwise fails its row.
#include <benchmark/benchmark.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/Ratio.h"
#include "kit/codec/regex/RGXCachedRegex.h"
#include "kit/codec/regex/StringRegexBoxAdditions.h"
#include "kit/core/StringDisplayLength.h"
#include "platform/foundation/Text.h"

namespace {

using namespace kavro;

std::string makeText(std::size_t bytes) {
  static const char* words[] = {"lorem",      "ipsum", "1234",   "dolor", "sit", "amet",   "56",    "tempor",
                                "incididunt", "ut",    "labore", "7890",  "et",  "dolore", "magna", "aliqua"};
  std::string s;
  for (std::size_t i = 0; s.size() < bytes; ++i) {
    s += words[(i * 7) % 16];
    s += ' ';
  }
  s.resize(bytes);
  return s;
}

// ICU's UTF-16 as UTF-8, by ICU: the answers are compared as ICU writes them.
std::string icuUtf8(const UChar* s, std::int32_t n) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, s, n, &status);
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, nullptr, s, n, &status);
  return U_SUCCESS(status) ? out : "<not UTF-16>";
}

// ICU with the text set once. The matches and replaced text come as UTF-8 through `Utf8`: the
// timed peer uses the component's conversion, as ours does; the answers ours is compared with are
// written by ICU alone.
struct Icu {
  URegularExpression* re = nullptr;
  std::u16string text;
  Icu(const std::string& pattern, const std::string& subject) : text(platform::toUtf16(subject)) {
    std::u16string p = platform::toUtf16(pattern);
    UErrorCode status = U_ZERO_ERROR;
    re = uregex_open(p.data(), std::int32_t(p.size()), 0, nullptr, &status);
    uregex_setText(re, text.data(), std::int32_t(text.size()), &status);
  }
  ~Icu() { uregex_close(re); }
  template <std::string (*Utf8)(const UChar*, std::int32_t) = rgx_utf8>
  std::vector<std::string> findAll() {
    std::vector<std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    uregex_reset(re, 0, &status);
    while (uregex_findNext(re, &status)) {
      std::int32_t s = uregex_start(re, 0, &status), e = uregex_end(re, 0, &status);
      out.push_back(Utf8(text.data() + s, e - s));
    }
    return out;
  }
  template <std::string (*Utf8)(const UChar*, std::int32_t) = rgx_utf8>
  std::string replaceAll(const std::u16string& replacement) {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string out(text.size() * 2 + 16, u'\0');
    std::int32_t n = uregex_replaceAll(re, replacement.data(), std::int32_t(replacement.size()), out.data(),
                                       std::int32_t(out.size()), &status);
    return Utf8(out.data(), n);
  }
  bool find() {
    UErrorCode status = U_ZERO_ERROR;
    return uregex_find(re, 0, &status);
  }
};

// Why ours answered otherwise than ICU; empty when alike.
template <typename T>
std::string differs(const char* what, const T& ours, const T& icu) {
  return ours == icu ? "" : std::string(what) + " differ from ICU's";
}
std::string differs(const char* what, const std::vector<std::string>& ours,
                    const std::vector<std::string>& icu) {
  if (ours == icu) return "";
  return std::string(what) + " differ from ICU's: " + std::to_string(ours.size()) + " against " +
         std::to_string(icu.size()) + (icu.empty() ? "" : ", the first \"" + icu.front() + "\"");
}

const std::string kDigits = "\\d+";
const std::string kNoMatch = "zq+$";

// A case: its name and the comparison of its answers with ICU's (why they differ, or empty).
struct Case {
  std::string name;
  std::function<std::string()> check;
};
std::vector<Case>& cases() {
  static std::vector<Case> all;
  return all;
}

void registerPair(const std::string& name, std::function<void(benchmark::State&)> ours,
                  std::function<void(benchmark::State&)> icu, std::function<std::string()> check) {
  cases().push_back({name, std::move(check)});
  benchmark::RegisterBenchmark((name + "/kavro").c_str(), ours);
  benchmark::RegisterBenchmark((name + "/icu").c_str(), icu);
}

void registerSubject(const std::string& label, std::size_t bytes) {
  auto subject = std::make_shared<std::string>(makeText(bytes));

  registerPair(
      "FindAll_" + label,
      [subject](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(str::componentsMatchedByRegex(*subject, kDigits));
      },
      [subject](benchmark::State& state) {
        Icu icu(kDigits, *subject);
        for (auto _ : state) benchmark::DoNotOptimize(icu.findAll());
      },
      [subject] {
        return differs("matches", str::componentsMatchedByRegex(*subject, kDigits),
                       Icu(kDigits, *subject).findAll<icuUtf8>());
      });

  registerPair(
      "MatchTest_" + label,
      [subject](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(str::isMatchedByRegex(*subject, kNoMatch));
      },
      [subject](benchmark::State& state) {
        Icu icu(kNoMatch, *subject);
        UErrorCode status = U_ZERO_ERROR;
        for (auto _ : state) benchmark::DoNotOptimize(uregex_find(icu.re, 0, &status));
      },
      // The text timed has no match; the same text with one must find it.
      [subject] {
        const std::string matching = *subject + " zqq";
        std::string why =
            differs("match tests", str::isMatchedByRegex(*subject, kNoMatch), Icu(kNoMatch, *subject).find());
        if (why.empty())
          why = differs("match tests (a match at the end)", str::isMatchedByRegex(matching, kNoMatch),
                        Icu(kNoMatch, matching).find());
        return why;
      });

  registerPair(
      "Replace_" + label,
      [subject](benchmark::State& state) {
        for (auto _ : state)
          benchmark::DoNotOptimize(str::stringByReplacingOccurrencesOfRegex(*subject, kDigits, "#"));
      },
      [subject](benchmark::State& state) {
        Icu icu(kDigits, *subject);
        std::u16string replacement = u"#";
        for (auto _ : state) benchmark::DoNotOptimize(icu.replaceAll(replacement));
      },
      [subject] {
        return differs("replaced texts",
                       str::stringByReplacingOccurrencesOfRegex(*subject, kDigits, "#").value_or("<none>"),
                       Icu(kDigits, *subject).replaceAll<icuUtf8>(u"#"));
      });
}

// Patterns to cycle through: `count` of them, all in one cache set when `oneSet`, else spread out.
std::vector<std::string> cyclePatterns(std::size_t count, bool oneSet) {
  std::vector<std::string> out;
  int set = RGXCache::cacheSetForPattern("(?:0)?\\d+", 0);
  for (int i = 0; out.size() < count; ++i) {
    std::string p = "(?:" + std::to_string(i) + ")?\\d+";
    if (RGXCache::cacheSetForPattern(p, 0) == set || !oneSet) out.push_back(p);
  }
  return out;
}

void registerCycling(const std::string& name, std::size_t count, bool oneSet) {
  auto subject = std::make_shared<std::string>(makeText(1024));
  auto patterns = std::make_shared<std::vector<std::string>>(cyclePatterns(count, oneSet));
  registerPair(
      name,
      [subject, patterns](benchmark::State& state) {
        std::size_t i = 0;
        for (auto _ : state) {
          benchmark::DoNotOptimize(str::componentsMatchedByRegex(*subject, (*patterns)[i]));
          i = (i + 1) % patterns->size();
        }
      },
      [subject, patterns](benchmark::State& state) {
        std::vector<std::unique_ptr<Icu>> icus;
        for (const auto& p : *patterns) icus.push_back(std::make_unique<Icu>(p, *subject));
        std::size_t i = 0;
        for (auto _ : state) {
          benchmark::DoNotOptimize(icus[i]->findAll());
          i = (i + 1) % icus.size();
        }
      },
      [subject, patterns] {
        for (const auto& p : *patterns) {
          std::string why = differs("matches", str::componentsMatchedByRegex(*subject, p),
                                    Icu(p, *subject).findAll<icuUtf8>());
          if (!why.empty()) return why + " for " + p;
        }
        return std::string();
      });
}

void registerDisplayLength() {
  auto text = std::make_shared<std::string>();
  while (platform::utf16Length(*text) < 10000) *text += "招聘Java工程师，月薪１５Ｋ-20K。";
  // The display length: UTF-16 units, the characters in U+0391..U+FFE5 counted twice, halved and
  // rounded up.
  auto plainLoop = [](const std::u16string& utf16) {
    const UChar* s = reinterpret_cast<const UChar*>(utf16.data());
    const std::int32_t length = static_cast<std::int32_t>(utf16.size());
    std::int64_t n = length;
    for (std::int32_t i = 0; i < length;) {
      UChar32 c;
      U16_NEXT(s, i, length, c);
      if (c >= 0x391 && c <= 0xFFE5) ++n;
    }
    return std::int64_t(std::ceil(float(n) * 0.5f));
  };
  registerPair(
      "CnWordsLength_10000",
      [text](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(str::cnWordsLength(*text));
      },
      // Ours runs no expression here: the peer is the plain ICU loop over the same UTF-16 text,
      // counting the code points in U+0391..U+FFE5 twice.
      [text, plainLoop](benchmark::State& state) {
        const std::u16string utf16 = platform::toUtf16(*text);
        for (auto _ : state) benchmark::DoNotOptimize(plainLoop(utf16));
      },
      [text, plainLoop] {
        // The text in UTF-16 by ICU, so that the answer owes nothing to ours.
        std::u16string utf16(text->size(), u'\0');
        std::int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(reinterpret_cast<UChar*>(utf16.data()), static_cast<std::int32_t>(utf16.size()),
                      &length, text->data(), static_cast<std::int32_t>(text->size()), &status);
        utf16.resize(static_cast<std::size_t>(length));
        return differs("display lengths", str::cnWordsLength(*text), plainLoop(utf16));
      });
}

// The display length runs no expression: its own row, against a plain ICU loop.
bool displayLength(const std::string& base) { return base.rfind("CnWordsLength", 0) == 0; }
std::string rowName(const std::string& base) {
  return displayLength(base) ? "display length, 10,000 chars" : "regex " + base;
}

// Every case's answers against ICU's, before anything is timed.
void checkOutputs() {
  for (const Case& c : cases()) {
    const std::string why = c.check();
    kavro::bench::checkOutput(rowName(c.name), why.empty(), why);
  }
}

// Prints a ratio line per case (ICU time / ours), designed worst cases included.
void printRatios(const kavro::bench::BestOfReporter& reporter) {
  std::printf("\n%-28s %14s %14s %10s\n", "case", "kavro (ns)", "icu (ns)", "icu/kavro");
  for (const Case& c : cases()) {
    const std::string& base = c.name;
    const std::string ours = base + "/kavro", icu = base + "/icu";
    std::printf("%-28s %14.0f %14.0f %10.2f\n", base.c_str(), reporter.timeNs(ours), reporter.timeNs(icu),
                reporter.timeRatio(ours, icu));
    // Six patterns of one set of the cache: every call compiles, by design (see README.md).
    const bool worstCase = base.rfind("Cycle6OneSet", 0) == 0;
    kavro::bench::reportRatio(rowName(base), kavro::bench::figure(reporter.timeNs(ours) / 1e3, "us"),
                              (displayLength(base) ? "ICU plain loop " : "ICU ") +
                                  kavro::bench::figure(reporter.timeNs(icu) / 1e3, "us"),
                              reporter.timeRatio(ours, icu),
                              worstCase ? std::nullopt : std::optional<double>(0.8));
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerSubject("1KB", 1024);
  registerSubject("64KB", 64 * 1024);
  registerCycling("Cycle8Spread_1KB", 8, false);
  registerCycling("Cycle6OneSet_1KB", 6, true);
  registerDisplayLength();
  checkOutputs();
  kavro::bench::BestOfReporter reporter;
  kavro::bench::runBestOf(argc, argv, reporter, 5, kavro::bench::Order::Shuffled);
  printRatios(reporter);
  return 0;
}
