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

} // namespace orv::files
