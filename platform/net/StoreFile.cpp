#include "platform/net/StoreFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"

namespace platform::storefile {

std::string escapeField(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

ReadResult forEachLine(const std::string& path, const std::function<void(const std::string&)>& line,
                       int* error) {
  // A leftover copy may hold what the file no longer does (a login removed since).
  FileManager::removeLeftoverCopies(path);
  Error failure;
  auto contents = FileManager::contentsAtPath(path, &failure);
  if (!contents) {
    if (error) *error = failure.code ? static_cast<int>(failure.code) : EIO;
    return failure.code == ENOENT ? ReadResult::Absent : ReadResult::Failed;
  }
  std::istringstream in(stringFromData(*contents));
  std::string text;
  while (std::getline(in, text)) line(text);
  return ReadResult::Read;
}

bool write(const std::string& path, const std::string& text, bool ownerOnly, int* error) {
  std::string folder = path.substr(0, path.rfind('/'));
  FileManager::createDirectoryAtPath(folder, true);
  // Created owner-only first: the atomic replacement keeps an existing file's permissions.
  if (ownerOnly && !FileManager::fileExistsAtPath(path)) {
    FileManager::createFileAtPath(path, {});
    ::chmod(path.c_str(), 0600);
  }
  Error failure;
  if (FileManager::createFileAtPath(path, dataFromString(text), &failure)) return true;
  if (error)
    *error = failure.domain == POSIXErrorDomain && failure.code ? static_cast<int>(failure.code) : EIO;
  return false;
}

namespace {

std::string causeOf(int error) {
  if (error == EINVAL) return "not a regular file";
  if (error == EIO) return "an I/O error";
  return std::strerror(error);
}

}  // namespace

void sayFailedRead(std::string_view what, const std::string& path, int error, bool& said) {
  if (said) return;
  said = true;
  std::fprintf(stderr,
               "kavro: %.*s could not be read from %s (%s): none are used, and the file is kept as it is, "
               "tried again at each use\n",
               static_cast<int>(what.size()), what.data(), path.c_str(), causeOf(error).c_str());
}

void sayUnsavedChange(std::string_view what, bool& said) {
  if (said) return;
  said = true;
  std::fprintf(stderr, "kavro: a change to %.*s was not saved: their file could not be read\n",
               static_cast<int>(what.size()), what.data());
}

void sayFailedSave(std::string_view what, int error, std::string& said) {
  std::string cause;
  if (error == ENOSPC || error == EDQUOT)
    cause = "the disk is full";
  else if (error == EROFS || error == EACCES || error == EPERM)
    cause = "the file is read-only";
  else if (error == EIO)
    cause = "an I/O error";
  else
    cause = std::strerror(error);
  if (cause == said) return;
  said = cause;
  std::fprintf(stderr,
               "kavro: %.*s could not be saved: %s; the file keeps what it held, and the change is kept for "
               "this session and saved with the next one\n",
               static_cast<int>(what.size()), what.data(), cause.c_str());
}

std::optional<std::string> saveInTurn(const std::string& path, std::string_view what,
                                      const std::function<bool()>& merge,
                                      const std::function<std::string()>& text, std::string& saveFailureSaid,
                                      bool& unsavedChangeSaid) {
  const std::string folder = path.substr(0, path.rfind('/'));
  FileManager::createDirectoryAtPath(folder, true);
  const FolderTurn turn(folder);
  if (!turn.held()) {
    sayFailedSave(what, errno, saveFailureSaid);
    return std::nullopt;
  }
  if (!merge()) {
    sayUnsavedChange(what, unsavedChangeSaid);
    return std::nullopt;
  }
  std::string written = text();
  int error = 0;
  if (!write(path, written, true, &error)) {
    sayFailedSave(what, error, saveFailureSaid);
    return std::nullopt;
  }
  saveFailureSaid.clear();
  return written;
}

}  // namespace platform::storefile
