#include "data/http_reply_reader.h"

#include <gtest/gtest.h>

namespace {

using State = HttpReplyReader::State;

struct Case {
    const char *label;
    QByteArray bytes;
    bool close;
    State state;
    QByteArray body;
};

// The bytes of a literal, NULs included.
template <std::size_t N> QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, qsizetype(N - 1));
}

QByteArray ok(const QByteArray &headers)
{
    return "HTTP/1.1 200 OK\r\n" + headers + "\r\n";
}

// Fed whole and a byte at a time, the same bytes give the same outcome.
class Reader : public ::testing::TestWithParam<Case> { };

TEST_P(Reader, ReadsOrRejectsTheReply)
{
    const Case &c = GetParam();
    for (const bool bytewise : {false, true}) {
        HttpReplyReader reader(8192);
        if (bytewise) {
            for (qsizetype i = 0; i < c.bytes.size(); ++i)
                reader.feed(c.bytes.mid(i, 1));
        } else {
            reader.feed(c.bytes);
        }
        if (c.close)
            reader.close();
        EXPECT_EQ(reader.state(), c.state) << (bytewise ? "byte by byte: " : "whole: ") << reader.fault().toStdString();
        if (c.state == State::Complete) {
            EXPECT_EQ(reader.body(), c.body);
        }
    }
}

const QByteArray json = R"({"a":1})";

INSTANTIATE_TEST_SUITE_P(
    Framings, Reader,
    ::testing::Values(
        Case{"length", ok("Content-Length: 7\r\n") + json, false, State::Complete, json},
        Case{"length_waits_for_its_bytes", ok("Content-Length: 8\r\n") + json, false, State::Reading, {}},
        Case{"length_cut_off", ok("Content-Length: 8\r\n") + json, true, State::Broken, {}},
        Case{"zero_length", ok("Content-Length: 0\r\n"), false, State::Complete, {}},
        Case{"repeated_equal_lengths", ok("Content-Length: 7\r\nContent-Length: 7\r\n") + json, false, State::Complete,
             json},
        Case{"list_of_equal_lengths", ok("Content-Length: 7, 07\r\n") + json, false, State::Complete, json},
        Case{"conflicting_lengths", ok("Content-Length: 7\r\nContent-Length: 5\r\n") + json, false, State::Broken, {}},
        Case{"length_abc", ok("Content-Length: abc\r\n") + json, false, State::Broken, {}},
        Case{"length_negative", ok("Content-Length: -1\r\n") + json, false, State::Broken, {}},
        Case{"length_signed", ok("Content-Length: +7\r\n") + json, false, State::Broken, {}},
        Case{"length_empty", ok("Content-Length:\r\n") + json, false, State::Broken, {}},
        Case{"length_beyond_64_bits",
             ok("Content-Length: 99999999999999999999999\r\n") + json,
             false,
             State::Broken,
             {}},
        Case{"length_at_the_limit", ok("Content-Length: 8192\r\n"), false, State::Refused, {}},
        Case{"length_and_chunked",
             ok("Content-Length: 7\r\nTransfer-Encoding: chunked\r\n") + json,
             false,
             State::Broken,
             {}},
        Case{"chunked", ok("Transfer-Encoding: chunked\r\n") + "3\r\n{\"a\r\n4;ext=1\r\n\":1}\r\n0\r\n\r\n", false,
             State::Complete, json},
        Case{"chunked_with_trailer", ok("Transfer-Encoding: Chunked\r\n") + "7\r\n" + json + "\r\n0\r\nX-T: 1\r\n\r\n",
             false, State::Complete, json},
        Case{"chunked_without_its_end",
             ok("Transfer-Encoding: chunked\r\n") + "7\r\n" + json + "\r\n",
             true,
             State::Broken,
             {}},
        Case{"chunk_longer_than_its_size",
             ok("Transfer-Encoding: chunked\r\n") + "2\r\n" + json + "\r\n0\r\n\r\n",
             false,
             State::Broken,
             {}},
        Case{"chunk_size_not_hex", ok("Transfer-Encoding: chunked\r\n") + "zz\r\n", false, State::Broken, {}},
        Case{"chunk_size_negative", ok("Transfer-Encoding: chunked\r\n") + "-5\r\n", false, State::Broken, {}},
        Case{"chunk_size_huge",
             ok("Transfer-Encoding: chunked\r\n") + "ffffffffffffffffff\r\n",
             false,
             State::Broken,
             {}},
        Case{"chunk_over_the_limit",
             ok("Transfer-Encoding: chunked\r\n") + "2000\r\n" + QByteArray(8192, 'x'),
             false,
             State::Refused,
             {}},
        Case{"overlong_chunk_line",
             ok("Transfer-Encoding: chunked\r\n") + QByteArray(2000, '0'),
             false,
             State::Broken,
             {}},
        Case{"gzip_transfer_coding", ok("Transfer-Encoding: gzip\r\n") + json, false, State::Broken, {}},
        Case{"until_close", ok("") + json, true, State::Complete, json},
        Case{"until_close_still_open", ok("") + json, false, State::Reading, {}},
        Case{"until_close_over_the_limit", ok("") + QByteArray(8192, 'x'), false, State::Refused, {}},
        Case{"interim_then_answer", "HTTP/1.1 100 Continue\r\n\r\n" + ok("Content-Length: 7\r\n") + json, false,
             State::Complete, json},
        Case{"status_404", "HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\n" + json, false, State::Refused, {}},
        Case{"status_302", "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", false, State::Refused, {}},
        Case{"switching_protocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n", false, State::Broken, {}},
        Case{"not_http", "SSH-2.0-OpenSSH\r\n\r\n", false, State::Broken, {}},
        Case{"status_not_digits", "HTTP/1.1 2x0 OK\r\n\r\n", false, State::Broken, {}},
        Case{"folded_header", ok("X-A: 1\r\n  more\r\n"), false, State::Broken, {}},
        Case{"space_before_colon", ok("Content-Length : 7\r\n") + json, false, State::Broken, {}},
        Case{"head_over_the_limit",
             "HTTP/1.1 200 OK\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n",
             false,
             State::Broken,
             {}},
        // A head of exactly the limit, its closing blank line included, is read; one byte more is not.
        Case{"head_at_the_limit",
             ok("Content-Length: 7\r\nX: "
                + QByteArray(HttpReplyReader::headLimit - ok("Content-Length: 7\r\nX: \r\n").size(), 'a') + "\r\n")
                 + json,
             false, State::Complete, json},
        Case{"head_one_over_the_limit_by_its_blank_line",
             ok("Content-Length: 7\r\nX: "
                + QByteArray(HttpReplyReader::headLimit - ok("Content-Length: 7\r\nX: \r\n").size() + 1, 'a') + "\r\n")
                 + json,
             false,
             State::Broken,
             {}},
        // A header value holding a NUL or a carriage return without its line feed is not HTTP.
        Case{"nul_in_a_header_value", ok(bytes("Content-Length: 7\r\nX-A: a\0b\r\n")) + json, false, State::Broken, {}},
        Case{"bare_cr_in_a_header_value", ok("Content-Length: 7\r\nX-A: a\rb\r\n") + json, false, State::Broken, {}},
        Case{
            "bare_cr_ending_a_header_value", ok("Content-Length: 7\r\nX-A: ab\r\r\n") + json, false, State::Broken, {}},
        Case{"nul_in_the_status_line",
             bytes("HTTP/1.1 200 O\0K\r\nContent-Length: 7\r\n\r\n") + json,
             false,
             State::Broken,
             {}},
        Case{"endless_interim_answers",
             QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(1000),
             false,
             State::Broken,
             {}},
        Case{"closed_before_an_answer", {}, true, State::Broken, {}},
        Case{"unknown_content_coding", ok("Content-Encoding: br\r\n") + json, true, State::Refused, {}}),
    [](const auto &info) { return std::string(info.param.label); });

QByteArray zlibOf(const QByteArray &bytes)
{
    return qCompress(bytes).mid(4); // without qCompress's length prefix
}

TEST(ReaderCoding, InflatesAndBoundsTheDecodedBody)
{
    {
        HttpReplyReader reader(8192);
        const QByteArray coded = zlibOf(json);
        reader.feed(ok("Content-Encoding: deflate\r\nContent-Length: " + QByteArray::number(coded.size()) + "\r\n")
                    + coded);
        EXPECT_EQ(reader.state(), State::Complete) << reader.fault().toStdString();
        EXPECT_EQ(reader.body(), json);
    }
    {
        // A bomb: a few kilobytes that inflate to a megabyte stop at the limit.
        HttpReplyReader reader(8192);
        const QByteArray coded = zlibOf(QByteArray(1 << 20, ' '));
        ASSERT_LT(coded.size(), 8192);
        reader.feed(ok("Content-Encoding: deflate\r\n") + coded);
        EXPECT_EQ(reader.state(), State::Refused);
        EXPECT_LT(reader.body().size(), 8192);
    }
    {
        // A coded body that ends before its stream does is cut off.
        HttpReplyReader reader(8192);
        reader.feed(ok("Content-Encoding: deflate\r\n") + zlibOf(json).chopped(3));
        EXPECT_EQ(reader.close(), State::Broken);
    }
    {
        HttpReplyReader reader(8192);
        reader.feed(ok("Content-Encoding: gzip\r\nContent-Length: 5\r\n") + "plain");
        EXPECT_EQ(reader.state(), State::Broken) << "not a gzip stream";
    }
}

TEST(ReaderHeaders, AreFoundWithoutRegardToCaseAndJoined)
{
    HttpReplyReader reader(8192);
    reader.feed(ok("x-maple-ttl: 60\r\nX-Maple-TTL:  30 \r\nContent-Length: 0\r\n"));
    ASSERT_EQ(reader.state(), State::Complete);
    EXPECT_EQ(reader.header("X-MAPLE-TTL"), QByteArray("60, 30"));
    EXPECT_FALSE(reader.header("Set-Cookie"));
    EXPECT_EQ(reader.status(), 200);
}

} // namespace
