// libFuzzer target for the HTTP reply reader: any bytes, fed in pieces whose sizes come
// from the input itself, must end in a definite state with a body under the limit, and
// the same bytes fed at once must give the same outcome.

#include "data/http_reply_reader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr qsizetype bodyLimit = 8192;

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_http_reply: %s\n", what);
        std::abort();
    }
}

struct Outcome {
    HttpReplyReader::State state;
    QByteArray body;
    int status;
};

Outcome read(const QByteArray &bytes, const std::vector<qsizetype> &cuts, bool close)
{
    HttpReplyReader reader(bodyLimit);
    qsizetype at = 0;
    for (qsizetype cut : cuts) {
        const qsizetype size = std::min(cut, bytes.size() - at);
        reader.feed(bytes.mid(at, size));
        at += size;
        require(reader.body().size() < bodyLimit, "body at or over the limit");
    }
    reader.feed(bytes.mid(at));
    if (close)
        reader.close();
    require(reader.body().size() < bodyLimit, "body at or over the limit");
    if (reader.state() == HttpReplyReader::State::Complete)
        require(reader.status() == 200, "complete without status 200");
    return {reader.state(), reader.body(), reader.status()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The first byte: whether the connection closes at the end; the next four: piece sizes.
    if (size < 5)
        return 0;
    const bool close = data[0] & 1;
    std::vector<qsizetype> cuts;
    for (int i = 1; i < 5; ++i)
        cuts.push_back(data[i]);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 5), qsizetype(size - 5));

    const Outcome pieces = read(bytes, cuts, close);
    const Outcome whole = read(bytes, {}, close);
    require(pieces.state == whole.state, "the outcome depends on how the bytes were cut");
    if (whole.state == HttpReplyReader::State::Complete)
        require(pieces.body == whole.body, "the body depends on how the bytes were cut");
    return 0;
}
