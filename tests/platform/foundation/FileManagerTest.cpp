/*
 * Tests FileManager against a real temporary folder, one TempDir per test, using plain POSIX calls
 * to build pipes, links, locks and limits that the class itself does not create. Most tests centre
 * on createFileAtPath as an atomic save: the old content survives a failed write, a concurrent
 * reader sees only whole versions, the saved file comes out with mode 0600, and no temporary copy
 * is left behind. The leftover test fixes which sibling names removeLeftoverCopies may delete. The
 * rest check folder creation, listing and walking, attributes, bounded reads, removal, and copy
 * and move that never replace an existing item.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <thread>

#include "platform/foundation/FileManager.h"
#include "tests/support/TempDir.h"

using namespace platform;
using kavro::test::TempDir;

namespace {

// Lets tests pass text literals wherever Data is expected.
Data bytes(std::string_view s) { return dataFromString(s); }

// A failed read becomes the marker "<missing>", so EXPECT_EQ reports a readable mismatch instead
// of dereferencing an empty result.
std::string readText(const std::string& path) {
  auto d = FileManager::contentsAtPath(path);
  return d ? stringFromData(*d) : std::string("<missing>");
}

}  // namespace

TEST(FileManager, CreatesFoldersWithOrWithoutIntermediates) {
  TempDir tmp;
  std::string deep = tmp.path() + "/a/b/c";
  Error error;
  // Without intermediates, the missing parents a and b make this fail with ENOENT in the POSIX
  // domain.
  EXPECT_FALSE(FileManager::createDirectoryAtPath(deep, false, &error));
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(error.domain, POSIXErrorDomain);

  ASSERT_TRUE(FileManager::createDirectoryAtPath(deep, true));
  bool isDir = false;
  EXPECT_TRUE(FileManager::fileExistsAtPath(deep, &isDir));
  EXPECT_TRUE(isDir);
  // An existing folder is fine only when intermediates are allowed.
  EXPECT_TRUE(FileManager::createDirectoryAtPath(deep, true));
  // The same existing folder that succeeded with intermediates fails here with EEXIST.
  EXPECT_FALSE(FileManager::createDirectoryAtPath(deep, false, &error));
  EXPECT_EQ(error.code, EEXIST);

  std::string file = tmp.path() + "/file";
  ASSERT_TRUE(FileManager::createFileAtPath(file, bytes("x")));
  // A regular file is refused both as the target and as a parent, even with intermediates; the
  // empty path is refused too.
  EXPECT_FALSE(FileManager::createDirectoryAtPath(file, true));
  EXPECT_FALSE(FileManager::createDirectoryAtPath(file + "/below", true));
  EXPECT_FALSE(FileManager::createDirectoryAtPath("", true));
}

TEST(FileManager, AtomicWriteReplacesContentAndLeavesNoTemporaryFile) {
  TempDir tmp;
  std::string path = tmp.path() + "/prefs.bin";
  ASSERT_TRUE(FileManager::createFileAtPath(path, bytes("old content")));
  EXPECT_EQ(readText(path), "old content");
  EXPECT_EQ(FileManager::attributesOfItemAtPath(path)->posixPermissions, 0600u);

  ::chmod(path.c_str(), 0644);
  // The chmod to 0644 above does not survive the save: the result is 0600 again, so the mode is
  // not taken from the old file.
  ASSERT_TRUE(FileManager::createFileAtPath(path, bytes("new")));
  EXPECT_EQ(readText(path), "new");
  EXPECT_EQ(FileManager::attributesOfItemAtPath(path)->posixPermissions, 0600u);
  // Only the target remains in the folder, so no temporary copy is left after a successful save.
  EXPECT_EQ(*FileManager::contentsOfDirectoryAtPath(tmp.path()), std::vector<std::string>{"prefs.bin"});

  // Empty Data still saves, and it reads back as present but empty rather than as a failed read.
  ASSERT_TRUE(FileManager::createFileAtPath(path, Data()));
  auto empty = FileManager::contentsAtPath(path);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // A name at the limit still gets a temporary file beside it.
  std::string longName = tmp.path() + "/" + std::string(250, 'n');
  // With 250 characters, a copy name formed by adding a leading dot and a suffix such as ".saving"
  // would be 258 bytes, past a 255-byte name limit; the save must still succeed.
  EXPECT_TRUE(FileManager::createFileAtPath(longName, bytes("long")));
  EXPECT_EQ(readText(longName), "long");
}

// A save killed between writing its copy and renaming it leaves ".NAME.saving" beside the file:
// the next save of that file takes it over, without looking through the folder. The copies of
// earlier versions (".NAME." and six random letters or digits) go when the file's owner opens it,
// and only them. A copy another save is still writing (it holds its lock) stays.
TEST(FileManager, ASaveRemovesTheCopiesEarlierSavesOfItsFileLeftAndNothingElse) {
  TempDir tmp;
  const std::string path = tmp.path() + "/Cookies.txt";
  ASSERT_TRUE(FileManager::createFileAtPath(path, bytes("old")));
  // Each leftover is ".Cookies.txt." followed by exactly six letters or digits.
  const std::vector<std::string> leftovers = {".Cookies.txt.Ab12Cd", ".Cookies.txt.zzzzzz",
                                              ".Cookies.txt.000000"};
  // Each of these differs from that pattern in one way: five characters, seven, a '-', another
  // base name, no leading dot, 'X' instead of the dot, or another file's name.
  const std::vector<std::string> others = {
      ".Cookies.txt.Ab12C", ".Cookies.txt.Ab12Cd7", ".Cookies.txt.Ab-2Cd",    ".Cookie.txt.Ab12Cd",
      "Cookies.txt.Ab12Cd", ".Cookies.txtXAb12Cd",  ".Credentials.txt.Ab12Cd"};
  for (const auto& name : leftovers)
    ASSERT_TRUE(FileManager::createFileAtPath(tmp.path() + "/" + name, bytes("secret")));
  for (const auto& name : others)
    ASSERT_TRUE(FileManager::createFileAtPath(tmp.path() + "/" + name, bytes("other")));
  // A folder and a pipe of a leftover's name are not copies a save made: kept, and no hang.
  ASSERT_TRUE(FileManager::createDirectoryAtPath(tmp.path() + "/.Cookies.txt.folder", false));
  // "pipe00" matches the pattern but is a FIFO; opening it for reading would block with no writer,
  // so it must be skipped without being opened that way.
  ASSERT_EQ(::mkfifo((tmp.path() + "/.Cookies.txt.pipe00").c_str(), 0600), 0);
  // A save under way: its copy is locked.
  const std::string busy = tmp.path() + "/.Cookies.txt.busy00";
  ASSERT_TRUE(FileManager::createFileAtPath(busy, bytes("being written")));
  // Holding LOCK_EX on this open descriptor stands for a save still writing its copy; the lock
  // lasts until held is closed.
  const int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // What a killed save of this version left, longer than what the next save writes.
  const std::string killed = tmp.path() + "/.Cookies.txt.saving";
  // Being longer than "new", any old bytes kept past the new content would show in the read-back
  // below; its 0644 mode must not reach the saved file either.
  ASSERT_TRUE(FileManager::createFileAtPath(killed, bytes("a secret of a killed save")));
  ::chmod(killed.c_str(), 0644);

  // The save takes over ".Cookies.txt.saving", which is gone afterwards, while the saved file is
  // 0600 with exactly "new".
  ASSERT_TRUE(FileManager::createFileAtPath(path, bytes("new")));
  EXPECT_EQ(readText(path), "new");
  EXPECT_EQ(FileManager::attributesOfItemAtPath(path)->posixPermissions, 0600u);
  EXPECT_FALSE(FileManager::fileExistsAtPath(killed));
  // The cleanup an opening performs, called directly here.
  FileManager::removeLeftoverCopies(path);
  for (const auto& name : leftovers)
    EXPECT_FALSE(FileManager::fileExistsAtPath(tmp.path() + "/" + name)) << name;
  // Every non-matching name keeps its content untouched.
  for (const auto& name : others) EXPECT_EQ(readText(tmp.path() + "/" + name), "other") << name;
  // The locked copy survives because its lock is still held.
  EXPECT_EQ(readText(busy), "being written");
  EXPECT_TRUE(FileManager::fileExistsAtPath(tmp.path() + "/.Cookies.txt.folder"));
  EXPECT_TRUE(FileManager::fileExistsAtPath(tmp.path() + "/.Cookies.txt.pipe00"));
  ::close(held);

  // Once that save is gone (killed), its copy is a leftover too, removed by an opening.
  FileManager::removeLeftoverCopies(path);
  // Once the descriptor is closed and the lock released, the same call removes the copy.
  EXPECT_FALSE(FileManager::fileExistsAtPath(busy));
  EXPECT_EQ(readText(path), "new");
  // What remains: Cookies.txt, the seven other files, the folder and the pipe, 1 + 7 + 2 = 10
  // entries.
  EXPECT_EQ(FileManager::contentsOfDirectoryAtPath(tmp.path())->size(), 1 + others.size() + 2);
}

TEST(FileManager, AtomicWriteRefusesMissingFolderAndFolderTarget) {
  TempDir tmp;
  Error error;
  // A missing parent fails with ENOENT, and the next line checks that the save did not create it.
  EXPECT_FALSE(FileManager::createFileAtPath(tmp.path() + "/missing/file", bytes("x"), &error));
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_FALSE(FileManager::fileExistsAtPath(tmp.path() + "/missing"));

  std::string folder = tmp.path() + "/folder";
  ASSERT_TRUE(FileManager::createDirectoryAtPath(folder, false));
  // A folder as the target fails with EISDIR, and nothing else appears beside it.
  EXPECT_FALSE(FileManager::createFileAtPath(folder, bytes("x"), &error));
  EXPECT_EQ(error.code, EISDIR);
  EXPECT_EQ(*FileManager::contentsOfDirectoryAtPath(tmp.path()), std::vector<std::string>{"folder"});
}

TEST(FileManager, AtomicWriteRefusesWhatIsNotARegularFile) {
  TempDir tmp;
  std::string pipe = tmp.path() + "/pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::string link = tmp.path() + "/link";
  ASSERT_EQ(::symlink(pipe.c_str(), link.c_str()), 0);
  // Both the FIFO and a link to it are refused with a message naming the reason.
  for (const std::string& path : {pipe, link}) {
    Error error;
    EXPECT_FALSE(FileManager::createFileAtPath(path, bytes("png"), &error)) << path;
    EXPECT_NE(error.localizedDescription.find("not a regular file"), std::string::npos) << path;
  }
  // lstat shows both kept their kind: nothing replaced the pipe or the link, and no third entry
  // was added.
  struct stat st;
  ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(FileManager::contentsOfDirectoryAtPath(tmp.path())->size(), 2u);

  // A link to a regular file is still replaced.
  std::string file = tmp.path() + "/file";
  ASSERT_TRUE(FileManager::createFileAtPath(file, bytes("a")));
  std::string fileLink = tmp.path() + "/file-link";
  ASSERT_EQ(::symlink(file.c_str(), fileLink.c_str()), 0);
  // Reading through the link afterwards gives the new content.
  EXPECT_TRUE(FileManager::createFileAtPath(fileLink, bytes("b")));
  EXPECT_EQ(readText(fileLink), "b");
}

TEST(FileManager, FailedWriteKeepsTheOldContent) {
  TempDir tmp;
  std::string path = tmp.path() + "/store";
  ASSERT_TRUE(FileManager::createFileAtPath(path, bytes("previous")));

  // The write dies part-way: the file size limit stops it after 1 KiB.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  // RLIMIT_FSIZE at 1024 bytes makes a larger write fail; SIGXFSZ was set to ignored just before,
  // so the write returns EFBIG instead of the signal ending the process.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Error error;
  // 64 KiB is far past the limit; the limit and handler are restored before any expectation runs.
  bool written = FileManager::createFileAtPath(path, Data(64 * 1024, 'z'), &error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(error.code, EFBIG);
  // The failed save leaves the old content and no temporary copy.
  EXPECT_EQ(readText(path), "previous");
  EXPECT_EQ(*FileManager::contentsOfDirectoryAtPath(tmp.path()), std::vector<std::string>{"store"});
}

TEST(FileManager, ReaderSeesOnlyWholeVersionsDuringRewrites) {
  TempDir tmp;
  std::string path = tmp.path() + "/shared";
  // Two very different lengths, so a partly replaced or truncated file reads as neither value.
  const std::string a(3000, 'a');
  const std::string b(17, 'b');
  ASSERT_TRUE(FileManager::createFileAtPath(path, bytes(a)));

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  // Counts any read that is not exactly a or b, including "<missing>", so the file must never be
  // absent while it is replaced.
  std::thread reader([&] {
    while (!done) {
      std::string seen = readText(path);
      if (seen != a && seen != b) ++torn;
    }
  });
  // Sixty saves alternate, starting with b at i = 0, while the reader runs.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(FileManager::createFileAtPath(path, bytes(i % 2 ? a : b)));
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
}

TEST(FileManager, ListsWalksAndMeasures) {
  TempDir tmp;
  const std::string& root = tmp.path();
  ASSERT_TRUE(FileManager::createDirectoryAtPath(root + "/sub/deeper", true));
  ASSERT_TRUE(FileManager::createDirectoryAtPath(root + "/empty", false));
  ASSERT_TRUE(FileManager::createFileAtPath(root + "/b.txt", bytes("abc")));
  ASSERT_TRUE(FileManager::createFileAtPath(root + "/sub/a.bin", Data(1000, 7)));
  ASSERT_TRUE(FileManager::createFileAtPath(root + "/sub/deeper/z", Data()));
  // A relative link, so it points at root/sub.
  ASSERT_EQ(::symlink("sub", (root + "/link").c_str()), 0);

  // Names only, in sorted order, without "." or "..".
  EXPECT_EQ(*FileManager::contentsOfDirectoryAtPath(root),
            (std::vector<std::string>{"b.txt", "empty", "link", "sub"}));
  auto walk = FileManager::subpathsOfDirectoryAtPath(root);
  ASSERT_TRUE(walk);
  // The link is listed, not followed.
  EXPECT_EQ(*walk, (std::vector<std::string>{"b.txt", "empty", "link", "sub", "sub/a.bin", "sub/deeper",
                                             "sub/deeper/z"}));

  std::int64_t fileBytes = 0;
  // Sums regular files only: 3 + 1000 + 0 = 1003; the link reports SymbolicLink, so sub/a.bin is
  // not counted twice.
  for (const auto& rel : *walk) {
    auto attrs = FileManager::attributesOfItemAtPath(root + "/" + rel);
    ASSERT_TRUE(attrs) << rel;
    if (attrs->type == FileType::Regular) fileBytes += attrs->size;
  }
  EXPECT_EQ(fileBytes, 1003);

  // Attributes describe the link itself, while fileExistsAtPath follows it and reports a
  // directory.
  auto link = FileManager::attributesOfItemAtPath(root + "/link");
  EXPECT_EQ(link->type, FileType::SymbolicLink);
  bool isDir = false;
  EXPECT_TRUE(FileManager::fileExistsAtPath(root + "/link", &isDir));
  EXPECT_TRUE(isDir);
  EXPECT_EQ(FileManager::attributesOfItemAtPath(root + "/sub")->type, FileType::Directory);
  // An empty folder walks to an empty list, not a failure.
  EXPECT_TRUE(FileManager::subpathsOfDirectoryAtPath(root + "/empty")->empty());

  Error error;
  // A missing folder fails with ENOENT; a file given as a folder fails with ENOTDIR.
  EXPECT_FALSE(FileManager::subpathsOfDirectoryAtPath(root + "/nothing", &error));
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_FALSE(FileManager::contentsOfDirectoryAtPath(root + "/b.txt", &error));
  EXPECT_EQ(error.code, ENOTDIR);
}

TEST(FileManager, AttributesAndAccessChecks) {
  TempDir tmp;
  std::string path = tmp.path() + "/f";
  double before = static_cast<double>(std::time(nullptr));
  ASSERT_TRUE(FileManager::createFileAtPath(path, bytes("12345")));
  auto attrs = FileManager::attributesOfItemAtPath(path);
  ASSERT_TRUE(attrs);
  EXPECT_EQ(attrs->type, FileType::Regular);
  EXPECT_EQ(attrs->size, 5);
  // Loose bounds, 5 seconds before to 60 after, tolerate coarse timestamps and slow machines.
  EXPECT_GE(attrs->modificationDate, before - 5);
  EXPECT_LE(attrs->modificationDate, before + 60);
  EXPECT_GT(attrs->creationDate, 0);
  // Creation time is set and no later than modification, within one second.
  EXPECT_LE(attrs->creationDate, attrs->modificationDate + 1);

  EXPECT_TRUE(FileManager::isReadableFileAtPath(path));
  EXPECT_TRUE(FileManager::isWritableFileAtPath(path));
  EXPECT_TRUE(FileManager::isDeletableFileAtPath(path));
  // Each check on a missing path answers false rather than failing.
  EXPECT_FALSE(FileManager::isReadableFileAtPath(path + "x"));
  EXPECT_FALSE(FileManager::isWritableFileAtPath(path + "x"));
  EXPECT_FALSE(FileManager::isDeletableFileAtPath(path + "x"));
  EXPECT_FALSE(FileManager::fileExistsAtPath(""));

  Error error;
  EXPECT_FALSE(FileManager::attributesOfItemAtPath(path + "x", &error));
  EXPECT_EQ(error.code, ENOENT);
  // The error text names the path it failed on.
  EXPECT_NE(error.localizedDescription.find(path + "x"), std::string::npos);
}

TEST(FileManager, ReadsOnlyRegularFiles) {
  TempDir tmp;
  Error error;
  // A missing file gives ENOENT; a folder gives EISDIR.
  EXPECT_FALSE(FileManager::contentsAtPath(tmp.path() + "/none", &error));
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_FALSE(FileManager::contentsAtPath(tmp.path(), &error));
  EXPECT_EQ(error.code, EISDIR);
  Data big(200 * 1024);
  // i * 31 wraps mod 256, so the bytes vary across the whole 200 KiB buffer.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31);
  ASSERT_TRUE(FileManager::createFileAtPath(tmp.path() + "/big", big));
  EXPECT_EQ(*FileManager::contentsAtPath(tmp.path() + "/big"), big);
  // Within a limit: up to it exactly, and not a byte past it, by the size or as read.
  EXPECT_EQ(*FileManager::contentsAtPath(tmp.path() + "/big", &error, big.size()), big);
  EXPECT_FALSE(FileManager::contentsAtPath(tmp.path() + "/big", &error, big.size() - 1));
  EXPECT_EQ(error.code, EFBIG);
  // A file whose size says nothing of its contents (the kernel's) is read whole all the same.
  auto status = FileManager::contentsAtPath("/proc/self/status");
  ASSERT_TRUE(status);
  error = {};
  // With a reported size of 0, only the bytes actually read can exceed the 16-byte limit.
  EXPECT_FALSE(FileManager::contentsAtPath("/proc/self/status", &error, 16)) << "past the limit as read";
  EXPECT_EQ(error.code, EFBIG);
  const std::string text = stringFromData(*status);
  // The first line, a later field and the final newline together show the whole file was read.
  EXPECT_EQ(text.rfind("Name:", 0), 0u);
  EXPECT_NE(text.find("\nVmRSS:"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

TEST(FileManager, WorksInAProcessStartedWithoutStandardInput) {
  // Started with standard input closed (as a service may be), the first file opened gets
  // descriptor 0: a valid one.
  TempDir tmp;
  // Keeps a copy of standard input so descriptor 0 can be restored afterwards.
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  ::close(0);
  // Both calls run while descriptor 0 is free; results are checked only after it is restored.
  const bool written = FileManager::createFileAtPath(tmp.path() + "/f", dataFromString("zero"));
  const auto read = FileManager::contentsAtPath(tmp.path() + "/f");
  // POSIX hands out the lowest free descriptor, so 0 here confirms that the calls above really had
  // 0 available.
  const int first = ::open(tmp.path().c_str(), O_RDONLY);  // which descriptor a file gets now
  if (first >= 0) ::close(first);
  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_TRUE(written);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, dataFromString("zero"));
  EXPECT_EQ(first, 0) << "descriptor 0 was free for the reads above";
}

TEST(FileManager, RemovesFilesLinksAndTrees) {
  TempDir tmp;
  const std::string& root = tmp.path();
  ASSERT_TRUE(FileManager::createDirectoryAtPath(root + "/tree/x/y", true));
  ASSERT_TRUE(FileManager::createFileAtPath(root + "/tree/x/y/f", bytes("1")));
  ASSERT_TRUE(FileManager::createFileAtPath(root + "/target", bytes("kept")));
  ASSERT_EQ(::symlink("target", (root + "/link").c_str()), 0);

  // Removing a link deletes only the link; its target keeps its content.
  EXPECT_TRUE(FileManager::removeItemAtPath(root + "/link"));
  EXPECT_EQ(readText(root + "/target"), "kept");
  // A folder is removed with everything below it.
  EXPECT_TRUE(FileManager::removeItemAtPath(root + "/tree"));
  EXPECT_FALSE(FileManager::fileExistsAtPath(root + "/tree"));
  Error error;
  // A second removal fails with ENOENT.
  EXPECT_FALSE(FileManager::removeItemAtPath(root + "/tree", &error));
  EXPECT_EQ(error.code, ENOENT);
}

TEST(FileManager, MovesAndCopiesWithoutReplacing) {
  TempDir tmp;
  const std::string& root = tmp.path();
  ASSERT_TRUE(FileManager::createDirectoryAtPath(root + "/src/inner", true));
  ASSERT_TRUE(FileManager::createFileAtPath(root + "/src/inner/f", bytes("data")));
  // A relative link inside src, so its copy resolves to copy/inner/f.
  ASSERT_EQ(::symlink("inner/f", (root + "/src/l").c_str()), 0);

  ASSERT_TRUE(FileManager::copyItemAtPath(root + "/src", root + "/copy"));
  EXPECT_EQ(readText(root + "/copy/inner/f"), "data");
  // The copy keeps the link as a link, and reading through it still gives "data".
  EXPECT_EQ(FileManager::attributesOfItemAtPath(root + "/copy/l")->type, FileType::SymbolicLink);
  EXPECT_EQ(readText(root + "/copy/l"), "data");

  Error error;
  // An existing destination is refused with EEXIST by both copy and move, and the source stays.
  EXPECT_FALSE(FileManager::copyItemAtPath(root + "/src", root + "/copy", &error));
  EXPECT_EQ(error.code, EEXIST);
  EXPECT_FALSE(FileManager::moveItemAtPath(root + "/src", root + "/copy", &error));
  EXPECT_EQ(error.code, EEXIST);
  EXPECT_TRUE(FileManager::fileExistsAtPath(root + "/src"));

  ASSERT_TRUE(FileManager::moveItemAtPath(root + "/src", root + "/moved"));
  EXPECT_FALSE(FileManager::fileExistsAtPath(root + "/src"));
  EXPECT_EQ(readText(root + "/moved/inner/f"), "data");
  // A missing source fails with ENOENT; a failed copy creates no destination.
  EXPECT_FALSE(FileManager::moveItemAtPath(root + "/src", root + "/again", &error));
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_FALSE(FileManager::copyItemAtPath(root + "/src", root + "/again", &error));
  EXPECT_FALSE(FileManager::fileExistsAtPath(root + "/again"));
}
