#include "rawfiles.h"

#include <cerrno>
#include <climits>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    const std::optional<std::vector<FolderEntry>> entries = copy < 0 ? std::nullopt : readEntries(copy);
    if (!entries)
        return false;
    bool removed = true;
    for (const FolderEntry& entry : *entries) {
        if (entry.kind == Kind::Folder) {
            const int child = ::openat(fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

FolderLock::FolderLock(const std::string& folder)
    : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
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
