#pragma once

#include "servicereply.h"

#include <QtGlobal>

#include <functional>

class QObject;

// Takes a request body piece by piece as it arrives, for routes whose bodies are too large to keep: the
// connection holds none of it. Runs on the service thread.
class ServiceBodyReader {
public:
    // More: go on; Drop: the connection closes at once; Stall: nothing more is read or answered.
    enum class Step { More, Drop, Stall };
    using Answer = std::function<void(const ServiceReply& reply)>;

    virtual ~ServiceBodyReader() = default;
    virtual Step take(const char* data, qint64 size) = 0;
    // Once the whole body has arrived: `answer` gets the reply at once or, when the reply waits for work on
    // another thread, later on `context`'s thread, never once `context` has gone. The reader is kept until
    // then, so the service thread goes on with other connections meanwhile.
    virtual void finish(QObject* context, Answer answer) = 0;
};
