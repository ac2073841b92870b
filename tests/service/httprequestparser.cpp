/*
 * Turns buffered bytes into a ServiceRequest in two stages. feed() collects bytes until the blank
 * line that ends the head, then parses the request line and headers and settles from them how long
 * the body is and whether it streams. A body that does not stream is collected until complete and
 * decoded as a form, while a streaming one is left to the caller. Complete, Failed and Streaming
 * are final until reset().
 */
#include "httprequestparser.h"

#include <QUrl>

#include <utility>

namespace {

const QByteArray headTerminator("\r\n\r\n");

QString decodeFormPart(QByteArray part)
{
    // Before percent-decoding, so an encoded plus survives: "a+b%2Bc" becomes "a b+c".
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

QList<QPair<QString, QString>> decodeForm(const QByteArray& body)
{
    QList<QPair<QString, QString>> form;
    for (const QByteArray& pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first "=" separates, and a pair without one has a null value: "a=1=2&b" gives
        // "a" with "1=2" and "b" with none.
        const int eq = pair.indexOf('=');
        form.append({decodeFormPart(pair.left(eq < 0 ? pair.size() : eq)),
                     eq < 0 ? QString() : decodeFormPart(pair.mid(eq + 1))});
    }
    return form;
}

} // namespace

HttpRequestParser::HttpRequestParser(qint64 maxBytes, std::function<bool(const ServiceRequest&)> streamsBody)
    : m_maxBytes(maxBytes)
    , m_streamsBody(std::move(streamsBody))
{
}

void HttpRequestParser::reset()
{
    m_buffer.clear();
    // A fresh request, since parseHeaderLines() appends to the headers already there.
    m_request = ServiceRequest();
    m_bodyLength = 0;
    m_headParsed = false;
    m_continueRequested = false;
    m_failureStatus = 0;
    m_status = Status::Incomplete;
    m_streaming = false;
}

QByteArray HttpRequestParser::takeBuffered()
{
    return std::exchange(m_buffer, QByteArray());
}

HttpRequestParser::Status HttpRequestParser::feed(const QByteArray& bytes)
{
    if (m_status != Status::Incomplete)
        return m_status;
    m_buffer += bytes;
    if (hasHead())
        return takeBody();
    const int headEnd = m_buffer.indexOf(headTerminator);
    // A head that never ends must not grow the buffer without limit.
    if (headEnd < 0)
        return m_buffer.size() > m_maxBytes ? fail(413) : Status::Incomplete;
    return parseHead(headEnd);
}

bool HttpRequestParser::takeContinueRequest()
{
    return std::exchange(m_continueRequested, false);
}

HttpRequestParser::Status HttpRequestParser::parseHead(int headEnd)
{
    // Splitting at "\n" leaves a "\r" on the lines, which the trimming here and in
    // parseHeaderLines() removes.
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    if (!parseRequestLine(lines.first().trimmed()) || !parseHeaderLines(lines.mid(1)))
        return fail(400);
    m_headParsed = true;
    const int headBytes = headEnd + headTerminator.size();
    m_buffer.remove(0, headBytes);
    const Status framing = checkBodyFraming(headBytes);
    if (framing != Status::Incomplete)
        return framing;
    // No interim reply is needed when the whole body came along with the head.
    m_continueRequested = m_request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0
        && m_buffer.size() < m_bodyLength;
    if (m_streaming)
        return m_status = Status::Streaming;
    return takeBody();
}

bool HttpRequestParser::parseRequestLine(const QByteArray& line)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !parts.at(2).startsWith("HTTP/"))
        return false;
    const QUrl url = QUrl::fromEncoded(parts.at(1));
    m_request.method = parts.at(0);
    m_request.path = url.path();
    m_request.query = QUrlQuery(url);
    return url.isValid();
}

bool HttpRequestParser::parseHeaderLines(const QList<QByteArray>& lines)
{
    for (const QByteArray& line : lines) {
        const int colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        m_request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return true;
}

HttpRequestParser::Status HttpRequestParser::checkBodyFraming(int headBytes)
{
    // Bodies are measured by Content-Length alone, so chunked ones are refused.
    if (!m_request.header("Transfer-Encoding").isEmpty())
        return fail(411);
    const QByteArray lengthHeader = m_request.header("Content-Length");
    bool ok = true;
    const qint64 length = lengthHeader.isEmpty() ? 0 : lengthHeader.toLongLong(&ok);
    if (!ok || length < 0)
        return fail(400);
    m_streaming = m_streamsBody && m_streamsBody(m_request);
    // Subtracting on the limit's side avoids overflow for a huge length. With a limit of 4194304
    // and a head of 304 bytes, a body may have up to 4194000.
    if (!m_streaming && length > m_maxBytes - headBytes)
        return fail(413);
    m_bodyLength = length;
    // Incomplete means here that the framing is acceptable and parseHead() can go on.
    return Status::Incomplete;
}

HttpRequestParser::Status HttpRequestParser::takeBody()
{
    if (m_buffer.size() < m_bodyLength)
        return Status::Incomplete;
    m_request.body = m_buffer.left(int(m_bodyLength));
    m_request.form = decodeForm(m_request.body);
    m_buffer.clear();
    m_status = Status::Complete;
    return m_status;
}

HttpRequestParser::Status HttpRequestParser::fail(int status)
{
    m_failureStatus = status;
    m_status = Status::Failed;
    return m_status;
}
