// The program's HTTP client (HttpExchange reading with HttpReplyReader) beside Qt's
// QNetworkAccessManager used with the same bounds (a body under 8 KiB, no redirect
// followed, 20 s without data, 2 s in all, gzip undone), against the hostile replies the
// client's tests send (tests/data/hostile_reply_test.cpp, http_reply_reader_test.cpp,
// recommendation_service_test.cpp) and a few that only grow: an endless head, a huge
// header, an announced gigabyte, a gzip bomb. The service runs in a child process (this
// program with --serve N), so the heap measured is the client's own, and sends as fast as
// the client takes the bytes.
//
// Arguments: the reply (see `attacks`) and the client (0 the program's, 1 QNAM); the label
// names both and the verdict of the last fetch. Counters, each the worst over the
// iterations:
//   as_tested        1 when the client ends as the tests require of the program's
//                    client (refused, or timed out for the slow drip), else 0
//   accepted         1 when the client took the reply as a good answer
//   closed           1 when the service saw the connection closed within 30 s of the
//                    verdict (and the heap stayed under 512 MiB), else 0
//   peak_heap_kib    the most heap in use above the start, from the fetch until the
//                    connection closed
//   longest_stall_ms the longest time the event loop went without running a 1 ms timer
//   ended_ms         from the start of the fetch to its verdict
//   sent_kib         what the service wrote (body, or head for the endless head) until
//                    it saw the connection closed

#include "bench_support.h"
#include "data/http_exchange.h"
#include "data/http_reply_reader.h"
#include "standin_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using benchsupport::HeapPeak;
using benchsupport::spinUntil;
using benchsupport::StallMeter;

constexpr qsizetype bodyLimit = 8192;
constexpr int idleMs = 20000;
constexpr int deadlineMs = 2000;

const QByteArray replyBody
    = R"({"name":"Hero","job":"히어로","level":275,"force":1320,"power":98765432,"minimum":1200,)"
      R"("terrain":{"region":"오디움","map":"성문 1","need":1200},)"
      R"("efficiency":{"region":"도원경","map":"숲 3","need":1320}})";

enum class Verdict { Accepted, Refused, TimedOut, Failed };

const char *verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Accepted:
        return "accepted";
    case Verdict::Refused:
        return "refused";
    case Verdict::TimedOut:
        return "timed out";
    case Verdict::Failed:
        return "connection failed";
    }
    return "?";
}

// A gzip stream of `size` spaces.
QByteArray gzipOfSpaces(qsizetype size)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const QByteArray block(64 * 1024, ' ');
    QByteArray out;
    char buffer[16384];
    for (qsizetype fed = 0; fed < size; fed += block.size()) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(block.constData()));
        stream.avail_in = uInt(std::min<qsizetype>(block.size(), size - fed));
        const int flush = fed + block.size() >= size ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// A loopback server on a thread of its own that answers every connection with `prefix`
// and then `piece` again and again, as fast as the client takes them: a reply whose head
// never ends.
class EndlessHead {
public:
    EndlessHead(QByteArray prefix, QByteArray piece)
    {
        thread_.start();
        context_.moveToThread(&thread_);
        QMetaObject::invokeMethod(
            &context_,
            [this, prefix = std::move(prefix), piece = std::move(piece)] {
                server_ = new QTcpServer(&context_);
                server_->listen(QHostAddress::LocalHost);
                port_ = server_->serverPort();
                QObject::connect(server_, &QTcpServer::newConnection, &context_,
                                 [this, prefix, piece] { serve(prefix, piece); });
            },
            Qt::BlockingQueuedConnection);
    }
    ~EndlessHead()
    {
        QMetaObject::invokeMethod(
            &context_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/v1/hunt").arg(port_)); }
    qint64 bytesSent() const { return sent_.load(); }
    int connections() const { return accepted_.load(); }
    int openConnections() const { return open_.load(); }

private:
    void serve(const QByteArray &prefix, const QByteArray &piece)
    {
        while (QTcpSocket *socket = server_->nextPendingConnection()) {
            ++accepted_;
            ++open_;
            socket->write(prefix);
            const auto more = [this, socket, piece] {
                while (socket->bytesToWrite() < 64 * 1024 && socket->state() == QAbstractSocket::ConnectedState) {
                    socket->write(piece);
                    sent_ += piece.size();
                }
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                --open_;
                socket->deleteLater();
            });
            more();
        }
    }

    QThread thread_;
    QObject context_;
    QTcpServer *server_ = nullptr;
    quint16 port_ = 0;
    std::atomic<qint64> sent_{0};
    std::atomic<int> accepted_{0};
    std::atomic<int> open_{0};
};

// The stand-in that plays one reply: the scripted service, or the endless head.
class Service {
public:
    explicit Service(const standin::Script &script)
        : scripted_(std::make_unique<standin::BackgroundServer>(script))
    {
    }
    explicit Service(std::unique_ptr<EndlessHead> head)
        : head_(std::move(head))
    {
    }
    QUrl url() const { return scripted_ ? scripted_->url() : head_->url(); }
    qint64 bytesSent() const { return scripted_ ? scripted_->bodyBytesSent() : head_->bytesSent(); }
    int connections() const { return scripted_ ? scripted_->connections() : head_->connections(); }
    int openConnections() const { return scripted_ ? scripted_->openConnections() : head_->openConnections(); }

private:
    std::unique_ptr<standin::BackgroundServer> scripted_;
    std::unique_ptr<EndlessHead> head_;
};

struct Attack {
    const char *label;
    std::function<std::unique_ptr<Service>()> service;
    Verdict tested; // what the tests require of the program's client
};

standin::Script framedBy(const standin::HeaderList &framing)
{
    standin::Script script = standin::Script::json(replyBody);
    script.announceLength = false;
    for (const standin::Header &header : framing)
        script.headers.push_back(header);
    return script;
}

std::unique_ptr<Service> scripted(const standin::Script &script)
{
    return std::make_unique<Service>(script);
}

// The framings and paces the client's tests send.
std::vector<Attack> testedAttacks()
{
    return {
        {"endless_chunks", [] { return scripted(standin::Script::flood(true)); }, Verdict::Refused},
        {"endless_until_close", [] { return scripted(standin::Script::flood(false)); }, Verdict::Refused},
        {"length_not_a_number",
         [] {
             return scripted(framedBy({{"Content-Length", "abc"}}));
         },
         Verdict::Refused},
        {"length_negative",
         [] {
             return scripted(framedBy({{"Content-Length", "-1"}}));
         },
         Verdict::Refused},
        {"length_beyond_64_bits",
         [] {
             return scripted(framedBy({{"Content-Length", "99999999999999999999999"}}));
         },
         Verdict::Refused},
        {"length_with_a_sign",
         [] {
             return scripted(framedBy({{"Content-Length", "+380"}}));
         },
         Verdict::Refused},
        {"lengths_that_disagree",
         [] {
             return scripted(
                 framedBy({{"Content-Length", QByteArray::number(replyBody.size())}, {"Content-Length", "5"}}));
         },
         Verdict::Refused},
        {"length_and_chunked",
         [] {
             standin::Script script = standin::Script::json(replyBody);
             script.chunked = true;
             script.headers.push_back({"Content-Length", QByteArray::number(replyBody.size())});
             return scripted(script);
         },
         Verdict::Refused},
        {"dripped_past_the_deadline",
         [] {
             standin::Script script = standin::Script::json(replyBody);
             script.dripBytes = 1;
             script.dripIntervalMs = 100;
             return scripted(script);
         },
         Verdict::TimedOut},
    };
}

// A redirect, and replies that only grow: in their head, their announced or their coded
// length.
std::vector<Attack> growingAttacks()
{
    return {
        {"redirect_302", [] { return scripted(standin::Script::redirect(302, "/v1/hunt")); }, Verdict::Refused},
        {"announced_gigabyte",
         [] {
             standin::Script script = standin::Script::flood(false);
             script.announceLength = true;
             script.contentLength = qint64(1) << 30;
             return scripted(script);
         },
         Verdict::Refused},
        {"header_of_4_mib",
         [] {
             return scripted(standin::Script::json(replyBody, {{"X-Padding", QByteArray(4 << 20, 'a')}}));
         },
         Verdict::Refused},
        {"endless_head",
         [] {
             return std::make_unique<Service>(
                 std::make_unique<EndlessHead>("HTTP/1.1 200 OK\r\n", "X-Padding: " + QByteArray(4096, 'a') + "\r\n"));
         },
         Verdict::Refused},
        {"gzip_bomb_64_mib",
         [] {
             standin::Script script
                 = standin::Script::json(gzipOfSpaces(qsizetype(64) << 20), {{"Content-Encoding", "gzip"}});
             return scripted(script);
         },
         Verdict::Refused},
    };
}

const std::vector<Attack> &attacks()
{
    static const std::vector<Attack> list = [] {
        std::vector<Attack> all = testedAttacks();
        for (Attack &attack : growingAttacks())
            all.push_back(std::move(attack));
        return all;
    }();
    return list;
}

// The child's side (--serve N): plays attack N, prints "url <url>", then every 2 ms a line
// "<connections accepted> <open> <bytes sent>", until its standard input closes.
int serve(std::size_t attack)
{
    const std::unique_ptr<Service> service = attacks().at(attack).service();
    std::printf("url %s\n", service->url().toEncoded().constData());
    std::fflush(stdout);
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        std::printf("%d %d %lld\n", service->connections(), service->openConnections(),
                    static_cast<long long>(service->bytesSent()));
        std::fflush(stdout);
    });
    report.start(2);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [] {
        char buffer[64];
        if (std::fread(buffer, 1, sizeof buffer, stdin) == 0)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

// The parent's side: the child serving one attack and the last figures it reported, read
// as they come without blocking the event loop.
class RemoteService {
public:
    explicit RemoteService(std::size_t attack)
    {
        child_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), QString::number(attack)});
        while (child_.waitForReadyRead(10000) && !child_.canReadLine()) { }
        const QByteArray line = child_.readLine().trimmed();
        if (line.startsWith("url "))
            url_ = QUrl::fromEncoded(line.mid(4));
        QObject::connect(&child_, &QProcess::readyReadStandardOutput, [this] { readFigures(); });
    }
    ~RemoteService()
    {
        child_.closeWriteChannel();
        if (!child_.waitForFinished(10000))
            child_.kill();
        child_.waitForFinished();
    }
    bool ok() const { return url_.isValid(); }
    QUrl url() const { return url_; }
    int connections() const { return connections_; }
    int openConnections() const { return open_; }
    qint64 bytesSent() const { return sent_; }

private:
    void readFigures()
    {
        while (child_.canReadLine()) {
            const QList<QByteArray> figures = child_.readLine().trimmed().split(' ');
            if (figures.size() != 3)
                continue;
            connections_ = figures[0].toInt();
            open_ = figures[1].toInt();
            sent_ = figures[2].toLongLong();
        }
    }

    QProcess child_;
    QUrl url_;
    int connections_ = 0;
    int open_ = 0;
    qint64 sent_ = 0;
};

// One fetch through one client; `ended` once it has a verdict.
class Fetch {
public:
    virtual ~Fetch() = default;
    virtual void start(const QUrl &url) = 0;
    std::optional<Verdict> ended;
};

const QByteArray requestBody = R"({"name":"Hero","refresh":false})";

class ProgramFetch final : public Fetch {
public:
    void start(const QUrl &url) override
    {
        exchange_ = std::make_unique<HttpExchange>(idleMs, deadlineMs);
        QObject::connect(exchange_.get(), &HttpExchange::ended, [this](HttpExchange::Failure failure, const QString &) {
            if (failure == HttpExchange::Failure::Timeout)
                ended = Verdict::TimedOut;
            else if (failure != HttpExchange::Failure::None)
                ended = Verdict::Failed;
            else
                ended = exchange_->reader()->state() == HttpReplyReader::State::Complete ? Verdict::Accepted
                                                                                         : Verdict::Refused;
        });
        const QByteArray headers = "Content-Type: application/json\r\nX-Maple-Client: 1\r\n"
                                   "Accept-Encoding: gzip, deflate\r\n";
        exchange_->start(url, HttpExchange::request("POST", url, headers, requestBody),
                         std::make_unique<HttpReplyReader>(bodyLimit));
    }

private:
    std::unique_ptr<HttpExchange> exchange_;
};

// QNAM as it would serve the program: one manager per fetch (nothing kept between
// fetches), no redirect followed, a transfer time-out, a deadline of its own, a small read
// buffer, and the answer refused as soon as its status, its announced length or the body
// read so far shows it is not a good one.
class QnamFetch final : public Fetch {
public:
    ~QnamFetch() override
    {
        if (reply_)
            reply_->abort();
    }
    void start(const QUrl &url) override
    {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setTransferTimeout(idleMs);
        // Past the body limit the ratio of decoded to coded bytes is checked as well.
        request.setDecompressedSafetyCheckThreshold(bodyLimit);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("X-Maple-Client", "1");
        manager_ = std::make_unique<QNetworkAccessManager>();
        reply_ = manager_->post(request, requestBody);
        reply_->setReadBufferSize(bodyLimit);
        QObject::connect(reply_, &QNetworkReply::metaDataChanged, [this] { judgeHead(); });
        QObject::connect(reply_, &QNetworkReply::readyRead, [this] { take(); });
        QObject::connect(reply_, &QNetworkReply::finished, [this] { finish(); });
        deadline_.setSingleShot(true);
        QObject::connect(&deadline_, &QTimer::timeout, [this] { end(Verdict::TimedOut); });
        deadline_.start(deadlineMs);
    }

private:
    void judgeHead()
    {
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if ((status.isValid() && status.toInt() != 200) || (length.isValid() && length.toLongLong() >= bodyLimit))
            end(Verdict::Refused);
    }
    void take()
    {
        if (ended)
            return;
        body_ += reply_->readAll();
        if (body_.size() >= bodyLimit)
            end(Verdict::Refused);
    }
    void finish()
    {
        if (ended)
            return;
        take();
        if (ended)
            return;
        if (reply_->error() == QNetworkReply::OperationCanceledError || reply_->error() == QNetworkReply::TimeoutError)
            end(Verdict::TimedOut);
        else if (reply_->error() != QNetworkReply::NoError)
            // Below 200 the connection failed (refused, closed, TLS, proxy); from 200 on
            // the answer was judged (its status, content or protocol).
            end(reply_->error() >= QNetworkReply::ContentAccessDenied ? Verdict::Refused : Verdict::Failed);
        else
            end(reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 ? Verdict::Accepted
                                                                                           : Verdict::Refused);
    }
    void end(Verdict verdict)
    {
        if (ended)
            return;
        ended = verdict;
        deadline_.stop();
        reply_->disconnect();
        reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }

    std::unique_ptr<QNetworkAccessManager> manager_;
    QNetworkReply *reply_ = nullptr;
    QByteArray body_;
    QTimer deadline_;
};

constexpr std::size_t heapCap = std::size_t(512) << 20;

void hostileReply(benchmark::State &state)
{
    const Attack &attack = attacks().at(std::size_t(state.range(0)));
    const bool qnam = state.range(1) != 0;
    RemoteService service(std::size_t(state.range(0)));
    if (!service.ok()) {
        state.SkipWithError("the serving child did not start");
        return;
    }
    double asTested = 1, accepted = 0, closed = 1, peakKib = 0, stallMs = 0, endedMs = 0, sentKib = 0;
    Verdict last = Verdict::Failed;
    int fetches = 0;
    for (auto _ : state) {
        if (closed == 0)
            continue; // a connection is still open: the child ends it with the benchmark
        const qint64 before = service.bytesSent();
        StallMeter stalls;
        HeapPeak heap;
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<Fetch> fetch = qnam ? std::unique_ptr<Fetch>(new QnamFetch) : std::make_unique<ProgramFetch>();
        fetch->start(service.url());
        if (!spinUntil([&] { return fetch->ended.has_value() || heap.bytes() > heapCap; }) || !fetch->ended) {
            state.SkipWithError("the fetch did not end within 30 s and under 512 MiB of heap");
            return;
        }
        ++fetches;
        last = *fetch->ended;
        endedMs = std::max(endedMs, double(clock.elapsed()));
        asTested = std::min(asTested, last == attack.tested ? 1.0 : 0.0);
        accepted = std::max(accepted, last == Verdict::Accepted ? 1.0 : 0.0);
        // Dropped, as the program drops a fetch that has ended.
        fetch.reset();
        const bool gone = spinUntil([&] {
            return (service.connections() >= fetches && service.openConnections() == 0) || heap.bytes() > heapCap;
        });
        closed = std::min(closed, gone && heap.bytes() <= heapCap ? 1.0 : 0.0);
        peakKib = std::max(peakKib, double(heap.bytes()) / 1024);
        stallMs = std::max(stallMs, double(stalls.longestMs()));
        sentKib = std::max(sentKib, double(service.bytesSent() - before) / 1024);
    }
    state.SetLabel(std::string(attack.label) + (qnam ? " qnam: " : " program: ") + verdictName(last));
    state.counters["as_tested"] = asTested;
    state.counters["accepted"] = accepted;
    state.counters["closed"] = closed;
    state.counters["peak_heap_kib"] = peakKib;
    state.counters["longest_stall_ms"] = stallMs;
    state.counters["ended_ms"] = endedMs;
    state.counters["sent_kib"] = sentKib;
}

void everyAttack(benchmark::internal::Benchmark *benchmark)
{
    for (std::size_t i = 0; i < attacks().size(); ++i)
        for (int client : {0, 1})
            benchmark->Args({int64_t(i), client});
}
BENCHMARK(hostileReply)
    ->ArgNames({"reply", "qnam"})
    ->Apply(everyAttack)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the event loop of the fetches, or of the serving child
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0)
        return serve(std::size_t(std::atoi(argv[2])));
    return benchsupport::runBenchmarks(argc, argv);
}
