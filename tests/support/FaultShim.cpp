/*
 * Looks up the fault shim's entry points by name in the process's global symbol scope and forwards
 * arm, disarm and the two counters to them. When the shim is not loaded, these calls do nothing
 * and the counters read 0. rerunWithShim execs this same binary again with its own arguments,
 * after setting LD_PRELOAD from preloadFor and a marker variable that stops a second rerun.
 */
#include "tests/support/FaultShim.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kavro::test {

namespace {

using ArmFn = void (*)(const char*, unsigned, long, long, int, int);
using DisarmFn = void (*)();
using CountFn = long (*)();

template <typename Fn>
Fn shimFunction(const char* name) {
  // RTLD_DEFAULT searches every loaded object, so a preloaded shim is found; the result is null
  // when no object defines the name.
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

// The sanitizer runtime this program has loaded, "" for none.
std::string sanitizerRuntime() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const auto at = line.find('/');
    // The path begins at the first '/', so only the mapping's file path is returned, and the first
    // libasan mapping wins.
    if (at != std::string::npos && line.find("/libasan.so", at) != std::string::npos) return line.substr(at);
  }
  return {};
}

}  // namespace

bool FaultShim::loaded() { return shimFunction<ArmFn>("kavro_fault_arm") != nullptr; }

bool FaultShim::rerunWithShim(const std::string& shimPath) {
  if (loaded()) return true;
  // Once only: a program the preload did not reach must not run itself again and again.
  if (std::getenv("KAVRO_FAULT_SHIM_RERUN")) return false;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::stringstream all;
  all << cmdline.rdbuf();
  const std::string text = all.str();
  std::vector<std::string> args;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\0', start);
    // Arguments are NUL-terminated, so "prog\0-x\0" yields "prog" and "-x"; a last argument
    // without a NUL is still kept.
    args.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (args.empty()) return false;
  setenv("LD_PRELOAD", preloadFor(shimPath).c_str(), 1);
  setenv("KAVRO_FAULT_SHIM_RERUN", "1", 1);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // execv returns only on failure; on success the process is replaced.
  execv("/proc/self/exe", argv.data());
  return false;
}

std::string FaultShim::preloadFor(const std::string& shimPath) {
  std::string preload = sanitizerRuntime();
  // The colon goes in only when a runtime is listed, so the list never starts with an empty entry.
  if (!preload.empty()) preload += ':';
  preload += shimPath;
  if (const char* earlier = std::getenv("LD_PRELOAD"); earlier && *earlier)
    preload += std::string(":") + earlier;
  return preload;
}

void FaultShim::arm(const Fault& fault) {
  if (auto fn = shimFunction<ArmFn>("kavro_fault_arm"))
    fn(fault.path.c_str(), fault.calls, fault.skip, fault.times, fault.error, fault.kill ? 1 : 0);
}

void FaultShim::disarm() {
  if (auto fn = shimFunction<DisarmFn>("kavro_fault_disarm")) fn();
}

long FaultShim::matched() {
  auto fn = shimFunction<CountFn>("kavro_fault_matched");
  return fn ? fn() : 0;
}

long FaultShim::failed() {
  auto fn = shimFunction<CountFn>("kavro_fault_failed");
  return fn ? fn() : 0;
}

}  // namespace kavro::test
