// Upload records: one small text file per file and key, owner-only, written whole or not at all.
#include "kithttp.h"
#include "rawfiles.h"
#include "storagekit.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storagekit {
namespace {

// A file whose first line differs is rejected by parseRecord and then deleted by recorderRead, so
// changing this text discards the existing records.
constexpr const char* recordHeader = "storagekit-record 1";
constexpr size_t maxRecordBytes = 1024 * 1024;

std::string pathOf(const FileRecorder& recorder, const std::string& name)
{
    return recorder.folder + "/" + name;
}

// Two digits a byte, high half first: 0x3f becomes "3f".
std::string hex(const unsigned char* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Our own records only: no link is followed and a file of another user is not read.
bool readOwnFile(const std::string& path, std::string* contents)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    // The checks use the open descriptor, not the path, so they apply to the very file that is
    // read below even if the path is replaced meanwhile.
    const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && size_t(st.st_size) <= maxRecordBytes;
    char buffer[4096];
    for (ssize_t got = 0; own && (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        contents->append(buffer, size_t(got));
    ::close(fd);
    return own;
}

// Lines after the header may come in any order and unknown field names are skipped, but a blank
// line or a missing value rejects the record. On false *record may be partly filled, so the caller
// must discard it.
bool parseRecord(const std::string& text, UploadRecord* record)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != recordHeader)
        return false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        fields >> field;
        if (field == "upload")
            fields >> record->uploadId;
        else if (field == "size")
            fields >> record->fileSize;
        else if (field == "mtime")
            fields >> record->mtimeNs;
        else if (field == "partsize")
            fields >> record->partSize;
        else if (field == "part") {
            int number = 0;
            std::string md5;
            fields >> number >> md5;
            // "part 3 -" stores an empty MD5 for part 3, the mark of a part sent without a digest.
            record->partsDone[number] = md5 == "-" ? std::string() : md5;
        }
        if (fields.fail())
            return false;
    }
    // Both start out empty or zero, so a record lacking its "upload" or "partsize" line fails
    // here.
    return detail::headerSafe(record->uploadId) && record->partSize > 0;
}

// Must stay in step with parseRecord, which splits at white space. An empty MD5 is written as "-"
// because an empty field would read back as missing.
std::string formatRecord(const UploadRecord& record)
{
    std::ostringstream out;
    out << recordHeader << "\nupload " << record.uploadId << "\nsize " << record.fileSize << "\nmtime "
        << record.mtimeNs << "\npartsize " << record.partSize << '\n';
    for (const auto& [number, md5] : record.partsDone)
        out << "part " << number << ' ' << (md5.empty() ? "-" : md5) << '\n';
    return out.str();
}

} // namespace

// The folder has to exist already; it is not created. On failure *recorder stays unchanged.
KitError createFileRecorder(const std::string& folder, FileRecorder* recorder)
{
    struct stat st = {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {codeRecord, "no record folder " + folder};
    recorder->folder = folder;
    return {};
}

std::string recorderKey(const std::string& uploadToken, const std::string& version, const std::string& key,
                        const std::string& localPath)
{
    // A digest: the token is in no file name either.
    const std::string material = version + '\0' + uploadToken + '\0' + key + '\0' + localPath;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(material.data(), material.size(), digest, &length, EVP_sha256(), nullptr);
    // SHA-256 gives 32 bytes, hence 64 hex digits and a name of 79 characters without any slash.
    return "storagekit-" + hex(digest, length) + ".rec";
}

// Returns success in every case; whether there is something to resume shows only in *usable.
KitError recorderRead(const FileRecorder& recorder, const std::string& name, const FileInfo& info,
                      UploadRecord* record, bool* usable)
{
    // The empty upload id makes resumeOrStart begin a new upload, while size and time are already
    // set for the record written then.
    const UploadRecord fresh{name, {}, info.size, info.mtimeNs, 0, {}};
    *record = fresh;
    *usable = false;
    std::string text;
    const std::string path = pathOf(recorder, name);
    if (!readOwnFile(path, &text)) {
        if (errno != ENOENT)
            ::unlink(path.c_str());
        return {};
    }
    // Parsed into a separate record, so a half-read file leaves nothing behind in *record.
    UploadRecord stored{name, {}, 0, 0, 0, {}};
    *usable = parseRecord(text, &stored) && stored.fileSize == info.size && stored.mtimeNs == info.mtimeNs;
    if (*usable)
        *record = stored;
    else
        ::unlink(path.c_str());
    return {};
}

// Writes the entire record anew each time. The put calls this after each finished part and ignores
// a failure, which costs only the chance to resume.
KitError recorderWrite(const FileRecorder& recorder, const UploadRecord& record)
{
    std::string error;
    if (!orv::files::saveWhole(pathOf(recorder, record.name), formatRecord(record), 0600, &error))
        return {codeRecord, "record: " + error};
    return {};
}

void recorderRemove(const FileRecorder& recorder, const std::string& name)
{
    ::unlink(pathOf(recorder, name).c_str());
}

} // namespace storagekit
