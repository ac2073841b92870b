#pragma once

#include "servicerequest.h"

#include <functional>

// Assembles one HTTP/1.1 request from bytes that may arrive in any split.
class HttpRequestParser {
public:
    // Streaming: the head is parsed and the body, of any length, is the caller's to read (takeBuffered, then
    // the bytes that follow); the parser takes no more bytes.
    enum class Status { Incomplete, Complete, Failed, Streaming };

    // `streamsBody` says from a parsed head whether its body streams.
    explicit HttpRequestParser(qint64 maxBytes, std::function<bool(const ServiceRequest&)> streamsBody = {});

    Status feed(const QByteArray& bytes);
    // Ready for the next request on the same connection.
    void reset();
    // True once, when the client waits for "100 Continue" before sending the body.
    bool takeContinueRequest();
    int failureStatus() const { return m_failureStatus; }
    bool hasHead() const { return m_headParsed; }
    // Head fields are filled as soon as the head is parsed; body and form once complete.
    const ServiceRequest& request() const { return m_request; }
    qint64 bodyLength() const { return m_bodyLength; }
    // The body bytes that arrived with the head.
    QByteArray takeBuffered();

private:
    Status parseHead(int headEnd);
    bool parseRequestLine(const QByteArray& line);
    bool parseHeaderLines(const QList<QByteArray>& lines);
    Status checkBodyFraming(int headBytes);
    Status takeBody();
    Status fail(int status);

    const qint64 m_maxBytes;
    const std::function<bool(const ServiceRequest&)> m_streamsBody;
    bool m_streaming = false;
    QByteArray m_buffer;
    ServiceRequest m_request;
    qint64 m_bodyLength = 0;
    bool m_headParsed = false;
    bool m_continueRequested = false;
    int m_failureStatus = 0;
    Status m_status = Status::Incomplete;
};
