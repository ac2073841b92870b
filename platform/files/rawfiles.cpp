/*
 * Wraps Linux file calls for listing, removing, saving and locking. Work below a folder goes
 * through open descriptors and the *at calls, so a parent renamed midway can't redirect it, and
 * entries are examined without following links. A save runs in a fixed order: fill a temporary
 * file, flush it, rename it over the target, flush the folder. LockFile pairs flock with a check
 * that the name still leads to the locked file, since a holder may delete it on release.
 */
#include "rawfiles.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace orv::files {
namespace {

Kind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return Kind::File;
    if (S_ISDIR(mode))
        return Kind::Folder;
    return S_ISLNK(mode) ? Kind::Link : Kind::Other;
}

// Reads every entry of the open folder fd (which it takes over); nothing on a read error.
std::optional<std::vector<FolderEntry>> readEntries(int fd)
{
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    errno = 0;
    while (const dirent* item = ::readdir(folder)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        const Kind kind = ::fstatat(::dirfd(folder), item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
                              ? kindOfMode(info.st_mode)
                              : Kind::Missing;
        entries.push_back({name, kind});
    }
    const bool complete = errno == 0;
    ::closedir(folder);
    return complete ? std::optional(std::move(entries)) : std::nullopt;
}

// Empties the folder open as fd, relative to it, so the depth of the tree never meets the path limit.
bool removeContents(int fd)
{
    // readEntries closes what it is given, so it gets a duplicate and fd stays usable for the
    // unlinkat calls below. The duplicate is closed before the first removal, which leaves one
    // open descriptor per level of recursion.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    const std::optional<std::vector<FolderEntry>> entries = copy < 0 ? std::nullopt : readEntries(copy);
    if (!entries)
        return false;
    bool removed = true;
    for (const FolderEntry& entry : *entries) {
        if (entry.kind == Kind::Folder) {
            const int child = ::openat(fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The new result stands left of `&& removed`, so the remaining entries are still tried
            // after one has failed; the other way round, the first failure would skip them.
            removed = child >= 0 && removeContents(child) && removed;
            if (child >= 0)
                ::close(child);
            removed = ::unlinkat(fd, entry.name.c_str(), AT_REMOVEDIR) == 0 && removed;
        } else {
            removed = ::unlinkat(fd, entry.name.c_str(), 0) == 0 && removed;
        }
    }
    return removed;
}

bool writeAll(int fd, const std::string& data)
{
    std::size_t written = 0;
    // write may take only a part: if it accepts 4 of 10 bytes, the next pass offers the 6 left
    // from offset 4. A call interrupted by a signal is repeated.
    while (written < data.size()) {
        const ssize_t count = ::write(fd, data.data() + written, data.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += std::size_t(count);
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    // "/a/b.cfg" gives "/a", "/b.cfg" gives "/", and "b.cfg", with no slash, gives ".".
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Some file systems cannot flush a folder; that is no failure of the save.
bool flushFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    return flushed;
}

// The lock file at path, made when missing; -1 with errno set when what stands there is no regular file
// (ENXIO), or cannot be opened. O_NONBLOCK: opening a FIFO never waits for a writer.
int openLockFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        return fd;
    ::close(fd);
    errno = ENXIO;
    return -1;
}

// Whether path still names the file open as fd.
bool namesOpenFile(const std::string& path, int fd)
{
    // Inode numbers are unique only within one file system, so the device is compared too. lstat
    // keeps a link put at the name from passing for the file it points to.
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev
           && open.st_ino == named.st_ino;
}

struct Failure {
    std::string* text;
    int* code;
};

// The result is false in every case, so a caller can report and leave in one return. The code
// comes in as a value because cleanup calls may change errno first.
bool failWith(const Failure& failure, const std::string& what, int code)
{
    if (failure.text)
        *failure.text = what + ": " + std::strerror(code);
    if (failure.code)
        *failure.code = code;
    return false;
}

} // namespace

Kind kindOf(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? kindOfMode(info.st_mode) : Kind::Missing;
}

std::optional<std::vector<FolderEntry>> listFolder(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? std::nullopt : readEntries(fd);
}

bool pathFits(const std::string& path)
{
    // PATH_MAX counts the closing null byte, so a path of exactly that size is already too long;
    // NAME_MAX doesn't count it. For "/a/bc" the components measure 0 and 1 in the loop and 2
    // after it.
    if (path.size() >= PATH_MAX)
        return false;
    std::size_t begin = 0;
    for (std::size_t end; (end = path.find('/', begin)) != std::string::npos; begin = end + 1) {
        if (end - begin > NAME_MAX)
            return false;
    }
    return path.size() - begin <= NAME_MAX;
}

bool removeTree(const std::string& path)
{
    if (kindOf(path) != Kind::Folder)
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    // The folder may have been swapped for a link since kindOf looked; O_NOFOLLOW then makes the
    // open fail, so the link's target isn't emptied.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool emptied = fd >= 0 && removeContents(fd);
    if (fd >= 0)
        ::close(fd);
    return emptied && ::rmdir(path.c_str()) == 0;
}

bool flushFileSystem(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::syncfs(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return flushed;
}

int createSaveFile(const std::string& path, std::string& name)
{
    // mkostemp replaces the six X in place, so name holds the real path afterwards. Staying in the
    // target's folder matters to saveWhole, as rename can't cross file systems.
    name = path + saveMarker + "XXXXXX";
    return ::mkostemp(name.data(), O_CLOEXEC);
}

bool saveWhole(const std::string& path, const std::string& data, unsigned mode, std::string* errorText, int* errorCode,
               bool* replaced)
{
    if (replaced)
        *replaced = false;
    const Failure error{errorText, errorCode};
    std::string temporary;
    const int fd = createSaveFile(path, temporary);
    if (fd < 0)
        return failWith(error, "cannot make " + temporary, errno);
    // fchmod sets the mode whatever the umask. fsync has to come before the rename below: a crash
    // could otherwise leave the target's name on a file whose data never reached the disk.
    const bool written = ::fchmod(fd, mode_t(mode)) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    // close may overwrite errno, so the write's error is kept first; errno is used only when the
    // close alone failed.
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        const int code = written ? errno : writeError;
        ::unlink(temporary.c_str());
        return failWith(error, "cannot write " + temporary, code);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return failWith(error, "cannot replace " + path, code);
    }
    if (replaced)
        *replaced = true;
    return flushFolder(folderOf(path)) || failWith(error, "cannot flush the folder of " + path, errno);
}

long long freeSpace(const std::string& path)
{
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        return -1;
    return (long long)(info.f_bavail) * (long long)(info.f_frsize);
}

int hardLinkError(const std::string& folder, const std::string& probeName)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    const std::string second = probeName + "-link";
    int error = 0;
    const int probe = ::openat(dir, probeName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (probe < 0) {
        error = errno;
    } else {
        ::close(probe);
        if (::linkat(dir, probeName.c_str(), dir, second.c_str(), 0) != 0)
            error = errno;
        ::unlinkat(dir, second.c_str(), 0);
        ::unlinkat(dir, probeName.c_str(), 0);
    }
    ::close(dir);
    return error;
}

bool FileId::operator==(const FileId& other) const
{
    // Size and time are compared because an edit in place keeps the inode, and a deleted file's
    // inode number can go to a new file.
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
}

Folder::Folder(const std::string& path)
    : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

Folder::~Folder()
{
    if (fd >= 0)
        ::close(fd);
}

Folder::Folder(Folder&& other) noexcept
    : fd(std::exchange(other.fd, -1))
{
}

Folder& Folder::operator=(Folder&& other) noexcept
{
    if (this != &other) {
        if (fd >= 0)
            ::close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

Folder::Walk Folder::walk(const std::string& relative, Folder& into) const
{
    // Starts from a duplicate, so into gets a descriptor of its own even for "", where the loop
    // doesn't run. into is changed only on success.
    Folder current;
    current.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (current.fd < 0)
        return Walk::Refused;
    std::size_t begin = 0;
    while (begin < relative.size()) {
        // "a/b" yields "a" with begin at 2, then "b" with begin at 4, which ends the loop. A
        // leading or doubled slash gives an empty name and is refused; a single trailing one is
        // accepted.
        std::size_t end = relative.find('/', begin);
        if (end == std::string::npos)
            end = relative.size();
        const std::string name = relative.substr(begin, end - begin);
        begin = end + 1;
        if (name.empty() || name == "." || name == "..")
            return Walk::Refused;
        Folder next;
        next.fd = ::openat(current.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // ENOENT at any level gives Missing; a link, a plain file or a lack of permission gives
        // Refused.
        if (next.fd < 0)
            return errno == ENOENT ? Walk::Missing : Walk::Refused;
        current = std::move(next);
    }
    into = std::move(current);
    return Walk::Opened;
}

std::optional<FileId> Folder::idOf(const std::string& name) const
{
    struct stat info {};
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FileId{info.st_dev, info.st_ino, info.st_size,
                  (long long)(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

Kind Folder::kindOf(const std::string& name) const
{
    struct stat info {};
    return ::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? kindOfMode(info.st_mode) : Kind::Missing;
}

bool Folder::rename(const std::string& from, const std::string& to) const
{
    return ::renameat(fd, from.c_str(), fd, to.c_str()) == 0;
}

bool Folder::link(const std::string& existing, const std::string& name) const
{
    return ::linkat(fd, existing.c_str(), fd, name.c_str(), 0) == 0;
}

bool Folder::remove(const std::string& name) const
{
    return ::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT;
}

bool Folder::removeFolder(const std::string& name) const
{
    return ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0;
}

bool Folder::renameToFree(const std::string& from, const std::string& to) const
{
    if (::renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two errors mean the flag or the call isn't supported. Any other, such as EEXIST for a
    // taken name, is left in errno for the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot refuse to replace: the name is checked first.
    if (kindOf(to) == Kind::Missing)
        return rename(from, to);
    errno = EEXIST;
    return false;
}

std::optional<std::string> Folder::readRegularFile(const std::string& name, long long maxBytes) const
{
    const int file = ::openat(fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<std::string> contents;
    if (::fstat(file, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxBytes) {
        contents.emplace();
        char block[65536];
        ssize_t count = 0;
        // The fstat size turns away a file already too big; the test here stops one that grows
        // while it is read, so at most maxBytes plus one block is held.
        while ((count = ::read(file, block, sizeof block)) > 0 && (long long)(contents->size()) <= maxBytes)
            contents->append(block, std::size_t(count));
        if (count < 0 || (long long)(contents->size()) > maxBytes)
            contents.reset();
    }
    ::close(file);
    return contents;
}

LockFile::LockFile(const std::string& path, int waitMs)
    : path(path)
{
    // With waitMs 25 the tries fall at about 0, 10, 20 and 30 ms, and the last one gives up; 0
    // means a single try.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Opened afresh on each pass: the last holder may have deleted the file, and a lock on a
        // deleted file keeps nobody out.
        fd = openLockFile(path);
        if (fd < 0) {
            failure = errno;
            return;
        }
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        failure = locked ? 0 : errno;
        // Locked, the name may have been removed by its last holder meanwhile: the lock is on what stands there now.
        if (locked && namesOpenFile(path, fd))
            return;
        ::close(fd);
        fd = -1;
        // failure is 0 here when the lock was won on a file whose name is gone; that case and a
        // busy lock both go round again.
        if (failure != 0 && failure != EWOULDBLOCK)
            return;
        if (std::chrono::steady_clock::now() >= deadline) {
            // Covers the 0 case too, where error() would otherwise report no failure though held()
            // is false.
            failure = EWOULDBLOCK;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

LockFile::~LockFile()
{
    if (fd < 0)
        return;
    struct stat info {};
    // Removed while held, so a process that opened it meanwhile finds it gone and takes the next one.
    if (::fstat(fd, &info) == 0 && info.st_size == 0 && namesOpenFile(path, fd))
        ::unlink(path.c_str());
    ::close(fd);
}

FolderLock::FolderLock(const std::string& folder)
    : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    // The lock sits on the folder itself, so no lock file is left behind, and closing the
    // descriptor releases it. A failed flock of any kind leaves held() false.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fd = -1;
    }
}

FolderLock::~FolderLock()
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace orv::files
