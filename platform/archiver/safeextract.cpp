#include "safeextract.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace orv::archiver {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw ExtractError(what);
}

[[noreturn]] void failErrno(const std::string& what)
{
    const std::string message = what + ": " + (errno == ELOOP ? "is a link, not followed" : std::strerror(errno));
    // What it unpacks to is known where the extraction started, which tells it.
    if (errno == ENOSPC || errno == EDQUOT)
        throw NoRoomError(message, 0);
    // A link met where a folder or file is expected shows as ELOOP under O_NOFOLLOW.
    fail(message);
}

[[noreturn]] void failArchive(archive* reader, const std::string& what)
{
    const char* reason = archive_error_string(reader);
    fail(what + ": " + (reason ? reason : "damaged or incomplete"));
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    int get() const { return m_fd; }

    // Some write errors (a full disk on NFS, for one) show only here.
    void closeChecked(const std::string& what)
    {
        if (::close(std::exchange(m_fd, -1)) != 0)
            failErrno(what);
    }

private:
    int m_fd;
};

struct Entry {
    std::string path; // as named in the archive, for messages
    std::vector<std::string> parts;
    bool isFolder;
    mode_t mode;
    std::int64_t size; // -1 when the archive does not say
};

// Kept free on the output folder's file system beyond everything an archive unpacks to.
constexpr std::int64_t spaceMargin = std::int64_t(256) << 20;

bool startsWithDriveLetter(const std::string& path)
{
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// Releases are made on Windows too, so '\\' separates components as '/' does.
std::vector<std::string> components(const std::string& path)
{
    if (path.empty())
        fail("an entry has an empty name");
    if (path[0] == '/' || path[0] == '\\' || startsWithDriveLetter(path))
        fail(path + ": absolute path");
    std::vector<std::string> parts;
    for (std::size_t begin = 0; begin <= path.size();) {
        const std::size_t end = std::min(path.find_first_of("/\\", begin), path.size());
        std::string part = path.substr(begin, end - begin);
        if (part == "..")
            fail(path + ": path leads out of the output folder");
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        begin = end + 1;
    }
    return parts;
}

// Bytes of a UTF-8 sequence from its lead byte; 0 for a byte no sequence starts with.
std::size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xc2 && lead < 0xe0)
        return 2;
    if (lead >= 0xe0 && lead < 0xf0)
        return 3;
    return lead >= 0xf0 && lead < 0xf5 ? 4 : 0;
}

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool isUtf8(const std::string& text)
{
    constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = sequenceLength(lead);
        if (length == 0 || i + length > text.size())
            return false;
        std::uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3f);
        }
        if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

Entry checkedEntry(archive_entry* header)
{
    const char* name = archive_entry_pathname(header);
    if (!name)
        fail("an entry's name cannot be read");
    const std::string path = name;
    // A name that is not UTF-8 here could not be named by the updater, nor removed with the rest of its folder.
    if (!isUtf8(path))
        fail("an entry's name is in no known character set");
    const mode_t type = archive_entry_filetype(header);
    if (type == AE_IFLNK || archive_entry_hardlink(header))
        fail(path + ": links are refused");
    if (type != AE_IFREG && type != AE_IFDIR)
        fail(path + ": only files and folders are taken");
    const std::int64_t size = archive_entry_size_is_set(header) ? archive_entry_size(header) : -1;
    Entry entry{path, components(path), type == AE_IFDIR, archive_entry_perm(header), size};
    if (entry.parts.empty() && !entry.isFolder)
        fail(path + ": a file without a name");
    return entry;
}

// A FIFO named as the archive must not block the open, hence O_NONBLOCK (no effect on a regular file).
Fd openArchiveFile(const std::string& archivePath)
{
    Fd file(::open(archivePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0)
        failErrno("cannot open " + archivePath);
    if (!S_ISREG(info.st_mode))
        fail(archivePath + ": not a file");
    return file;
}

// libarchive falls back to its streaming zip reader where it finds no end-of-directory record (an empty zip
// needs that reader), and it takes a download cut off after the last file's data as complete. So a zip must
// end in that record, with its comment if it has one.
bool endsWithZipDirectory(const Fd& file)
{
    constexpr std::size_t recordSize = 22;
    constexpr std::size_t longestComment = 0xffff;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || info.st_size < off_t(recordSize))
        return false;
    const std::size_t tailSize = std::min(std::size_t(info.st_size), recordSize + longestComment);
    std::vector<unsigned char> tail(tailSize);
    if (::pread(file.get(), tail.data(), tailSize, info.st_size - off_t(tailSize)) != ssize_t(tailSize))
        return false;
    for (std::size_t at = tailSize - recordSize + 1; at-- > 0;) {
        const std::size_t commentSize = tail[at + 20] | std::size_t(tail[at + 21]) << 8;
        if (std::memcmp(&tail[at], "PK\5\6", 4) == 0 && at + recordSize + commentSize == tailSize)
            return true;
    }
    return false;
}

bool isZip(archive* reader)
{
    return (archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
}

using EntryVisitor = std::function<void(const Entry&, archive*)>;

// No decompression filters: these formats carry their own, and no outside program is ever started.
void supportFormats(archive* reader)
{
    archive_read_support_format_7zip(reader);
    archive_read_support_format_zip(reader);
    archive_read_support_format_rar(reader);
    archive_read_support_format_rar5(reader);
    archive_read_support_format_tar(reader);
    // Zip tools on Chinese Windows store names in GBK without the UTF-8 flag; flagged names stay UTF-8.
    if (archive_read_set_format_option(reader, "zip", "hdrcharset", "GBK") != ARCHIVE_OK)
        failArchive(reader, "zip names in GBK");
}

// Reads the archive from its start and hands each checked entry to visit, with the reader at its data.
void forEachEntry(const std::string& archivePath, const EntryVisitor& visit)
{
    const Fd file = openArchiveFile(archivePath);
    const std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
    supportFormats(reader.get());
    if (archive_read_open_fd(reader.get(), file.get(), 64 * 1024) != ARCHIVE_OK)
        failArchive(reader.get(), archivePath);
    archive_entry* header = nullptr;
    int status = ARCHIVE_OK;
    // A warning (a name that cannot be converted, for one) counts as an error: the result would not be the release.
    while ((status = archive_read_next_header(reader.get(), &header)) == ARCHIVE_OK)
        visit(checkedEntry(header), reader.get());
    if (status != ARCHIVE_EOF)
        failArchive(reader.get(), archivePath);
    if (isZip(reader.get()) && !endsWithZipDirectory(file))
        fail(archivePath + ": cut off (the zip directory's end is missing)");
}

// The way to the output folder is the caller's choice, so links on it are followed; a link at the folder's own
// name is not: someone put it there after the caller made the folder, to have the archive unpacked elsewhere.
Fd openOutputFolder(const std::string& outDir)
{
    for (std::size_t slash = outDir.find('/', 1);; slash = outDir.find('/', slash + 1)) {
        const std::string prefix = outDir.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            failErrno("cannot create " + prefix);
        if (slash == std::string::npos)
            break;
    }
    Fd folder(::open(outDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        failErrno("cannot open " + outDir);
    return folder;
}

// The free space the output folder's file system offers.
std::int64_t measuredFreeSpace(const Fd& folder)
{
    struct statvfs info {};
    if (::fstatvfs(folder.get(), &info) != 0)
        failErrno("cannot read the free space of the output folder");
    return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
}

// What may still be written; an archive whose sizes lie is stopped when it has written that much.
class SpaceBudget {
public:
    SpaceBudget(std::int64_t free, std::int64_t needed)
        : left(free - spaceMargin)
    {
        if (needed > left)
            throw NoRoomError("unpacks to " + std::to_string(needed) + " bytes, more than the free space allows", needed);
    }

    void take(std::size_t bytes, const std::string& entryPath)
    {
        left -= std::int64_t(bytes);
        taken += std::int64_t(bytes);
        if (left < 0)
            throw NoRoomError(entryPath + ": the archive unpacks to more than the free space allows", taken);
    }

    std::int64_t written() const { return taken; }

private:
    std::int64_t left;
    std::int64_t taken = 0;
};

Fd enterFolder(const Fd& parent, const std::string& name, const std::string& entryPath)
{
    if (::mkdirat(parent.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
        failErrno(entryPath + ": cannot create folder " + name);
    Fd folder(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        failErrno(entryPath + ": cannot open folder " + name);
    return folder;
}

// The folder holding the entry's first count components, each created if missing.
Fd openFolders(const Fd& out, const Entry& entry, std::size_t count)
{
    Fd folder(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0));
    if (folder.get() < 0)
        failErrno(entry.path);
    for (std::size_t i = 0; i < count; ++i)
        folder = enterFolder(folder, entry.parts[i], entry.path);
    return folder;
}

// No setuid, setgid, sticky or group/other write; the owner keeps access so the updater can move things on.
mode_t folderMode(mode_t mode)
{
    return (mode & 0755) | 0700;
}

mode_t fileMode(mode_t mode)
{
    return (mode & 0755) | 0600;
}

void writeAllAt(const Fd& file, const char* data, std::size_t size, off_t offset, const std::string& entryPath)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(file.get(), data, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            failErrno(entryPath + ": cannot write");
        data += written;
        offset += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Blocks land at their offsets, so the holes of a sparse entry stay holes. Returns the end of the data.
std::int64_t copyData(archive* reader, const Fd& file, const std::string& entryPath, SpaceBudget& budget)
{
    std::int64_t end = 0;
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            return end;
        if (status != ARCHIVE_OK)
            failArchive(reader, entryPath);
        budget.take(size, entryPath);
        writeAllAt(file, static_cast<const char*>(block), size, off_t(offset), entryPath);
        end = std::max(end, std::int64_t(offset) + std::int64_t(size));
    }
}

// A hole at the end of an entry brings no data: the size comes from the entry, as tar restores it.
void setEntrySize(const Fd& file, const Entry& entry, std::int64_t dataEnd)
{
    if (entry.size < 0)
        return;
    if (dataEnd > entry.size)
        fail(entry.path + ": holds more data than its size says");
    if (::ftruncate(file.get(), off_t(entry.size)) != 0)
        failErrno(entry.path + ": cannot set its size");
}

// Only a regular file is replaced: whatever else stands there (a link above all) stops the extraction.
void refuseNonFile(const Fd& folder, const std::string& name, const std::string& entryPath)
{
    struct stat info {};
    if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode))
        fail(entryPath + ": something other than a file is already there");
}

std::string tempName()
{
    static unsigned counter = 0;
    return ".7z-part-" + std::to_string(::getpid()) + '-' + std::to_string(++counter);
}

// Written under a temporary name and renamed into place: the rename replaces a file without ever writing
// through a link or into another hard link of it.
void writeFile(const Fd& folder, const std::string& name, const Entry& entry, archive* reader, SpaceBudget& budget)
{
    refuseNonFile(folder, name, entry.path);
    const std::string temp = tempName();
    Fd file(::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0)
        failErrno(entry.path + ": cannot create");
    try {
        setEntrySize(file, entry, copyData(reader, file, entry.path, budget));
        if (::fchmod(file.get(), fileMode(entry.mode)) != 0)
            failErrno(entry.path + ": cannot set permissions");
        file.closeChecked(entry.path + ": cannot write");
        if (::renameat(folder.get(), temp.c_str(), folder.get(), name.c_str()) != 0)
            failErrno(entry.path + ": cannot put in place");
    } catch (...) {
        ::unlinkat(folder.get(), temp.c_str(), 0);
        throw;
    }
}

void extractEntry(const Fd& out, const Entry& entry, archive* reader, SpaceBudget& budget)
{
    // A folder named "." is the output folder itself, which stays as the caller made it.
    if (entry.parts.empty())
        return;
    if (entry.isFolder) {
        const Fd folder = openFolders(out, entry, entry.parts.size());
        if (::fchmod(folder.get(), folderMode(entry.mode)) != 0)
            failErrno(entry.path + ": cannot set permissions");
        return;
    }
    const Fd folder = openFolders(out, entry, entry.parts.size() - 1);
    writeFile(folder, entry.parts.back(), entry, reader, budget);
}

} // namespace

void extractArchive(const std::string& archivePath, const std::string& outDir, std::optional<std::int64_t> freeSpace)
{
    std::int64_t needed = 0;
    forEachEntry(archivePath,
                 [&needed](const Entry& entry, archive*) { needed += std::max<std::int64_t>(entry.size, 0); });
    const Fd out = openOutputFolder(outDir);
    SpaceBudget budget(freeSpace ? *freeSpace : measuredFreeSpace(out), needed);
    try {
        forEachEntry(archivePath,
                     [&out, &budget](const Entry& entry, archive* reader) { extractEntry(out, entry, reader, budget); });
    } catch (const NoRoomError& error) {
        throw NoRoomError(error.what(), std::max({error.unpacked, needed, budget.written()}));
    }
}

} // namespace orv::archiver
