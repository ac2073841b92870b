#pragma once
// One request of the kit's protocol over https, on a fresh libcurl handle.

#include "storagekit.h"

#include <string>

namespace storagekit::detail {

struct HttpCall {
    const char* method = "GET";
    std::string url;
    std::string uploadToken;
    std::string contentMd5; // base64; sent when not empty
    const char* body = nullptr;
    int64_t bodySize = 0;
    bool json = false; // the body is JSON
    bool (*abortCheck)() = nullptr;
};

// The requests of one put, one after the other: libcurl keeps the connection and TLS session between them.
class HttpSession {
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // 200 with the reply's body, else the status and the reply's "error" text, or a kit code.
    KitError send(const Client& client, const HttpCall& call, std::string* reply);

private:
    void* m_curl;
};

// True when every byte is printable ASCII: a token or id that goes into a header or an address.
bool headerSafe(const std::string& text);

} // namespace storagekit::detail
