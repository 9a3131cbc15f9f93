#pragma once
// Card files are never written in place: a write goes to a temporary file
// beside the card file, and closing moves it over the card file in one step
// after the previous version has been copied into the card's ".backups"
// folder. Everything here runs with the store mutex held by the caller.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "persist/card_store.h"
#include "platform/platform.h"

// Opens a host file for the card layer; other openers may use it meanwhile.
// Anything but a regular file is refused without waiting on it.
std::FILE* mcOpenHostFile(const std::filesystem::path& path, const char* mode,
                          platform::FileOpenFailure* failure = nullptr);

// True for the flags that give a file a temporary file: write access in the
// low two bits, append, create or truncate.
bool mcOpensForWrite(int32_t flags);

// The ending of every temporary file of a card write; the guest never sees
// such a file.
inline constexpr const char* kMcTemporarySuffix = ".ps2tmp";

// Creates a new, empty temporary file of this process for the card file,
// held while the result lives: DATA.<pid>-0.ps2tmp, or the first of
// DATA.<pid>-1.ps2tmp ... DATA.<pid>-1023.ps2tmp that does not exist yet.
// Nothing found at a name is removed or written through, so another
// process's temporary file is never touched. Empty when none could be
// created.
platform::HeldTemporaryFile mcCreateTempFile(const std::filesystem::path& cardFile);

// False, with one line on standard error, for a file larger than a whole
// card holds: no game wrote it, and it is neither copied nor replaced.
bool mcFitsOnCard(const std::filesystem::path& file);

// Copies source into the temporary file, replacing what it holds; refused
// for a source that does not fit on a card, and, without being waited on,
// for one that is no longer a regular file (*failure says so).
bool mcSeedTempFile(const std::filesystem::path& source, const std::filesystem::path& temporary,
                    platform::FileOpenFailure* failure = nullptr);

// The stream of a new temporary file for the card file, holding its current
// contents unless the flags truncate; the entry gets the temporary file's
// path and hold, and commitOnClose when closing must replace the card file
// even without a write. Null on failure, with *failure telling of a card
// file that is not a regular file.
std::FILE* mcOpenForWrite(const std::filesystem::path& cardFile, int32_t flags, McOpenFile& entry,
                          platform::FileOpenFailure* failure = nullptr);

// Closes the entry's stream and, for a write with something to commit and
// no failed write or flush, backs the card file up and replaces it, holding
// the card folder's lock against other processes meanwhile. 0, or -5 when
// the host failed, the card file does not fit on a card or is there and
// cannot be read; a failed write leaves the card file as it was.
int32_t mcCloseEntry(McOpenFile& entry);

// `to` replaced by `from` in one step; refused when `to` names anything but
// a regular file or nothing.
bool mcReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the card file into the backup folder and keeps its five newest
// backups. Failures are reported and never stop the caller.
void mcBackupFile(int port, const std::filesystem::path& cardFile);

// The rename behind sceMcRename and sceMcSetFileInfo: 0, -4 or -5. An
// existing file at `to` is backed up and replaced, under the card folder's
// lock, unless it does not fit on a card or cannot be read.
int32_t mcRenameFile(int port, const std::filesystem::path& from, const std::filesystem::path& to);

// True when the card folder may be emptied: it is no symbolic link, and
// neither the file-system root nor a folder that holds the home or the
// working folder. A refusal is reported on standard error.
bool mcIsClearableCardFolder(const std::filesystem::path& card);

// Deletes everything inside the folder; links are removed, never followed.
void mcClearFolder(const std::filesystem::path& folder);

// Name a card entry the card refuses, on standard error once a run however
// often the guest asks for it: anything but a regular file ("cannot open"),
// and a file that is there and cannot be read, which the card keeps as it
// is ("cannot read").
void mcNameRefusedEntry(const std::filesystem::path& host, const std::string& reason);
void mcNameUnreadableFile(const std::filesystem::path& host, const std::string& reason);

// True, with the file named, when a card file is there and cannot be read
// (a denied permission, a read error, a link loop): nothing replaces or
// removes it in this run, as its contents were never seen.
bool mcKeepsUnreadableFile(const std::filesystem::path& host);

// Host file checks whose errors count as "no".
bool mcPathExists(const std::filesystem::path& path);
bool mcIsFolder(const std::filesystem::path& path);

// Removal whose failure changes nothing for the caller.
void mcRemoveQuietly(const std::filesystem::path& path);
