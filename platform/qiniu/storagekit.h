#pragma once
// The object-storage client kit: puts a file into object storage in parts, resumable through records in a
// folder, authorised by an upload token alone. Blocking; every call runs on the caller's thread.
//
// Protocol (ours), all over https with the server's certificate verified, every request carrying the upload
// token in the header "Authorization: UpToken <token>" (never in an address). Replies are JSON; a failure is
// any status but 200, with {"error": text}.
//   GET  <region>/storage/v1/region                         -> {"hosts": ["https://host:port", ...]}
//        <region> is the region host: ORVANTA_STORAGE_REGION_URL, else a neutral placeholder.
//   POST <host>/storage/v1/uploads  {"key", "size", "partSize"} -> {"uploadId"}
//   PUT  <host>/storage/v1/part?uploadId=U&part=N            body: the part's bytes, "Content-MD5: <base64>"
//        when part MD5s are on; parts count from 1, each partSize long but the last -> {"md5": hex}
//        A digest that does not match the bytes is refused (400).
//   GET  <host>/storage/v1/parts?uploadId=U                  -> {"parts": [{"part", "size", "md5"}, ...]}
//        404 when the host no longer knows the upload.
//   POST <host>/storage/v1/complete?uploadId=U  {"parts": count} -> {"key", "hash"}
//        hash: hex MD5 of the parts' 16-byte MD5s concatenated in order, "-", the part count.
//
// Codes of KitError: 200 success; an HTTP status the host answered with; or one of the negative kit codes.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace storagekit {

inline constexpr int codeOk = 200;
inline constexpr int codeFile = -1;      // opening, reading or statting the file failed, or the read stopped
inline constexpr int codeTransport = -2; // no answer: connection, TLS, time-out, plain http refused
inline constexpr int codeAborted = -3;   // the abort check asked to stop
inline constexpr int codeReply = -4;     // an answer the kit cannot read
inline constexpr int codeRecord = -5;    // the record folder or a record cannot be used
inline constexpr int codeArgument = -6;  // a token or key the kit refuses to send

struct KitError {
    int code = codeOk;
    std::string message; // never holds the token
    bool ok() const { return code == codeOk; }
};

// Before any other call; repeated calls are harmless.
void globalInit();

// Writes `format` to standard error with "%E" replaced by the code and message.
void logError(const char* format, const KitError& error);

// ---- files ----
struct File {
    int fd = -1;
};
struct FileInfo {
    int64_t size = 0;
    int64_t mtimeNs = 0; // modification time, ns since the epoch
};
// `path` in the local 8-bit encoding; read-only. *file is null on failure.
KitError fileOpen(const char* path, File** file);
KitError fileStat(File* file, FileInfo* info);
void fileClose(File* file);

// ---- records ----
// Records are files in one folder, readable and writable by their owner only. A record never holds the
// upload token: its name is a digest, its contents the upload id, the file's size and modification time,
// the part size and the parts done.
struct FileRecorder {
    std::string folder;
};
struct UploadRecord {
    std::string name;     // the file name in the recorder's folder
    std::string uploadId; // empty until the host gave one
    int64_t fileSize = 0;
    int64_t mtimeNs = 0;
    int64_t partSize = 0;
    std::map<int, std::string> partsDone; // part number -> hex MD5 (empty when MD5s are off)
};
KitError createFileRecorder(const std::string& folder, FileRecorder* recorder);
// The record name of one file put under one key with one token.
std::string recorderKey(const std::string& uploadToken, const std::string& version, const std::string& key,
                        const std::string& localPath);
// *usable is true when a record of that name exists and matches the file's size and modification time; a
// record that does not match, or cannot be read, is removed. *record is filled either way (fresh when not
// usable).
KitError recorderRead(const FileRecorder& recorder, const std::string& name, const FileInfo& info,
                      UploadRecord* record, bool* usable);
KitError recorderWrite(const FileRecorder& recorder, const UploadRecord& record);
void recorderRemove(const FileRecorder& recorder, const std::string& name);

// ---- client ----
struct Client {
    std::string accessKey; // unused: the upload token alone authorises
    std::string secretKey;
    int64_t bufferSize = 32768; // bytes asked of the reader at a time
    std::string regionUrl;
    bool autoRegion = false;
    int connectTimeoutMs = 10000;
    int lowSpeedSeconds = 30;   // a transfer under 1 KiB/s this long fails (and its part is tried again)
};
// The region host from ORVANTA_STORAGE_REGION_URL, else a placeholder; the CA of ORVANTA_CA_FILE is trusted
// besides the system's.
void clientInit(Client* client, const char* accessKey, const char* secretKey, int64_t bufferSize);
// The put asks the region host for the token's upload hosts. Only https hosts are ever used.
void clientUseAutoRegion(Client* client, bool https);

// ---- multipart put ----
// Bytes read at a 64-bit offset: the count, 0 at the end of the file, -1 on error or when stopped. Called on
// the put's sending threads, one call at a time.
using ReadAt = int64_t (*)(File* file, char* buffer, int64_t bytesToRead, int64_t offset);
struct Reader {
    File* file = nullptr;
    ReadAt readAt = nullptr;
};

// All zero: one try a part, 4 MiB parts, no MD5s, no notifications, no record.
struct PutOptions {
    int64_t partSize = 0;
    int tries = 0;
    int partMd5 = 0; // 1: each part's MD5 is computed and sent with it
    void (*partNotify)(int partNumber) = nullptr; // after each part the host has, resumed ones included
    void (*partErrorNotify)(int partNumber, const KitError& error) = nullptr; // each failed try
    // Polled during every request, on the thread making it (at least once a second, also while nothing
    // moves): true stops the put.
    bool (*abortCheck)() = nullptr;
    const FileRecorder* recorder = nullptr;
    UploadRecord* record = nullptr; // the open record (from recorderRead); kept up to date, removed on success
};

struct PutResult {
    std::string key;
    std::string hash;
};

// Sends the parts the host does not have yet, up to six at once, each read, hashed and sent by a thread of
// its own on a connection of its own (at most six parts in memory), then completes the upload. The calling
// thread takes the parts' results in part order: notifications come on it in that order, and the record gets
// every part the host confirmed, also those beyond a part that failed. Returns only once those threads
// have ended.
KitError multipartPut(Client& client, const std::string& uploadToken, const std::string& key, const Reader& reader,
                      int64_t size, const PutOptions& options, PutResult* result);

} // namespace storagekit
