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
