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

// What every temporary file of a save carries after its file's name, before six letters or digits: no person
// names a copy of their own so, and what a killed save left is known by it.
inline constexpr char saveMarker[] = ".orvanta-save-";

// Makes a new empty file beside path, named "<path>.orvanta-save-" and six letters or digits, with mode 0600 and
// open for writing: its descriptor, and its path in `name`. -1 (errno set) when it cannot be made.
int createSaveFile(const std::string& path, std::string& name);

// Replaces the file at path with data, whole or not at all: the bytes go to a new file beside it (made by
// createSaveFile), which takes the old one's place only once every byte was written and flushed to
// the disk; the folder's entry is flushed too. Buffered writers that report a full disk only when they close
// would put a short file in place. The new file gets mode exactly. On failure the old file is untouched, the
// new one is gone, and error (when given) says why; only when the folder cannot be flushed once the new file
// has taken the old one's place is the new file there, with error saying so and `replaced` (when given) true.
// errorCode (when given) gets the system's error number of the step that failed.
bool saveWhole(const std::string& path, const std::string& data, unsigned mode, std::string* error = nullptr,
               int* errorCode = nullptr, bool* replaced = nullptr);

// The free space for an unprivileged writer on the file system that holds path (a folder), in bytes; -1 when
// the system cannot tell.
long long freeSpace(const std::string& path);

// 0 when a file in folder can get a second name (a hard link); otherwise the system's error number of the step
// that failed: making the probe file, or linking it (EPERM or EOPNOTSUPP where the file system has no hard
// links). The probe, named probeName (a free name), is gone again in either case.
int hardLinkError(const std::string& folder, const std::string& probeName);

// What tells one file from another: the same file under any of its names, and a different one after any
// change of its contents' size or time.
struct FileId {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modifiedNs = 0;
    bool operator==(const FileId& other) const;
    bool operator!=(const FileId& other) const { return !(*this == other); }
};

// A folder held open. Paths below it are walked one component at a time, and no link is ever followed, in any
// component: a link or anything else that is no folder where a folder is named refuses the walk. The names its
// other calls take are plain names of entries right in it.
class Folder {
public:
    enum class Walk { Opened, Missing, Refused };

    Folder() = default; // closed
    // The folder at path, which is taken as it is named (links in it included); closed when it cannot be opened.
    explicit Folder(const std::string& path);
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool isOpen() const { return fd >= 0; }
    // Opens the folder at relative ("" is this one) into `into`.
    Walk walk(const std::string& relative, Folder& into) const;

    // The entry's identity, the link itself for a link; nothing when there is none.
    std::optional<FileId> idOf(const std::string& name) const;
    Kind kindOf(const std::string& name) const;
    // Renames an entry onto another name in this folder, replacing what stood there in one step.
    bool rename(const std::string& from, const std::string& to) const;
    // Gives the entry a second name (a link itself gets one, not what it points to).
    bool link(const std::string& existing, const std::string& name) const;
    // Removes a name that is no folder; a name that is gone counts as removed.
    bool remove(const std::string& name) const;
    // Removes an empty folder.
    bool removeFolder(const std::string& name) const;
    // Renames an entry of any kind onto a name that is free; false, and nothing changes, when one stands there.
    bool renameToFree(const std::string& from, const std::string& to) const;
    // The contents of a regular file, read without blocking (a FIFO or a device never holds up the caller);
    // nothing when the name is no regular file, cannot be read or holds more than maxBytes.
    std::optional<std::string> readRegularFile(const std::string& name, long long maxBytes) const;

private:
    int fd = -1;
};

// The lock a process takes on changes of a file, at a name of its own beside it ("<file>.lock"), among processes
// that take it this way. Only a regular file at that name counts, and it is opened without blocking: a FIFO, a
// socket, a device, a folder or a link there refuses the lock at once. The system lets go when the holder's
// process ends, however it ends. Another holder is waited for at most waitMs. Let go, the lock file is removed
// when it is empty, as every lock leaves it; a file of someone's that carries the name stays.
class LockFile {
public:
    LockFile(const std::string& path, int waitMs);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    bool held() const { return fd >= 0; }
    // Why it is not held: the system's error number; ENXIO when something other than a regular file stands at
    // the name, EWOULDBLOCK when another holder kept it past the wait.
    int error() const { return failure; }

private:
    std::string path;
    int fd = -1;
    int failure = 0;
};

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
