#include "data/reply.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

// A consistent body for Hero at level 275 with both grounds.
const QByteArray fullBody = R"({"name":"Hero","job":"히어로","level":275,"force":1320,"power":98765432,"minimum":1200,)"
                            R"("terrain":{"region":"오디움","map":"성문 1","need":1200},)"
                            R"("efficiency":{"region":"도원경","map":"숲 3","need":1320}})";

// The required members only, with the given text after "minimum" (an empty tail, or
// one or more members each starting with a comma).
QByteArray body(const QByteArray &tail = {})
{
    return R"({"name":"Hero","job":"히어로","level":275,"force":1320,"power":98765432,"minimum":1200)" + tail + "}";
}

void expectSamePlace(const std::optional<ReplyGround> &actual, const std::optional<ReplyGround> &expected,
                     const char *which)
{
    ASSERT_EQ(actual.has_value(), expected.has_value()) << which;
    if (!expected)
        return;
    EXPECT_EQ(actual->region, expected->region) << which;
    EXPECT_EQ(actual->map, expected->map) << which;
    EXPECT_EQ(actual->need, expected->need) << which;
}

void expectSameReply(const Reply &actual, const Reply &expected)
{
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.job, expected.job);
    EXPECT_EQ(actual.level, expected.level);
    EXPECT_EQ(actual.force, expected.force);
    EXPECT_EQ(actual.power, expected.power);
    EXPECT_EQ(actual.minimum, expected.minimum);
    expectSamePlace(actual.terrain, expected.terrain, "terrain");
    expectSamePlace(actual.efficiency, expected.efficiency, "efficiency");
}

const Reply heroWithoutPlaces{
    QStringLiteral("Hero"), QStringLiteral("히어로"), 275, 1320, 98765432, 1200, std::nullopt, std::nullopt};

struct Accepted {
    const char *label;
    QByteArray json;
    Reply expected;
};

Reply with(Reply reply, void (*change)(Reply &))
{
    change(reply);
    return reply;
}

class DecodeAccepts : public ::testing::TestWithParam<Accepted> { };

TEST_P(DecodeAccepts, GivesExactlyTheWrittenRecord)
{
    QString error;
    const std::optional<Reply> reply = Reply::decode(GetParam().json, &error);
    ASSERT_TRUE(reply.has_value()) << error.toStdString();
    expectSameReply(*reply, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, DecodeAccepts,
    ::testing::Values(
        Accepted{"both_places", fullBody,
                 with(heroWithoutPlaces,
                      [](Reply &r) {
                          r.terrain = ReplyGround{QStringLiteral("오디움"), QStringLiteral("성문 1"), 1200};
                          r.efficiency = ReplyGround{QStringLiteral("도원경"), QStringLiteral("숲 3"), 1320};
                      })},
        Accepted{"places_missing", body(), heroWithoutPlaces},
        Accepted{"places_null", body(R"(,"terrain":null,"efficiency":null)"), heroWithoutPlaces},
        Accepted{"members_in_another_order_with_whitespace",
                 " \r\n\t{ \"minimum\" : 1200 , \"power\":98765432,\"force\" :1320,\"level\":275,"
                 "\"job\":\"히어로\",\"name\":\"Hero\" }\n ",
                 heroWithoutPlaces},
        Accepted{"other_members_ignored_whatever_they_hold",
                 body(R"(,"Level":"x","levels":[1,2.5e400,{"a":[null,true,false]}],"extra":{"need":"x"},)"
                      R"("extra":1,"rounded":[260.0,-9223372036854775809,9007199254740993.0,-0.5e-9],)"
                      R"("terrain":{"region":"A","map":"B","need":480,"note":"ignored","need2":[]})"),
                 with(heroWithoutPlaces,
                      [](Reply &r) {
                          r.terrain = ReplyGround{"A", "B", 480};
                      })},
        Accepted{"extremes_of_64_bits",
                 R"({"name":"","job":"","level":-9223372036854775808,"force":9223372036854775807,)"
                 R"("power":0,"minimum":-0})",
                 Reply{QString(), QString(), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 0,
                       0, std::nullopt, std::nullopt}},
        // 2^53 + 1 has no double of its own; it must not come back as 2^53.
        Accepted{"beyond_double_precision", body(R"(,"efficiency":{"region":"r","map":"m","need":9007199254740993})"),
                 with(heroWithoutPlaces,
                      [](Reply &r) {
                          r.efficiency = ReplyGround{"r", "m", 9007199254740993LL};
                      })},
        Accepted{"escapes_and_surrogate_pairs",
                 R"({"name":"\uD788\uc5b4\uB85c","job":"\"\\\/\b\f\n\r\t\u0000\ud83c\udf41","level":275,)"
                 R"("force":1320,"power":98765432,"minimum":1200})",
                 with(heroWithoutPlaces,
                      [](Reply &r) {
                          r.name = QStringLiteral("히어로");
                          r.job = QString::fromUtf16(u"\"\\/\b\f\n\r\t") + QChar(u'\0')
                              + QString::fromUtf8("\xF0\x9F\x8D\x81");
                      })},
        Accepted{"hangul_as_utf8_kept_as_written",
                 // "한" as the decomposed jamo U+1112 U+1161 U+11AB stays decomposed.
                 R"({"name":"메이플)"
                 "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"
                 R"(","job":"아델","level":275,"force":1320,"power":98765432,"minimum":1200})",
                 with(heroWithoutPlaces,
                      [](Reply &r) {
                          r.name = QString::fromUtf16(u"메이플\u1112\u1161\u11AB");
                          r.job = QStringLiteral("아델");
                      })}),
    [](const auto &info) { return std::string(info.param.label); });

struct Refused {
    const char *label;
    QByteArray json;
    const char *reason; // a part of the error text
};

class DecodeRefuses : public ::testing::TestWithParam<Refused> { };

TEST_P(DecodeRefuses, AsAWholeWithAReason)
{
    QString error;
    EXPECT_FALSE(Reply::decode(GetParam().json, &error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String(GetParam().reason))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Members, DecodeRefuses,
    ::testing::Values(
        Refused{"name_missing", R"({"job":"j","level":275,"force":1,"power":1,"minimum":1})", "\"name\" is missing"},
        Refused{"job_missing", R"({"name":"n","level":275,"force":1,"power":1,"minimum":1})", "\"job\" is missing"},
        Refused{"level_missing", R"({"name":"n","job":"j","force":1,"power":1,"minimum":1})", "\"level\" is missing"},
        Refused{"force_missing", R"({"name":"n","job":"j","level":275,"power":1,"minimum":1})", "\"force\" is missing"},
        Refused{"power_missing", R"({"name":"n","job":"j","level":275,"force":1,"minimum":1})", "\"power\" is missing"},
        Refused{"minimum_missing", R"({"name":"n","job":"j","level":275,"force":1,"power":1})",
                "\"minimum\" is missing"},
        Refused{"member_names_are_case_sensitive",
                R"({"Name":"n","job":"j","level":275,"force":1,"power":1,"minimum":1})", "\"name\" is missing"},
        Refused{"power_as_string", R"({"name":"n","job":"j","level":275,"force":1,"power":"1","minimum":1})",
                "\"power\" is not a number"},
        Refused{"name_as_number", R"({"name":7,"job":"j","level":275,"force":1,"power":1,"minimum":1})",
                "\"name\" is not a string"},
        // Numbers the decoder cannot take as integers are not text either.
        Refused{"name_as_number_beyond_64_bits",
                R"({"name":9223372036854775808,"job":"j","level":275,"force":1,"power":1,"minimum":1})",
                "\"name\" is not a string"},
        Refused{"job_as_fraction", R"({"name":"n","job":2.5,"level":275,"force":1,"power":1,"minimum":1})",
                "\"job\" is not a string"},
        Refused{"map_as_number_beyond_64_bits", body(R"(,"terrain":{"region":"r","map":1e400,"need":1})"),
                "\"terrain.map\" is not a string"},
        Refused{"level_as_boolean", R"({"name":"n","job":"j","level":true,"force":1,"power":1,"minimum":1})",
                "\"level\" is not a number"},
        Refused{"job_null", R"({"name":"n","job":null,"level":275,"force":1,"power":1,"minimum":1})",
                "\"job\" is null"},
        Refused{"level_with_fraction", R"({"name":"n","job":"j","level":260.0,"force":1,"power":1,"minimum":1})",
                "\"level\" is not written as an integer"},
        Refused{"level_with_exponent", R"({"name":"n","job":"j","level":2.6e2,"force":1,"power":1,"minimum":1})",
                "\"level\" is not written as an integer"},
        Refused{"level_with_integral_exponent",
                R"({"name":"n","job":"j","level":26E1,"force":1,"power":1,"minimum":1})",
                "\"level\" is not written as an integer"},
        Refused{"force_just_above_64_bits",
                R"({"name":"n","job":"j","level":275,"force":9223372036854775808,"power":1,"minimum":1})",
                "\"force\" is outside the signed 64-bit range"},
        Refused{"power_just_below_64_bits",
                R"({"name":"n","job":"j","level":275,"force":1,"power":-9223372036854775809,"minimum":1})",
                "\"power\" is outside the signed 64-bit range"},
        // A double would round each of these to an integer within 64 bits.
        Refused{"fraction_beyond_double_precision",
                body(R"(,"terrain":{"region":"r","map":"m","need":9007199254740993.0})"),
                "\"terrain.need\" is not written as an integer"},
        Refused{"large_integral_exponent", R"({"name":"n","job":"j","level":275,"force":1e18,"power":1,"minimum":1})",
                "\"force\" is not written as an integer"},
        Refused{"one_below_64_bits_in_a_place",
                body(R"(,"efficiency":{"region":"r","map":"m","need":-9223372036854775809})"),
                "\"efficiency.need\" is outside the signed 64-bit range"},
        Refused{"minimum_far_beyond_64_bits",
                R"({"name":"n","job":"j","level":275,"force":1,"power":1,"minimum":100000000000000000000000})",
                "\"minimum\" is outside the signed 64-bit range"},
        Refused{"terrain_without_need", body(R"(,"terrain":{"region":"A","map":"B"})"), "\"terrain.need\" is missing"},
        Refused{"terrain_without_region", body(R"(,"terrain":{"map":"B","need":1})"), "\"terrain.region\" is missing"},
        Refused{"efficiency_without_map", body(R"(,"efficiency":{"region":"A","need":1})"),
                "\"efficiency.map\" is missing"},
        Refused{"need_as_string", body(R"(,"terrain":{"region":"A","map":"B","need":"480"})"),
                "\"terrain.need\" is not a number"},
        Refused{"need_with_fraction", body(R"(,"efficiency":{"region":"A","map":"B","need":480.5})"),
                "\"efficiency.need\" is not written as an integer"},
        Refused{"region_null", body(R"(,"terrain":{"region":null,"map":"B","need":1})"), "\"terrain.region\" is null"},
        Refused{"place_as_array", body(R"(,"terrain":[])"), "\"terrain\" is neither an object nor null"},
        Refused{"place_as_text", body(R"(,"efficiency":"none")"), "\"efficiency\" is neither an object nor null"},
        Refused{"place_as_false", body(R"(,"efficiency":false)"), "\"efficiency\" is neither an object nor null"}),
    [](const auto &info) { return std::string(info.param.label); });

// Qt's reader refuses what is not JSON; its own wording follows "not JSON:". Numbers
// are checked against the JSON grammar before Qt reads them.
INSTANTIATE_TEST_SUITE_P(
    Syntax, DecodeRefuses,
    ::testing::Values(
        Refused{"empty", "", "not JSON"}, Refused{"only_whitespace", " \n", "not JSON"},
        Refused{"null_document", "null", "not JSON"},
        Refused{"array_document", "[" + fullBody + "]", "not a JSON object"},
        Refused{"string_document", R"("{}")", "not JSON"}, Refused{"truncated", fullBody.chopped(1), "not JSON"},
        Refused{"text_after_the_object", fullBody + " {}", "not JSON"},
        Refused{"trailing_comma", body(","), "not JSON"}, Refused{"single_quotes", "{'name':'n'}", "not JSON"},
        Refused{"comment", "{/* */" + body().mid(1), "not JSON"},
        Refused{"leading_plus", body(R"(,"x":+1)"), "not JSON"},
        Refused{"leading_zero", R"({"name":"n","job":"j","level":0275,"force":1,"power":1,"minimum":1})",
                "invalid number"},
        Refused{"fraction_without_digits", body(R"(,"x":5.)"), "invalid number"},
        Refused{"exponent_without_digits", body(R"(,"x":5e+)"), "invalid number"},
        Refused{"minus_alone", body(R"(,"x":-)"), "invalid number"},
        // A number never becomes a member name, whatever the reading of numbers does.
        Refused{"number_as_member_name", body(R"(,1.5:2)"), "not JSON"},
        Refused{"nan", body(R"(,"x":NaN)"), "not JSON"}, Refused{"misspelt_literal", body(R"(,"x":nul)"), "not JSON"},
        Refused{"unterminated_string", R"({"name":"n)", "not JSON"},
        Refused{"short_unicode_escape", R"({"name":"\u12"})", "not JSON"},
        Refused{"lone_high_surrogate", R"({"name":"\uD800x"})", "\"name\" is not valid Unicode text"},
        Refused{"lone_low_surrogate", R"({"name":"n","job":"\uDC00"})", "\"job\" is not valid Unicode text"},
        Refused{"high_surrogate_then_other_escape", body(R"(,"terrain":{"region":"\uD800\u0041","map":"m","need":1})"),
                "\"terrain.region\" is not valid Unicode text"},
        Refused{"overlong_utf8", "{\"name\":\"\xC0\xAF\"}", "invalid UTF8"},
        Refused{"utf8_encoded_surrogate", "{\"name\":\"\xED\xA0\x80\"}", "invalid UTF8"},
        Refused{"utf8_beyond_unicode", "{\"name\":\"\xF4\x90\x80\x80\"}", "invalid UTF8"},
        Refused{"utf8_cut_short", "{\"name\":\"\xED\x9E\"}", "invalid UTF8"},
        Refused{"stray_continuation_byte", "{\"name\":\"\x80\"}", "invalid UTF8"},
        Refused{"latin1_byte", "{\"name\":\"caf\xE9\"}", "invalid UTF8"},
        Refused{"non_ascii_outside_strings", body(",\xEA\xB0\x80:1"), "not JSON"}),
    [](const auto &info) { return std::string(info.param.label); });

// Where Qt's reader is more lenient than the JSON grammar, the reply is what Qt reads;
// none of these can change a number, and a changed name no longer matches the nickname.
INSTANTIATE_TEST_SUITE_P(
    WhatQtReads, DecodeAccepts,
    ::testing::Values(Accepted{"byte_order_mark", "\xEF\xBB\xBF" + body(), heroWithoutPlaces},
                      Accepted{"bare_fraction_in_an_ignored_member", body(R"(,"x":.5)"), heroWithoutPlaces},
                      Accepted{"raw_tab_in_a_string",
                               body(",\"x\":\"a\tb\"").replace("\"job\":\"히어로\"", "\"job\":\"a\tb\""),
                               with(heroWithoutPlaces, [](Reply &r) { r.job = QStringLiteral("a\tb"); })},
                      Accepted{"unknown_escape_keeps_the_character", body().replace("\"Hero\"", R"("He\xro")"),
                               with(heroWithoutPlaces, [](Reply &r) { r.name = QStringLiteral("Hexro"); })}),
    [](const auto &info) { return std::string(info.param.label); });

struct Repeated {
    const char *label;
    QByteArray json;
    Reply expected;
};

class DecodeRepeatedMembers : public ::testing::TestWithParam<Repeated> { };

// A member written twice is read as its last occurrence, as Qt and most JSON readers do.
// The reply still has to match the level and nickname read here before it is shown.
TEST_P(DecodeRepeatedMembers, TheLastOneCounts)
{
    QString error;
    const std::optional<Reply> reply = Reply::decode(GetParam().json, &error);
    ASSERT_TRUE(reply.has_value()) << error.toStdString();
    expectSameReply(*reply, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, DecodeRepeatedMembers,
    ::testing::Values(
        Repeated{"level", body(R"(,"level":276)"), with(heroWithoutPlaces, [](Reply &r) { r.level = 276; })},
        Repeated{"member_of_a_place", body(R"(,"terrain":{"region":"A","region":"C","map":"B","need":1})"),
                 with(heroWithoutPlaces,
                      [](Reply &r) {
                          r.terrain = ReplyGround{"C", "B", 1};
                      })},
        Repeated{"place_null_then_object", body(R"(,"terrain":null,"terrain":{"region":"A","map":"B","need":1})"),
                 with(heroWithoutPlaces,
                      [](Reply &r) {
                          r.terrain = ReplyGround{"A", "B", 1};
                      })},
        Repeated{"place_object_then_null", body(R"(,"terrain":{"region":"A","map":"B","need":1},"terrain":null)"),
                 heroWithoutPlaces}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(Decode, DeepNestingInIgnoredMembersIsBoundedNotFatal)
{
    const auto nested = [](int depth) { return body(",\"deep\":" + QByteArray(depth, '[') + QByteArray(depth, ']')); };
    EXPECT_TRUE(Reply::decode(nested(200)).has_value());
    QString error;
    EXPECT_FALSE(Reply::decode(nested(100000), &error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("deeply nested"))) << error.toStdString();
}

TEST(Decode, LeavesTheErrorUntouchedOnSuccessAndWorksWithoutOne)
{
    QString error = QStringLiteral("before");
    EXPECT_TRUE(Reply::decode(fullBody, &error).has_value());
    EXPECT_EQ(error, QStringLiteral("before"));
    EXPECT_FALSE(Reply::decode("{}").has_value());
}

} // namespace
