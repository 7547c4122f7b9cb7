#include "data/http_reply_reader.h"

#include <QList>

#include <algorithm>
#include <charconv>

namespace {

// A chunk-size line ("1f;ext=1") is short; a longer one is not a chunk header.
constexpr qsizetype lineLimit = 1024;
// All chunk-size lines, chunk ends and trailers of one body together.
constexpr qint64 framingLimit = 64 * 1024;

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool allDigits(const QByteArray &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One run of ASCII digits within 64 bits.
std::optional<qint64> decimal(const QByteArray &text)
{
    if (!allDigits(text))
        return std::nullopt;
    qint64 value = 0;
    const auto [end, code] = std::from_chars(text.constData(), text.constData() + text.size(), value);
    if (code != std::errc() || end != text.constData() + text.size())
        return std::nullopt;
    return value;
}

// No NUL anywhere in a head, and a carriage return only where it ends a line.
bool cleanHead(const QByteArray &head)
{
    for (qsizetype i = 0; i < head.size(); ++i) {
        if (head[i] == '\0' || (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')))
            return false;
    }
    return true;
}

// The status of a status line "HTTP/1.x SSS reason", or nothing when it is not one.
std::optional<int> statusOf(const QByteArray &line)
{
    const QByteArray start = line.trimmed();
    if (!start.startsWith("HTTP/1.") || start.size() < 12 || start[8] != ' ' || (start.size() > 12 && start[12] != ' '))
        return std::nullopt;
    const std::optional<qint64> status = decimal(start.mid(9, 3));
    if (!status || *status < 100)
        return std::nullopt;
    return int(*status);
}

// The header lines after the status line as "name:value\n" lines, values trimmed, or
// nothing when one is malformed: no colon, a space before it, or obsolete line folding.
std::optional<QByteArray> headerLines(const QList<QByteArray> &lines)
{
    QByteArray headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line[0] == ' ' || line[0] == '\t' || line.left(colon).contains(' ')
            || line.left(colon).contains('\t'))
            return std::nullopt;
        headers += line.left(colon) + ':' + line.mid(colon + 1).trimmed() + '\n';
    }
    return headers;
}

// The size of a chunk-size line ("1f;ext=1"), or nothing when it is not one.
std::optional<qint64> chunkSize(const QByteArray &line)
{
    const qsizetype semicolon = line.indexOf(';');
    const QByteArray size = (semicolon < 0 ? line : line.left(semicolon)).trimmed();
    qint64 value = 0;
    const auto [last, code] = std::from_chars(size.constData(), size.constData() + size.size(), value, 16);
    if (size.isEmpty() || code != std::errc() || last != size.constData() + size.size() || value < 0)
        return std::nullopt;
    return value;
}

} // namespace

HttpReplyReader::HttpReplyReader(qsizetype bodyLimit, bool readErrorBodies)
    : bodyLimit_(bodyLimit)
    , readErrorBodies_(readErrorBodies)
{
}

HttpReplyReader::~HttpReplyReader()
{
    if (inflateOpen_)
        inflateEnd(&stream_);
}

HttpReplyReader::State HttpReplyReader::tooLarge(const QString &why)
{
    oversize_ = true;
    return fail(State::Refused, why);
}

HttpReplyReader::State HttpReplyReader::fail(State state, const QString &why)
{
    state_ = state;
    phase_ = Phase::Done;
    fault_ = why;
    pending_.clear();
    return state_;
}

std::optional<QByteArray> HttpReplyReader::header(const QByteArray &name) const
{
    std::optional<QByteArray> value;
    for (const QByteArray &line : headers_.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !sameName(line.left(colon), name))
            continue;
        const QByteArray text = line.mid(colon + 1);
        value = value ? *value + ", " + text : text;
    }
    return value;
}

HttpReplyReader::State HttpReplyReader::feed(const QByteArray &bytes)
{
    if (state_ != State::Reading)
        return state_;
    pending_ += bytes;
    while (state_ == State::Reading && step()) { }
    return state_;
}

bool HttpReplyReader::step()
{
    switch (phase_) {
    case Phase::Head:
        return stepHead();
    case Phase::Length:
        stepLength();
        return false;
    case Phase::UntilClose:
        if (!pending_.isEmpty() && !takeBody(pending_.constData(), pending_.size()))
            return false;
        pending_.clear();
        return false;
    case Phase::ChunkSize:
    case Phase::ChunkEnd:
    case Phase::Trailer:
        return stepLine();
    case Phase::ChunkData:
        return stepChunkData();
    case Phase::Done:
        return false;
    }
    return false;
}

bool HttpReplyReader::stepHead()
{
    // Interim answers count towards the limit too, each with its closing blank line. A
    // missing end is judged once no end could still fall within the limit.
    const qsizetype end = pending_.indexOf("\r\n\r\n");
    if ((end >= 0 && headBytes_ + end + 4 > headLimit) || (end < 0 && headBytes_ + pending_.size() >= headLimit)) {
        fail(State::Broken, QStringLiteral("a response head over %1 bytes").arg(headLimit));
        return false;
    }
    if (end < 0)
        return false;
    headBytes_ += end + 4;
    return readHead();
}

void HttpReplyReader::stepLength()
{
    const qsizetype take = qsizetype(std::min<qint64>(remaining_, pending_.size()));
    if (take > 0 && !takeBody(pending_.constData(), take))
        return;
    pending_.remove(0, take);
    remaining_ -= take;
    if (remaining_ == 0)
        finishBody();
}

bool HttpReplyReader::stepLine()
{
    const qsizetype end = pending_.indexOf("\r\n");
    if (end > lineLimit || (end < 0 && pending_.size() > lineLimit + 1)) {
        fail(State::Broken, QStringLiteral("an overlong chunk line"));
        return false;
    }
    if (end < 0)
        return false;
    // Chunk framing and trailers are bounded as a whole, not only line by line.
    framingBytes_ += end + 2;
    if (framingBytes_ > framingLimit) {
        tooLarge(QStringLiteral("over %1 bytes of chunk framing").arg(framingLimit));
        return false;
    }
    const QByteArray line = pending_.left(end);
    pending_.remove(0, end + 2);
    if (phase_ == Phase::ChunkEnd) {
        if (!line.isEmpty()) {
            fail(State::Broken, QStringLiteral("a chunk longer than its size"));
            return false;
        }
        phase_ = Phase::ChunkSize;
    } else if (phase_ == Phase::Trailer) {
        if (line.isEmpty()) {
            finishBody();
            return false;
        }
    } else {
        const std::optional<qint64> size = chunkSize(line);
        if (!size) {
            fail(State::Broken, QStringLiteral("a malformed chunk size"));
            return false;
        }
        remaining_ = *size;
        phase_ = *size == 0 ? Phase::Trailer : Phase::ChunkData;
    }
    return true;
}

bool HttpReplyReader::stepChunkData()
{
    const qsizetype take = qsizetype(std::min<qint64>(remaining_, pending_.size()));
    if (take == 0 || !takeBody(pending_.constData(), take))
        return false;
    pending_.remove(0, take);
    remaining_ -= take;
    if (remaining_ == 0)
        phase_ = Phase::ChunkEnd;
    return true;
}

HttpReplyReader::State HttpReplyReader::close()
{
    if (state_ != State::Reading)
        return state_;
    if (phase_ == Phase::UntilClose)
        return finishBody();
    cutOff_ = true;
    return fail(State::Broken,
                phase_ == Phase::Head && !hasStatus() && pending_.isEmpty()
                    ? QStringLiteral("the connection closed before an answer arrived")
                    : QStringLiteral("the connection closed inside the reply"));
}

bool HttpReplyReader::readHead()
{
    const qsizetype end = pending_.indexOf("\r\n\r\n");
    const QByteArray head = pending_.left(end);
    pending_.remove(0, end + 4);
    if (!cleanHead(head)) {
        fail(State::Broken, QStringLiteral("a NUL or a lone carriage return in the response head"));
        return false;
    }
    const QList<QByteArray> lines = head.split('\n');
    const std::optional<int> status = statusOf(lines.first());
    if (!status) {
        fail(State::Broken, QStringLiteral("not an HTTP response"));
        return false;
    }
    const std::optional<QByteArray> headers = headerLines(lines);
    if (!headers) {
        fail(State::Broken, QStringLiteral("a malformed header line"));
        return false;
    }
    if (*status < 200) {
        // An interim answer (100 Continue); the real one follows.
        if (*status == 101) {
            fail(State::Broken, QStringLiteral("a protocol switch"));
            return false;
        }
        return true;
    }
    status_ = *status;
    headers_ = *headers;
    const bool redirect = status_ >= 300 && status_ < 400;
    if (status_ != 200 && (!readErrorBodies_ || redirect)) {
        fail(State::Refused, QStringLiteral("status %1").arg(status_));
        return false;
    }
    return readCoding() && readFraming();
}

bool HttpReplyReader::readCoding()
{
    const std::optional<QByteArray> coding = header("Content-Encoding");
    if (!coding || coding->isEmpty() || sameName(*coding, "identity"))
        return true;
    if (!sameName(*coding, "gzip") && !sameName(*coding, "deflate") && !sameName(*coding, "x-gzip")) {
        fail(State::Refused, QStringLiteral("an unknown content coding"));
        return false;
    }
    inflating_ = true;
    return true;
}

bool HttpReplyReader::readFraming()
{
    const std::optional<QByteArray> transfer = header("Transfer-Encoding");
    const std::optional<QByteArray> length = header("Content-Length");
    if (transfer) {
        if (length) {
            fail(State::Broken, QStringLiteral("both Content-Length and Transfer-Encoding"));
            return false;
        }
        if (!sameName(transfer->trimmed(), "chunked")) {
            fail(State::Broken, QStringLiteral("an unknown transfer coding"));
            return false;
        }
        phase_ = Phase::ChunkSize;
        return true;
    }
    if (length)
        return readLength(*length);
    phase_ = Phase::UntilClose;
    return true;
}

bool HttpReplyReader::readLength(const QByteArray &values)
{
    // Repeated headers must all carry the same well-formed value.
    std::optional<qint64> announced;
    for (const QByteArray &piece : values.split(',')) {
        const std::optional<qint64> value = decimal(piece.trimmed());
        if (!value) {
            fail(State::Broken, QStringLiteral("a malformed Content-Length"));
            return false;
        }
        if (announced && *announced != *value) {
            fail(State::Broken, QStringLiteral("conflicting Content-Length values"));
            return false;
        }
        announced = value;
    }
    // A coded body may be a little larger than what it decodes to.
    const qint64 allowed = inflating_ ? 2 * bodyLimit_ : bodyLimit_;
    if (*announced >= allowed) {
        tooLarge(QStringLiteral("an announced body of %1 bytes").arg(*announced));
        return false;
    }
    remaining_ = *announced;
    phase_ = Phase::Length;
    if (remaining_ == 0)
        finishBody();
    return true;
}

HttpReplyReader::State HttpReplyReader::finishBody()
{
    if (inflating_ && !codingEnded_)
        return fail(State::Broken, QStringLiteral("a coded body cut off"));
    phase_ = Phase::Done;
    state_ = State::Complete;
    return state_;
}

bool HttpReplyReader::takeBody(const char *data, qsizetype size)
{
    if (!inflating_) {
        if (body_.size() + size >= bodyLimit_) {
            tooLarge(QStringLiteral("a body of %1 bytes or more").arg(bodyLimit_));
            return false;
        }
        body_.append(data, size);
        return true;
    }
    if (codingEnded_) {
        fail(State::Broken, QStringLiteral("bytes after the coded body"));
        return false;
    }
    coded_ += size;
    if (coded_ >= 2 * bodyLimit_) {
        tooLarge(QStringLiteral("a coded body of %1 bytes or more").arg(2 * bodyLimit_));
        return false;
    }
    return inflateBytes(data, size);
}

bool HttpReplyReader::inflateBytes(const char *data, qsizetype size)
{
    if (!inflateOpen_) {
        // 32 + 15: a zlib or gzip stream, told apart by its header.
        if (inflateInit2(&stream_, 32 + 15) != Z_OK) {
            fail(State::Broken, QStringLiteral("no decompressor"));
            return false;
        }
        inflateOpen_ = true;
    }
    stream_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    stream_.avail_in = uInt(size);
    char out[4096];
    while (stream_.avail_in > 0) {
        stream_.next_out = reinterpret_cast<Bytef *>(out);
        stream_.avail_out = sizeof out;
        const int result = inflate(&stream_, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof out) - stream_.avail_out;
        if (body_.size() + produced >= bodyLimit_) {
            tooLarge(QStringLiteral("a body of %1 bytes or more").arg(bodyLimit_));
            return false;
        }
        body_.append(out, produced);
        if (result == Z_STREAM_END) {
            if (stream_.avail_in > 0) {
                fail(State::Broken, QStringLiteral("bytes after the coded body"));
                return false;
            }
            codingEnded_ = true;
            return true;
        }
        if (result != Z_OK) {
            fail(State::Broken, QStringLiteral("a corrupt coded body"));
            return false;
        }
    }
    return true;
}
