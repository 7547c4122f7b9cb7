#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <zlib.h>

// Reads one HTTP/1.1 response from the bytes of a connection, strictly and within fixed
// bounds: a head of at most 16 KiB, a body that must stay under a limit (counted after
// any gzip or deflate coding is undone), and only the framings HTTP allows: a single
// well-formed Content-Length, "Transfer-Encoding: chunked", or the end of the connection.
// Anything else is a fault, found as soon as the bytes that show it arrive.
class HttpReplyReader {
public:
    enum class State {
        Reading, // more bytes are needed
        Complete, // the whole body has arrived
        Refused, // a status other than 200, a body over the limit or a coding not understood
        Broken, // not well-formed HTTP
    };

    static constexpr qsizetype headLimit = 16 * 1024;

    // readErrorBodies: an answer with a final status other than 200 (redirects aside) is
    // read to its end like a 200 instead of being refused at its head, for services whose
    // error answers carry a body that says what went wrong.
    explicit HttpReplyReader(qsizetype bodyLimit, bool readErrorBodies = false);
    ~HttpReplyReader();
    HttpReplyReader(const HttpReplyReader &) = delete;
    HttpReplyReader &operator=(const HttpReplyReader &) = delete;

    // Takes the next bytes of the connection; the state says what they made of the reply.
    State feed(const QByteArray &bytes);
    // The connection ended: a body framed by the end of the connection is complete, any
    // other reply is cut off (Broken) unless it was already complete or refused.
    State close();

    State state() const { return state_; }
    // Whether a status line has been read (after any 1xx interim answers).
    bool hasStatus() const { return status_ != 0; }
    int status() const { return status_; }
    // The value of a response header (names without regard to case; repeated headers
    // joined with ", "), or nothing.
    std::optional<QByteArray> header(const QByteArray &name) const;
    const QByteArray &body() const { return body_; }
    // Why the reply was refused or broken.
    const QString &fault() const { return fault_; }
    // Whether the reply is Broken only because the connection ended too soon.
    bool cutOff() const { return cutOff_; }
    // Whether the reply is Refused because its body (or its framing) is over the limit.
    bool oversize() const { return oversize_; }

private:
    enum class Phase { Head, Length, ChunkSize, ChunkData, ChunkEnd, Trailer, UntilClose, Done };

    State fail(State state, const QString &why);
    State tooLarge(const QString &why);
    // One step of reading in the current phase: true when the next phase may go on at
    // once with the pending bytes, false when more bytes are needed or the reply is settled.
    bool step();
    bool stepHead();
    void stepLength();
    bool stepLine(); // a chunk-size line, the end of a chunk, or a trailer line
    bool stepChunkData();
    // The final head or an interim one, then what it says of the body's coding and framing.
    bool readHead();
    bool readCoding();
    bool readFraming();
    bool readLength(const QByteArray &values);
    bool takeBody(const char *data, qsizetype size);
    bool inflateBytes(const char *data, qsizetype size);
    State finishBody();

    qsizetype bodyLimit_;
    bool readErrorBodies_ = false;
    State state_ = State::Reading;
    Phase phase_ = Phase::Head;
    QByteArray pending_; // bytes not yet parsed (head lines, chunk lines)
    QByteArray headers_; // "name: value\n" lines of the final head
    int status_ = 0;
    qint64 remaining_ = 0; // of the announced length or the current chunk
    qint64 coded_ = 0; // coded body bytes taken so far
    qint64 headBytes_ = 0; // of all heads, interim ones included
    qint64 framingBytes_ = 0; // chunk lines and trailers
    bool inflating_ = false;
    bool inflateOpen_ = false;
    bool codingEnded_ = false;
    z_stream stream_{};
    QByteArray body_;
    QString fault_;
    bool cutOff_ = false;
    bool oversize_ = false;
};
