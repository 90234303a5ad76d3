#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class View;
class VirtualClock;
class GlyphRenderer;
}  // namespace platform

namespace kavro {
class ios_kavroAppDelegate;
}

namespace kavro::test {
class ApiFixtureServer;
}

namespace kavro::runner {

// How a command ended: done, failed (the reason went to the error stream), or misused (a usage
// message went there).
enum class Outcome { Done, Failed, Usage };
// The program's exit status: what it was asked was done, failed, or was asked wrongly.
enum class ExitStatus : int { Done = 0, Failed = 1, Usage = 2 };
constexpr ExitStatus exitStatusFor(Outcome o) {
  return o == Outcome::Done ? ExitStatus::Done : o == Outcome::Usage ? ExitStatus::Usage : ExitStatus::Failed;
}

// The URL without the user name and password it may hold ("http://user:secret@host" gives
// "http://host"): what a message or log shows of an address, parsed or not. All before the last
// '@' after the scheme goes, so a password with '/', '?', '#' or '@' in it, or a URL without a
// scheme ("user:secret@host"), shows none of it.
std::string withoutUserInfo(std::string_view url);

struct Options {
  // "" starts the demo server on 127.0.0.1, answering from demoRoot.
  std::string apiUrl;
  std::string demoRoot;
  // Where relative snapshot paths go.
  std::string snapshotDir = ".";
  // The permissions of snapshots: the user's files, as the user's umask makes them (the process
  // itself writes private files).
  unsigned pictureMode = 0644;
  // What the output stream is, for the message when it takes no more.
  std::string outputName = "standard output";
};

// Runs the application headless: starts it (the application delegate's launch, home screen
// first) against the API host, then works its screens by commands, one a line, as a person would:
//
//   show                    the screen as an indented tree: id, class, frame on screen, the
//                           screen's controller, texts and states
//   tap TARGET              TARGET: #ID from show, @X,Y a point on screen, else the text shown
//                           on a view, its accessibility label or its class name (the
//                           platform's kinds, such as SearchBar, also name their subclasses)
//   type TEXT               into the focused field, as one input
//   return                  the keyboard's return key
//   swipe DIR [TARGET]      DIR: left, right, up or down
//   scroll DY [TARGET]      drags the scroll view (at TARGET, else the first on screen) by DY
//   back                    the navigation bar's back button, or the left item that leads home
//   alert INDEX             answers the alert or action sheet on top
//   wait [SECONDS]          until the run loop and the network are idle, then SECONDS more
//   snap FILE               a PNG of the screen
//   clear                   empties the focused text field
//   search ... / job ID     a server call without screens, printing the parsed records
//
// Checks, for scripts that test what a person sees (a failing check is a failed command):
//   expect [no] TEXT                    a visible view shows TEXT (or none does)
//   expect enabled|disabled TARGET      TARGET (as for tap) takes taps, or is there and does not
//   expect [no] request PATH [K=V...]   the demo server received a request for /api/PATH whose
//                                       query or form holds each K=V, since the start or the last
//                                       "clear requests" (or received none such)
//   clear requests                      forget the requests received so far
//
// Screen actions wait for idle afterwards. In scripts, "if TARGET" ... "end" runs its lines only
// when TARGET is on screen, and '#' starts a comment. Time runs on a virtual clock: timers fire
// as the runner waits, never in real time. Main thread only.
class Runner {
 public:
  Runner(Options options, std::ostream& out, std::ostream& err);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Launches the application and waits until the home screen is idle. False (reason on the error
  // stream) when it cannot start.
  bool start();

  // One command line; a failure's reason goes to the error stream.
  Outcome execute(std::string_view line);
  const Options& options() const { return options_; }
  // Which runner of the process this is (the first is 1): a later runner may be made where an
  // earlier one was, so its address does not tell them apart.
  std::uint64_t serial() const { return serial_; }
  // Where commands say what they are doing while it takes long, and why they failed.
  std::ostream& errors() { return err_; }
  // Why the last command failed.
  const std::string& lastMessage() const { return message_; }
  // A script stopped because its output took no more, and said so.
  bool outputFailureSaid() const { return outputFailureSaid_; }
  // Lines from the stream; stops at the first command that fails (misused ones too), naming the
  // line: Failed then. name labels the messages. A file (a stream that can seek) is read whole
  // before its first line runs, and fails without running when it is empty, ends inside a line (as
  // one cut short does) or changed while it was read; a stream that cannot seek (typed lines, a
  // pipe) runs line by line and fails only when it held nothing.
  Outcome runScript(std::istream& in, std::string_view name);
  // A script that must write every picture it names: one whose "snap" or "map snap" line it did
  // not run (its block skipped, or after "quit") fails it once it ends, naming the first such
  // picture and why. A first-time guide's picture (named "...-guide.png") is written only where the
  // guide shows.
  Outcome runTour(std::istream& in, std::string_view name);
  // Commands as a person types them: a failed command does not end the session. Ends at the end
  // of input or with "quit". The reader gives the next line (false at the end); with greeting the
  // screen and the commands are shown first.
  using LineReader = std::function<bool(std::string& line)>;
  void interact(const LineReader& next, bool greeting);
  // Lines from a stream, with a prompt when asked for.
  void interact(std::istream& in, bool prompt);

  // The screen as "show" prints it.
  std::string describeScreen();
  // Runs the main loop until no request is open and nothing is left to do, then extra seconds of
  // virtual time; false when requests are still open after the real-time limit (stillOpen() names
  // them then), or when interrupted (stillOpen() names what was on its way then, if anything).
  bool waitUntilIdle(double extraSeconds = 0);
  const std::string& stillOpen() const { return stillOpen_; }

  // Requests on their way to a host, in words ("" when none): the API's and what the checks added
  // name. While any is on its way, the runner's waits hold virtual time still, so that no time-out
  // of the application comes due however slowly the machine lets the answer come; a real-time limit
  // (requestPatience() seconds, 60 unless set) ends such a wait instead.
  static std::string openRequests();
  using OpenRequestCheck = std::function<std::string()>;
  static void addOpenRequestCheck(OpenRequestCheck check);
  static double requestPatience();
  static void setRequestPatience(double seconds);
  // Safe in a signal handler: the waits of the command under way give up at once (the API requests
  // they waited for are given up too), and the command fails as interrupted (Ctrl-C at a terminal,
  // or a signal ending the session); a script stops there, or after the command under way when it
  // was waiting for nothing.
  static void interrupt();
  // True once interrupt() was called during the command under way: waits outside the runner (the
  // map commands') look at it and give up.
  static bool interruptRequested();
  // One pass of the main loop that leaves the clock where it is, waiting a moment of real time for
  // an answer or other threads' work when there is nothing to do. True when anything ran.
  static bool passHoldingTime();

  const std::shared_ptr<ios_kavroAppDelegate>& delegate() const { return delegate_; }

  // Commands that other parts add (the map's): asked in order for a command the runner does not
  // know; none when the command is not theirs. A failure's reason goes into message.
  using CommandExtension =
      std::function<std::optional<Outcome>(Runner& runner, std::string_view command, std::string_view rest,
                                           std::string& message, std::ostream& out)>;
  static void addCommandExtension(CommandExtension extension);
  // A file written for the user (a snapshot) takes the user's permissions (pictureMode).
  void giveToUser(const std::string& path) const;

 private:
  static std::vector<CommandExtension>& Extensions();
  static std::vector<OpenRequestCheck>& OpenRequestChecks();
  // Runs virtual time forward by seconds, holding it while requests are open; false past the
  // real-time limit giveUp.
  bool advance(double seconds, std::chrono::steady_clock::time_point giveUp);
  // waitUntilIdle() for a wait begun at begun (real time).
  bool settle(double extraSeconds, std::chrono::steady_clock::time_point begun);
  Outcome run(std::string_view line);
  Outcome runLines(std::istream& in, std::string_view name, bool tour);
  struct ScriptRun;
  // A line of a script, or one of its blocks ("if", "end", "quit"): nullopt when the script goes on,
  // else how it ends, said.
  std::optional<Outcome> runScriptLine(ScriptRun& script, const std::string& line);
  std::optional<Outcome> runBlockLine(ScriptRun& script, std::string_view command, std::string_view rest,
                                      const std::string& line);
  // A script read to its end (or its "quit"): how it ends, said when it fails.
  Outcome scriptEnd(const ScriptRun& script);
  // The whole of a script file into text: Done, or Failed after saying why (empty, cut, changed
  // while read); nullopt when the stream is no file (it cannot seek).
  std::optional<Outcome> readScriptFile(std::istream& in, std::string_view name, std::string& text);
  Outcome show();
  Outcome tap(std::string_view target);
  Outcome back();
  Outcome swipe(std::string_view args);
  Outcome scroll(std::string_view args);
  Outcome snap(std::string_view path);
  Outcome search(const std::vector<std::string>& args);
  // nullopt when the area dictionary holds the code; else the refusal (or why it could not be asked).
  std::optional<Outcome> checkArea(const std::string& code);
  Outcome job(const std::vector<std::string>& args);
  Outcome expect(std::string_view args);
  Outcome expectRequest(std::string_view args, bool wanted);
  Outcome clear(std::string_view args);
  Outcome type(const std::string& text);
  // "on screen: ..." with the texts a person reads there.
  std::string screenTexts();
  Outcome fail(const std::string& message);
  Outcome usage(const std::string& message);
  Outcome afterAction(bool done, std::string_view what);
  // Why waitUntilIdle() gave up, for the command what.
  std::string waitFailure(std::string_view what) const;
  // The requests that failed for their host's sake since they were last said, for the end of a
  // failed command's line ("" when none): a control left disabled or a screen left empty by a host
  // that answered 404 is said with the host's answer, not only with what it left on screen.
  std::string hostFailuresSaid();

  // The view a target names; nullptr with the reason in *why.
  std::shared_ptr<platform::View> find(std::string_view target, std::string* why);
  // find() for a command's argument; nullptr with the failure set.
  std::shared_ptr<platform::View> target(std::string_view argument, std::string_view command);
  // "nothing on screen is ...; on screen: ..." for a target that names nothing.
  std::string nothingNamed(std::string_view target);
  int idOf(const std::shared_ptr<platform::View>& view);
  void describe(const std::shared_ptr<platform::View>& view, int depth, std::string& out);

  Options options_;
  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<test::ApiFixtureServer> demo_;
  std::shared_ptr<platform::VirtualClock> clock_;
  // The font the pictures draw with.
  std::shared_ptr<platform::GlyphRenderer> glyphs_;
  std::shared_ptr<ios_kavroAppDelegate> delegate_;
  struct Known {
    std::weak_ptr<platform::View> view;
    int id = 0;
  };
  std::map<const platform::View*, Known> ids_;
  int nextId_ = 1;
  // Requests of the demo server before this one are forgotten ("clear requests").
  std::size_t requestsSeen_ = 0;
  bool started_ = false;
  std::string message_;
  std::string stillOpen_;
  // The last wait gave up because of interrupt().
  bool interrupted_ = false;
  bool outputFailureSaid_ = false;
  std::uint64_t serial_;
  // Real seconds the last wait took.
  double waitedSeconds_ = 0;
  // The count of failed API requests already said (the process's count at the start).
  std::uint64_t failuresSaid_ = 0;
  // The virtual seconds the last wait was asked to run after settling, and how many of them it ran
  // (below the asked ones when it was interrupted there).
  double extraAsked_ = 0;
  double extraRun_ = 0;
};

}  // namespace kavro::runner
