#pragma once
// Internal to the credential and cookie stores: one entry a line of tab-separated fields, kept in a
// file under the library folder.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::storefile {

// Tabs, line ends and "%" are escaped so that one entry stays one line of tab-separated fields.
std::string escapeField(std::string_view s);

enum class ReadResult {
  Read,
  Absent,  // nothing at the path: an empty store
  Failed   // there but unreadable (EIO, EACCES, ...): what it holds is unknown, so it must not be replaced
};

// Calls `line` for each line of the file; for none when it is absent or could not be read (the
// system's error then in *error: EINVAL for what is not a regular file). Removes first the copies
// that saves of the file killed before their rename left beside it.
ReadResult forEachLine(const std::string& path, const std::function<void(const std::string&)>& line,
                       int* error = nullptr);

// Replaces the file with text, creating its folder; false when it could not be written, with the
// system's error in *error. An ownerOnly file is created readable by its owner alone.
bool write(const std::string& path, const std::string& text, bool ownerOnly, int* error = nullptr);

// Says on standard error that what (a person's name for the file's contents) could not be saved,
// and why, once per cause: `said` keeps the cause said last (cleared when a save works, so that a
// later failure is said again). The file keeps what it held; memory keeps the change, and the
// next save writes it.
void sayFailedSave(std::string_view what, int error, std::string& said);

// Says once (said keeps that it was) that what could not be read, and why: none of it is used, and
// the file is kept as it is, neither read as empty nor written over, until a read works.
void sayFailedRead(std::string_view what, const std::string& path, int error, bool& said);
// Says once that a change to what was not saved, as its file could not be read.
void sayUnsavedChange(std::string_view what, bool& said);

// Saves a store's file for its owner alone, in one turn of its folder (made if missing), as another
// process may have saved since this one read: merge() reads the file again and makes the store's
// changes over it (false when it could not be read: nothing is written), then the file gets text().
// The text written, or nothing when it was not; what went wrong is said once under what, as the
// two above say it.
std::optional<std::string> saveInTurn(const std::string& path, std::string_view what,
                                      const std::function<bool()>& merge,
                                      const std::function<std::string()>& text, std::string& saveFailureSaid,
                                      bool& unsavedChangeSaid);

}  // namespace platform::storefile
