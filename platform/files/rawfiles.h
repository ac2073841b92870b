#pragma once
// Files and folders named by raw bytes, as the file system holds them: no name is ever converted to text,
// and no link is ever followed.

#include <optional>
#include <string>
#include <vector>

namespace orv::files {

enum class Kind { Missing, File, Folder, Link, Other };

struct FolderEntry {
    std::string name;
    Kind kind;
};

// What stands at path, the path's last component itself when it is a link.
Kind kindOf(const std::string& path);

// The entries of a folder, "." and ".." left out; nothing when it cannot be read (too long a path included).
std::optional<std::vector<FolderEntry>> listFolder(const std::string& path);

// True when the system takes path in a call whole: not longer than its limit, no component too long.
bool pathFits(const std::string& path);

// Removes path and everything under it, at any depth and whatever the names. A link is removed, never what
// it points to. False when something stayed.
bool removeTree(const std::string& path);

// Writes what the system still holds in memory for the file system of path to its disk.
bool flushFileSystem(const std::string& path);

// Replaces the file at path with data, whole or not at all: the bytes go to a new file beside it (named path
// and six more characters), which takes the old one's place only once every byte was written and flushed to
// the disk; the folder's entry is flushed too. Buffered writers that report a full disk only when they close
// would put a short file in place. The new file gets mode exactly. On failure the old file is untouched, the
// new one is gone, and error (when given) says why; only when the folder cannot be flushed once the new file
// has taken the old one's place is the new file there, with error saying so.
bool saveWhole(const std::string& path, const std::string& data, unsigned mode, std::string* error = nullptr);

// The free space for an unprivileged writer on the file system that holds path (a folder), in bytes; -1 when
// the system cannot tell.
long long freeSpace(const std::string& path);

// A claim on a folder that only one process holds at a time, among processes that claim it this way. It does
// not wait, and the system lets go when the holder's process ends, however it ends.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return fd >= 0; }

private:
    int fd = -1;
};

} // namespace orv::files
