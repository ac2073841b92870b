// Initialisation, error log, files and client set-up.
#include "storagekit.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storagekit {
namespace {

// A neutral address: the real region host is not known to this project.
constexpr const char* placeholderRegion = "https://storage-region.invalid";

// Reads errno, so it has to be called straight after the failing system call; other calls in
// between may overwrite the reason.
KitError systemError(const char* what)
{
    return {codeFile, std::string(what) + ": " + std::strerror(errno)};
}

} // namespace

void globalInit()
{
    // Threads that arrive during the first call wait here until libcurl's global set-up has
    // finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void logError(const char* format, const KitError& error)
{
    const std::string described = std::to_string(error.code) + " " + error.message;
    std::string line = format;
    // The search resumes behind the inserted text, so a "%E" inside an error message is not
    // expanded again. "put: %E" with code -2 and message "timeout" gives "put: -2 timeout".
    for (size_t at = line.find("%E"); at != std::string::npos; at = line.find("%E", at + described.size()))
        line.replace(at, 2, described);
    std::fprintf(stderr, "%s\n", line.c_str());
}

// On success the caller owns *file and releases it with fileClose.
KitError fileOpen(const char* path, File** file)
{
    *file = nullptr;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return systemError("open");
    *file = new File{fd};
    return {};
}

KitError fileStat(File* file, FileInfo* info)
{
    struct stat st = {};
    if (::fstat(file->fd, &st) != 0)
        return systemError("stat");
    // A directory can be opened read-only too, so it is turned away here.
    if (!S_ISREG(st.st_mode))
        return {codeFile, "not a regular file"};
    info->size = int64_t(st.st_size);
    // Widened to 64 bits before multiplying: 5 s and 7 ns give 5000000007.
    info->mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return {};
}

void fileClose(File* file)
{
    if (!file)
        return;
    ::close(file->fd);
    delete file;
}

// Replaces the whole client, so clientUseAutoRegion must come after it. A bufferSize of zero or
// less keeps the default.
void clientInit(Client* client, const char* accessKey, const char* secretKey, int64_t bufferSize)
{
    *client = Client{};
    client->accessKey = accessKey ? accessKey : "";
    client->secretKey = secretKey ? secretKey : "";
    if (bufferSize > 0)
        client->bufferSize = bufferSize;
    const char* region = std::getenv("ORVANTA_STORAGE_REGION_URL");
    client->regionUrl = region && *region ? region : placeholderRegion;
}

void clientUseAutoRegion(Client* client, bool)
{
    // Plain http hosts are refused whatever is asked.
    client->autoRegion = true;
}

} // namespace storagekit
