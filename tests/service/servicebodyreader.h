#pragma once

#include "servicereply.h"

#include <QtGlobal>

// Takes a request body piece by piece as it arrives, for routes whose bodies are too large to keep: the
// connection holds none of it. Runs on the service thread.
class ServiceBodyReader {
public:
    // More: go on; Drop: the connection closes at once; Stall: nothing more is read or answered.
    enum class Step { More, Drop, Stall };

    virtual ~ServiceBodyReader() = default;
    virtual Step take(const char* data, qint64 size) = 0;
    // Once the whole body has arrived.
    virtual ServiceReply finish() = 0;
};
