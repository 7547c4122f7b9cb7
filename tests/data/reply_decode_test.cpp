#include "reply.h"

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

void expectSamePlace(const std::optional<Place> &actual, const std::optional<Place> &expected, const char *which)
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

const Reply heroWithoutPlaces{QStringLiteral("Hero"), QStringLiteral("히어로"), 275, 1320, 98765432, 1200,
                              std::nullopt, std::nullopt};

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

class DecodeAccepts : public ::testing::TestWithParam<Accepted> {};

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
                          r.terrain = Place{QStringLiteral("오디움"), QStringLiteral("성문 1"), 1200};
                          r.efficiency = Place{QStringLiteral("도원경"), QStringLiteral("숲 3"), 1320};
                      })},
        Accepted{"places_missing", body(), heroWithoutPlaces},
        Accepted{"places_null", body(R"(,"terrain":null,"efficiency":null)"), heroWithoutPlaces},
        Accepted{"members_in_another_order_with_whitespace",
                 " \r\n\t{ \"minimum\" : 1200 , \"power\":98765432,\"force\" :1320,\"level\":275,"
                 "\"job\":\"히어로\",\"name\":\"Hero\" }\n ",
                 heroWithoutPlaces},
        Accepted{"other_members_ignored_whatever_they_hold",
                 body(R"(,"Level":"x","levels":[1,2.5e400,{"a":[null,true,false]}],"extra":{"need":"x"},)"
                      R"("extra":1,"terrain":{"region":"A","map":"B","need":480,"note":"ignored","need2":[]})"),
                 with(heroWithoutPlaces, [](Reply &r) { r.terrain = Place{"A", "B", 480}; })},
        Accepted{"extremes_of_64_bits",
                 R"({"name":"","job":"","level":-9223372036854775808,"force":9223372036854775807,)"
                 R"("power":0,"minimum":-0})",
                 Reply{QString(), QString(), std::numeric_limits<qint64>::min(),
                       std::numeric_limits<qint64>::max(), 0, 0, std::nullopt, std::nullopt}},
        // 2^53 + 1 has no double of its own; it must not come back as 2^53.
        Accepted{"beyond_double_precision",
                 body(R"(,"efficiency":{"region":"r","map":"m","need":9007199254740993})"),
                 with(heroWithoutPlaces,
                      [](Reply &r) { r.efficiency = Place{"r", "m", 9007199254740993LL}; })},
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
                 R"({"name":"메이플)" "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"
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

class DecodeRefuses : public ::testing::TestWithParam<Refused> {};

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
        Refused{"member_names_are_case_sensitive", R"({"Name":"n","job":"j","level":275,"force":1,"power":1,"minimum":1})",
                "\"name\" is missing"},
        Refused{"power_as_string", R"({"name":"n","job":"j","level":275,"force":1,"power":"1","minimum":1})",
                "\"power\" is not a number"},
        Refused{"name_as_number", R"({"name":7,"job":"j","level":275,"force":1,"power":1,"minimum":1})",
                "\"name\" is not a string"},
        Refused{"level_as_boolean", R"({"name":"n","job":"j","level":true,"force":1,"power":1,"minimum":1})",
                "\"level\" is not a number"},
        Refused{"job_null", R"({"name":"n","job":null,"level":275,"force":1,"power":1,"minimum":1})",
                "\"job\" is null"},
        Refused{"level_with_fraction", R"({"name":"n","job":"j","level":260.0,"force":1,"power":1,"minimum":1})",
                "\"level\" is not written as an integer"},
        Refused{"level_with_exponent", R"({"name":"n","job":"j","level":2.6e2,"force":1,"power":1,"minimum":1})",
                "\"level\" is not written as an integer"},
        Refused{"level_with_integral_exponent", R"({"name":"n","job":"j","level":26E1,"force":1,"power":1,"minimum":1})",
                "\"level\" is not written as an integer"},
        Refused{"force_just_above_64_bits",
                R"({"name":"n","job":"j","level":275,"force":9223372036854775808,"power":1,"minimum":1})",
                "\"force\" is outside the signed 64-bit range"},
        Refused{"power_just_below_64_bits",
                R"({"name":"n","job":"j","level":275,"force":1,"power":-9223372036854775809,"minimum":1})",
                "\"power\" is outside the signed 64-bit range"},
        Refused{"minimum_far_beyond_64_bits",
                R"({"name":"n","job":"j","level":275,"force":1,"power":1,"minimum":100000000000000000000000})",
                "\"minimum\" is outside the signed 64-bit range"},
        Refused{"repeated_member", R"({"name":"n","job":"j","level":275,"level":276,"force":1,"power":1,"minimum":1})",
                "\"level\" appears more than once"},
        Refused{"terrain_without_need", body(R"(,"terrain":{"region":"A","map":"B"})"), "\"terrain.need\" is missing"},
        Refused{"terrain_without_region", body(R"(,"terrain":{"map":"B","need":1})"), "\"terrain.region\" is missing"},
        Refused{"efficiency_without_map", body(R"(,"efficiency":{"region":"A","need":1})"),
                "\"efficiency.map\" is missing"},
        Refused{"need_as_string", body(R"(,"terrain":{"region":"A","map":"B","need":"480"})"),
                "\"terrain.need\" is not a number"},
        Refused{"need_with_fraction", body(R"(,"efficiency":{"region":"A","map":"B","need":480.5})"),
                "\"efficiency.need\" is not written as an integer"},
        Refused{"region_null", body(R"(,"terrain":{"region":null,"map":"B","need":1})"), "\"terrain.region\" is null"},
        Refused{"place_repeats_a_member", body(R"(,"terrain":{"region":"A","region":"C","map":"B","need":1})"),
                "\"terrain.region\" appears more than once"},
        Refused{"place_as_array", body(R"(,"terrain":[])"), "\"terrain\" is neither an object nor null"},
        Refused{"place_as_text", body(R"(,"efficiency":"none")"), "\"efficiency\" is neither an object nor null"},
        Refused{"place_as_false", body(R"(,"efficiency":false)"), "\"efficiency\" is neither an object nor null"},
        Refused{"place_repeated", body(R"(,"terrain":null,"terrain":{"region":"A","map":"B","need":1})"),
                "\"terrain\" appears more than once"}),
    [](const auto &info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    Syntax, DecodeRefuses,
    ::testing::Values(
        Refused{"empty", "", "unexpected end"},
        Refused{"only_whitespace", " \n", "unexpected end"},
        Refused{"null_document", "null", "not a JSON object"},
        Refused{"array_document", "[" + fullBody + "]", "not a JSON object"},
        Refused{"string_document", R"("{}")", "not a JSON object"},
        Refused{"truncated", fullBody.chopped(1), "unexpected end"},
        Refused{"text_after_the_object", fullBody + " {}", "unexpected text after"},
        Refused{"byte_order_mark", "\xEF\xBB\xBF" + fullBody, "invalid value"},
        Refused{"trailing_comma", body(","), "expected a member name"},
        Refused{"single_quotes", "{'name':'n'}", "expected a member name"},
        Refused{"comment", "{/* */" + body().mid(1), "expected a member name"},
        Refused{"leading_plus", body(R"(,"x":+1)"), "invalid value"},
        Refused{"leading_zero", R"({"name":"n","job":"j","level":0275,"force":1,"power":1,"minimum":1})",
                "expected ',' or '}'"},
        Refused{"bare_fraction", body(R"(,"x":.5)"), "invalid value"},
        Refused{"fraction_without_digits", body(R"(,"x":5.)"), "expected digits after '.'"},
        Refused{"exponent_without_digits", body(R"(,"x":5e+)"), "expected digits in the exponent"},
        Refused{"nan", body(R"(,"x":NaN)"), "invalid value"},
        Refused{"misspelt_literal", body(R"(,"x":nul)"), "invalid literal"},
        Refused{"unterminated_string", R"({"name":"n)", "unterminated string"},
        Refused{"raw_tab_in_string", "{\"name\":\"a\tb\"}", "control character in string"},
        Refused{"unknown_escape", R"({"name":"a\xb"})", "invalid escape"},
        Refused{"short_unicode_escape", R"({"name":"\u12"})", "invalid \\u escape"},
        Refused{"lone_high_surrogate", R"({"name":"\uD800x"})", "unpaired surrogate"},
        Refused{"lone_low_surrogate", R"({"name":"\uDC00"})", "unpaired surrogate"},
        Refused{"high_surrogate_then_other_escape", R"({"name":"\uD800\u0041"})", "unpaired surrogate"},
        Refused{"overlong_utf8", "{\"name\":\"\xC0\xAF\"}", "invalid UTF-8"},
        Refused{"utf8_encoded_surrogate", "{\"name\":\"\xED\xA0\x80\"}", "invalid UTF-8"},
        Refused{"utf8_beyond_unicode", "{\"name\":\"\xF4\x90\x80\x80\"}", "invalid UTF-8"},
        Refused{"utf8_cut_short", "{\"name\":\"\xED\x9E\"}", "invalid UTF-8"},
        Refused{"stray_continuation_byte", "{\"name\":\"\x80\"}", "invalid UTF-8"},
        Refused{"latin1_byte", "{\"name\":\"caf\xE9\"}", "invalid UTF-8"},
        Refused{"non_ascii_outside_strings", body(",\xEA\xB0\x80:1"), "expected a member name"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(Decode, DeepNestingInIgnoredMembersIsBoundedNotFatal)
{
    const auto nested = [](int depth) {
        return body(",\"deep\":" + QByteArray(depth, '[') + QByteArray(depth, ']'));
    };
    EXPECT_TRUE(Reply::decode(nested(200)).has_value());
    QString error;
    EXPECT_FALSE(Reply::decode(nested(100000), &error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("nested too deeply"))) << error.toStdString();
}

TEST(Decode, LeavesTheErrorUntouchedOnSuccessAndWorksWithoutOne)
{
    QString error = QStringLiteral("before");
    EXPECT_TRUE(Reply::decode(fullBody, &error).has_value());
    EXPECT_EQ(error, QStringLiteral("before"));
    EXPECT_FALSE(Reply::decode("{}").has_value());
}

} // namespace
