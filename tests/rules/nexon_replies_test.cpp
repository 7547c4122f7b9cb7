// The NEXON Open API's replies, as the program and the service both decode them: bodies in
// the shapes the API sends (its spacing variants, Grand Authentic symbols, null lists, the
// date-only reply of a day without data), bad and impossible figures, every error name,
// and replies about another character. Plain C++: both the program's rules_tests and the
// service's service_tests run this file.

#include "rules/nexon_errors.h"
#include "rules/nexon_names.h"
#include "rules/nexon_replies.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace rules::nexon;
using FaultKind = Fault::Kind;

// Gives the fault's text for a failure message, or an empty string when the reply was decoded to a
// value.
template <typename T> std::string faultOf(const Decoded<T> &decoded)
{
    const Fault *fault = std::get_if<Fault>(&decoded);
    return fault ? fault->what : std::string();
}

// The value when the case expects one, else nothing; a failure when the outcome is not the
// one expected (without stopping the table).
template <typename T> const T *expectOutcome(const Decoded<T> &decoded, std::optional<FaultKind> fault)
{
    // The result points into the caller's variant, so callers keep the decoded reply in a named
    // variable; a temporary would leave the pointer dangling. The checks are EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    const Fault *got = std::get_if<Fault>(&decoded);
    if (fault) {
        EXPECT_TRUE(got) << "a value where a fault was expected";
        // EXPECT_TRUE does not stop the function, so a missing fault has to be kept from being
        // dereferenced here.
        if (got) {
            EXPECT_EQ(got->kind, *fault) << got->what;
            EXPECT_FALSE(got->what.empty());
        }
        return nullptr;
    }
    // On an unexpected fault this prints its text and get_if then gives null, so the caller skips
    // its field checks and moves on to the next row.
    EXPECT_FALSE(got) << faultOf(decoded);
    return std::get_if<T>(&decoded);
}

// One symbol entry as the API writes it, with the members the program does not read.
std::string symbol(const std::string &name, const std::string &force, const std::string &extra = "")
{
    // The name is put between quotes here, but the force goes in as raw JSON, so each case picks
    // its type: "220" with its quotes is text, 40 a number, null or [30] something to refuse.
    // Extra members must bring their own leading comma.
    return R"({"symbol_name":")" + name + R"(","symbol_icon":"https://open.api.nexon.com/static/maplestory/x.png",)"
        + R"("symbol_description":"…","symbol_force":)" + force
        + R"(,"symbol_str":"0","symbol_dex":"0","symbol_int":"2500","symbol_luk":"0","symbol_hp":"0")" + extra + "}";
}

std::string symbols(const std::string &entries)
{
    // Entries arrive already joined by commas; an empty string makes an empty list, which is not
    // the same case as a null or absent one.
    return R"({"date":null,"character_class":"비숍","symbol":[)" + entries + "]}";
}

std::string repeated(const std::string &entry, int times)
{
    // Puts commas only between copies, so the result fits straight into symbols(); a trailing
    // comma would make the body invalid JSON and hide what the case is about.
    std::string out;
    for (int i = 0; i < times; ++i)
        out += (i ? "," : "") + entry;
    return out;
}

TEST(NexonSymbols, EachKindAddsUpAndWhatNoCharacterCanHaveIsMalformed)
{
    // These three lists add up to the ceilings: 6 x 220 = 1320 Arcane, and 6 x 110 + 2 x 110 = 880
    // Authentic, from 14 symbols. One region is repeated throughout, so the decoder must accept
    // duplicates and judge by the totals.
    const std::string fullArcane = repeated(symbol("아케인심볼 : 소멸의 여로", R"("220")"), 6);
    const std::string fullAuthentic = repeated(symbol("어센틱심볼 : 세르니움", R"("110")"), 6);
    const std::string fullGrand = repeated(symbol("그랜드 어센틱심볼 : 탈라하트", R"("110")"), 2);
    struct {
        const char *label;
        std::string body;
        // Nothing here means the body must decode; the figures below are then compared. For a row
        // that expects a fault they are never looked at.
        std::optional<FaultKind> fault;
        // The refused rows sit just past a limit: 1320 + 10 and 880 + 10 exceed the ceilings. Each
        // 9000000000000000000 fits a signed 64-bit integer but two of them do not, so the sum
        // needs guarding while it is built. 18446744073709551615 fits only an unsigned one, and
        // must not turn into a negative force.
        std::int64_t arcane = 0;
        std::int64_t authentic = 0;
        std::size_t count = 0;
    } const cases[] = {
        {"both kinds",
         symbols(symbol("아케인심볼 : 소멸의 여로", R"("220")") + "," + symbol("아케인심볼 : 츄츄 아일랜드", R"("130")")
                 + "," + symbol("어센틱심볼 : 세르니움", R"("110")") + ","
                 + symbol("어센틱심볼 : 호텔 아르크스", R"("70")")),
         std::nullopt, 350, 180, 4},
        {"Grand Authentic symbols count as Authentic",
         symbols(symbol("어센틱심볼 : 카르시온", R"("110")") + "," + symbol("그랜드 어센틱심볼 : 탈라하트", R"("50")")
                 + "," + symbol("그랜드어센틱심볼 : 기어드락", R"("20")")),
         std::nullopt, 0, 180, 3},
        {"spacing variants",
         symbols(symbol("아케인 심볼:레헬른", "40") + "," + symbol("어센틱 심볼 :오디움", R"(" 60 ")") + ","
                 + symbol(" 아케인심볼  :  모라스", R"("100.00")")),
         std::nullopt, 140, 60, 3},
        {"other symbols are skipped",
         symbols(symbol("스타포스 심볼", R"("999")") + "," + symbol("심볼 아케인", R"("999")")), std::nullopt, 0, 0, 0},
        {"no symbols", symbols(""), std::nullopt, 0, 0, 0},
        {"a null list", R"({"date":"2026-12-17T00:00+09:00","character_class":null,"symbol":null})", std::nullopt},
        {"the most every symbol gives", symbols(fullArcane + "," + fullAuthentic + "," + fullGrand), std::nullopt, 1320,
         880, 14},
        {"a seventh Arcane symbol", symbols(fullArcane + "," + symbol("아케인심볼 : 에스페라", R"("10")")),
         FaultKind::Malformed},
        {"more Authentic Force than every symbol gives",
         symbols(fullAuthentic + "," + fullGrand + "," + symbol("그랜드 어센틱심볼 : 탈라하트", R"("10")")),
         FaultKind::Malformed},
        {"forces that overflow when added",
         symbols(repeated(symbol("아케인심볼 : 소멸의 여로", R"("9000000000000000000")"), 2)), FaultKind::Malformed},
        {"a force beyond 64 bits", symbols(symbol("어센틱심볼 : 세르니움", R"("99999999999999999999")")),
         FaultKind::Malformed},
        {"a force beyond 64 bits as a number", symbols(symbol("어센틱심볼 : 세르니움", "18446744073709551615")),
         FaultKind::Malformed},
        {"a negative force", symbols(symbol("아케인심볼 : 모라스", "-10")), FaultKind::Malformed},
        {"a negative force as text", symbols(symbol("아케인심볼 : 모라스", R"("-10")")), FaultKind::Malformed},
        {"an exponent", symbols(symbol("아케인심볼 : 모라스", R"("1e3")")), FaultKind::Malformed},
        {"not a number", symbols(symbol("아케인심볼 : 레헬른", R"("abc")")), FaultKind::Malformed},
        {"commas out of place", symbols(symbol("아케인심볼 : 레헬른", R"("1,2,3")")), FaultKind::Malformed},
        {"a null force", symbols(symbol("아케인심볼 : 레헬른", "null")), FaultKind::Malformed},
        {"a negative level", symbols(symbol("아케인심볼 : 레헬른", R"("30")", R"(,"symbol_level":-1)")),
         FaultKind::Malformed},
        {"a negative growth", symbols(symbol("아케인심볼 : 레헬른", R"("30")", R"(,"symbol_growth_count":-5)")),
         FaultKind::Malformed},
        {"a force as a list", symbols(symbol("아케인심볼 : 레헬른", "[30]")), FaultKind::Malformed},
        {"no force", symbols(R"({"symbol_name":"어센틱심볼 : 세르니움"})"), FaultKind::Malformed},
        {"no name", symbols(R"({"symbol_force":"10"})"), FaultKind::Malformed},
        {"the list is not a list", R"({"symbol":{"symbol_name":"x"}})", FaultKind::Malformed},
        {"no list", R"({"date":"2026-12-17T00:00+09:00"})", FaultKind::Malformed},
        {"not JSON", "<html>502 Bad Gateway</html>", FaultKind::Malformed},
        {"not an object", "[]", FaultKind::Malformed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const Decoded<Symbols> decoded = decodeSymbols(c.body);
        // Null covers both an expected fault and a failed expectation, so the figures are read
        // only from a real value.
        if (const Symbols *read = expectOutcome(decoded, c.fault)) {
            EXPECT_EQ(read->arcane, c.arcane);
            EXPECT_EQ(read->authentic, c.authentic);
            EXPECT_EQ(read->symbols.size(), c.count);
        }
    }
    // The ceilings equal the sums of the full lists above. If either changes, those lists and the
    // rows just past them have to change with it.
    EXPECT_EQ(mostArcaneForce(), 1320);
    EXPECT_EQ(mostAuthenticForce(), 880);
}

TEST(NexonSymbols, EachSymbolKeepsItsKindRegionForceLevelAndGrowth)
{
    // The three entries mix the ways a figure can arrive: level as a number and as text, growth as
    // a number, as null and left out.
    const Decoded<Symbols> decoded = decodeSymbols(
        symbols(symbol("아케인심볼 : 츄츄 아일랜드", R"("130")",
                       R"(,"symbol_level":11,"symbol_growth_count":76,"symbol_require_growth_count":132)")
                + "," + symbol("어센틱 심볼:세르니움", "30", R"(,"symbol_level":"3","symbol_growth_count":null)") + ","
                + symbol("그랜드 어센틱심볼 : 탈라하트", R"("10")", R"(,"symbol_level":1)")));
    // Stops the test here, since std::get on a variant holding a fault would throw; the size check
    // below likewise protects the indexing.
    ASSERT_TRUE(std::holds_alternative<Symbols>(decoded)) << faultOf(decoded);
    const std::vector<Symbol> &read = std::get<Symbols>(decoded).symbols;
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].kind, SymbolKind::Arcane);
    // The region is what follows the colon with the spaces around it removed, so "어센틱 심볼:세르니움" and
    // the spaced form give the same region. The name keeps the API's own spelling.
    EXPECT_EQ(read[0].region, "츄츄 아일랜드");
    EXPECT_EQ(read[0].name, "아케인심볼 : 츄츄 아일랜드");
    EXPECT_EQ(read[0].force, 130);
    EXPECT_EQ(read[0].level, 11);
    EXPECT_EQ(read[0].growth, 76);
    EXPECT_EQ(read[0].growthNeeded, 132);
    EXPECT_EQ(read[1].kind, SymbolKind::Authentic);
    EXPECT_EQ(read[1].region, "세르니움");
    EXPECT_EQ(read[1].level, 3);
    EXPECT_EQ(read[1].growth, std::nullopt) << "a null figure is not a 0";
    // This member is left out of the entry altogether, while growth was sent as null; both have to
    // read as nothing.
    EXPECT_EQ(read[1].growthNeeded, std::nullopt);
    // The kind stays separate here although the force is added to the Authentic total.
    EXPECT_EQ(read[2].kind, SymbolKind::GrandAuthentic);
    EXPECT_EQ(read[2].region, "탈라하트");
}

// A basic reply; `extra` members come last, and a later member of a name replaces an earlier one.
std::string basic(const std::string &name, const std::string &level, const std::string &extra = "")
{
    // Name and level are raw JSON, so a case can pass null, a number or quoted text. The second
    // literal needs the delimiter j because the class name contains a closing parenthesis followed
    // by a quote, which would end a plain raw string early.
    return R"({"date":null,"character_name":)" + name + R"(,"world_name":"스카니아","character_gender":"남",)"
        + R"j("character_class":"아크메이지(불,독)","character_class_level":"6","character_level":)j" + level
        + R"(,"character_exp":123456789012,"character_exp_rate":"71.325","character_guild_name":null)" + extra + "}";
}

TEST(NexonBasic, TheCharacterAskedForWithItsLevelAndExperienceOrWhyNot)
{
    // Names match when they differ only in case or in canonical Unicode form: decomposed jamo
    // compose to 단풍, and the Kelvin sign is canonically a K. Full-width letters and compatibility
    // jamo are only look-alikes under the looser compatibility forms, so they count as another
    // character.
    struct {
        const char *label;
        std::string body;
        const char *nickname;
        // NoData is for a reply whose name, world, class and level are all null. A null name
        // beside a real level, or a null level beside a real name, is Malformed instead.
        std::optional<FaultKind> fault;
        // Levels 1 and 300 are the accepted ends; 0 and 301 fall just outside.
        std::int64_t level = 0;
    } const cases[] = {
        {"the character", basic(R"("단풍사냥꾼")", "275"), "단풍사냥꾼", std::nullopt, 275},
        {"the level as text", basic(R"("Hero")", R"("275")"), "Hero", std::nullopt, 275},
        {"the name in another case", basic(R"("Hero")", "300"), "hERO", std::nullopt, 300},
        {"the name in decomposed jamo", basic(R"("\u1103\u1161\u11ab\u1111\u116e\u11bc")", "1"), "단풍", std::nullopt,
         1},
        {"a Kelvin sign for the K", basic(R"("\u212Aim12")", "200"), "kim12", std::nullopt, 200},
        {"another character", basic(R"("다른사람")", "281"), "테스트캐릭", FaultKind::OtherCharacter},
        {"a name that only starts alike", basic(R"("Hero1")", "281"), "Hero", FaultKind::OtherCharacter},
        {"full-width letters", basic(R"("Ｈｅｒｏ")", "281"), "Hero", FaultKind::OtherCharacter},
        {"a zero-width space", basic(R"("He\u200bro")", "281"), "Hero", FaultKind::OtherCharacter},
        {"compatibility jamo", basic(R"("\u3137\u314f\u3134\u314d\u315c\u3147")", "281"), "단풍",
         FaultKind::OtherCharacter},
        {"a day without data",
         R"({"date":"2026-12-17","character_name":null,"world_name":null,"character_class":null,"character_level":null,"character_exp_rate":null})",
         "Hero", FaultKind::NoData},
        {"level 0", basic(R"("Hero")", "0"), "Hero", FaultKind::Malformed},
        {"level 301", basic(R"("Hero")", "301"), "Hero", FaultKind::Malformed},
        {"a negative level", basic(R"("Hero")", "-5"), "Hero", FaultKind::Malformed},
        {"an absurd level", basic(R"("Hero")", "99999999999999999999"), "Hero", FaultKind::Malformed},
        {"no level", basic(R"("Hero")", "null"), "Hero", FaultKind::Malformed},
        {"no name", basic("null", "275"), "Hero", FaultKind::Malformed},
        {"a name that is a number", basic("5", "275"), "Hero", FaultKind::Malformed},
        {"no class", R"({"character_name":"Hero","character_class":null,"character_level":275})", "Hero",
         FaultKind::Malformed},
        {"negative experience", basic(R"("Hero")", "275", R"(,"character_exp":-1)"), "Hero", FaultKind::Malformed},
        {"a share over 100", basic(R"("Hero")", "275", R"(,"character_exp_rate":"100.001")"), "Hero",
         FaultKind::Malformed},
        {"a share that is a number", basic(R"("Hero")", "275", R"(,"character_exp_rate":71.325)"), "Hero",
         FaultKind::Malformed},
        {"a share that is not a share", basic(R"("Hero")", "275", R"(,"character_exp_rate":"-3.5")"), "Hero",
         FaultKind::Malformed},
        {"a date that is not text", basic(R"("Hero")", "275", R"(,"date":20261217)"), "Hero", FaultKind::Malformed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const Decoded<Basic> decoded = decodeBasic(c.body, c.nickname);
        if (const Basic *read = expectOutcome(decoded, c.fault)) {
            EXPECT_EQ(read->level, c.level);
        }
    }
}

TEST(NexonBasic, KeepsTheFiguresAsTheApiGivesThem)
{
    // The added members override the null date and the 71.325 that basic() writes, so the checks
    // below must see 7.100.
    const Decoded<Basic> decoded = decodeBasic(
        basic(R"("단풍사냥꾼")", "283", R"(,"date":"2026-12-17T00:00+09:00","character_exp_rate":"7.100")"),
        "단풍사냥꾼");
    ASSERT_TRUE(std::holds_alternative<Basic>(decoded)) << faultOf(decoded);
    const Basic &read = std::get<Basic>(decoded);
    EXPECT_EQ(read.name, "단풍사냥꾼");
    EXPECT_EQ(read.world, "스카니아");
    EXPECT_EQ(read.job, "아크메이지(불,독)");
    // This figure needs more than 32 bits, so a narrower integer anywhere on the way would show
    // here.
    EXPECT_EQ(read.exp, 123456789012);
    ASSERT_TRUE(read.expRate);
    // The text keeps its trailing zeros for display, while the share is also held as a whole
    // number of thousandths: 7.100 x 1000 = 7100, with no floating-point rounding.
    EXPECT_EQ(read.expRate->text, "7.100");
    EXPECT_EQ(read.expRate->thousandths, 7100);
    EXPECT_EQ(read.date, "2026-12-17T00:00+09:00");

    // Without experience or a date: nothing, never a 0.
    const Decoded<Basic> bare
        = decodeBasic(R"({"character_name":"Hero","character_class":"히어로","character_level":275})", "Hero");
    ASSERT_TRUE(std::holds_alternative<Basic>(bare)) << faultOf(bare);
    EXPECT_EQ(std::get<Basic>(bare).exp, std::nullopt);
    EXPECT_EQ(std::get<Basic>(bare).expRate, std::nullopt);
    EXPECT_EQ(std::get<Basic>(bare).date, std::nullopt);
    // Unlike the figures above, an absent world reads as an empty string, not as an empty
    // optional.
    EXPECT_EQ(std::get<Basic>(bare).world, "");
}

TEST(NexonStat, TheCombatPowerWhenTheReplyHasOne)
{
    // The wanted entry sits between two others, so it has to be found by its name: taking the
    // first would give 1000 and the last 1320. The value is raw JSON, quotes included.
    const auto stats = [](const std::string &value) {
        return R"({"date":null,"character_class":"비숍","final_stat":[{"stat_name":"최소 스탯공격력","stat_value":"1000"},)"
               R"({"stat_name":"전투력","stat_value":)"
            + value + R"(},{"stat_name":"아케인포스","stat_value":"1320"}],"remain_ap":0})";
    };
    struct {
        const char *label;
        std::string body;
        std::optional<FaultKind> fault;
        // Nothing is a valid outcome here: a missing entry, a null list or an empty one decodes
        // without a power. Only a list that is absent or of the wrong type is a fault. Of the
        // figures, 9223372036854775808 is one more than a signed 64-bit integer holds.
        std::optional<std::int64_t> power = std::nullopt;
    } const cases[] = {
        {"as text", stats(R"("123456789")"), std::nullopt, 123456789},
        {"grouped by commas", stats(R"("1,000,012,345")"), std::nullopt, 1000012345},
        {"with a fraction", stats(R"("98765.00")"), std::nullopt, 98765},
        {"as a number", stats("4321"), std::nullopt, 4321},
        {"no 전투력 entry", R"({"final_stat":[{"stat_name":"STR","stat_value":"4"}]})", std::nullopt, std::nullopt},
        {"a null list", R"({"date":null,"final_stat":null})", std::nullopt, std::nullopt},
        {"a day without data", R"({"date":"2026-12-17","character_class":null,"final_stat":[]})", std::nullopt,
         std::nullopt},
        {"negative", stats(R"("-5")"), FaultKind::Malformed},
        {"an exponent", stats(R"("1.2e9")"), FaultKind::Malformed},
        {"beyond 64 bits", stats(R"("9223372036854775808")"), FaultKind::Malformed},
        {"not a number", stats(R"("많음")"), FaultKind::Malformed},
        {"the list renamed", R"({"stats":[]})", FaultKind::Malformed},
        {"the list is not a list", R"({"final_stat":"전투력"})", FaultKind::Malformed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const Decoded<Stat> decoded = decodeStat(c.body);
        if (const Stat *read = expectOutcome(decoded, c.fault)) {
            // Compares optionals, so a power of 0 would not pass for one that is absent.
            EXPECT_EQ(read->power, c.power);
        }
    }
}

TEST(NexonOcid, AnIdentifierOrAMalformedReply)
{
    // The two accepted identifiers have 32 and 11 characters, so no fixed length is required.
    // Slashes, dots, a question mark, a space or an empty text make the reply malformed.
    struct {
        const char *body;
        const char *ocid; // nothing: malformed
    } const cases[] = {
        {R"({"ocid":"e0a4f439e53c369866b55297d2f5f4eb"})", "e0a4f439e53c369866b55297d2f5f4eb"},
        {R"({"ocid":"ocid1c0ffee"})", "ocid1c0ffee"},
        {R"({"ocid":"../../character/basic?x=1"})", nullptr},
        {R"({"ocid":"a b"})", nullptr},
        {R"({"ocid":""})", nullptr},
        {R"({"ocid":5})", nullptr},
        {R"({"id":"abc"})", nullptr},
        {"<html>", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        // The enum is wrapped in an optional because nullopt and a bare FaultKind have no common
        // type for the conditional.
        const std::optional<FaultKind> fault = c.ocid ? std::nullopt : std::optional(FaultKind::Malformed);
        const Decoded<std::string> decoded = decodeOcid(c.body);
        if (const std::string *read = expectOutcome(decoded, fault)) {
            // A value is returned only for rows that expect one, so ocid is not null here;
            // comparing a string with a null pointer would be undefined.
            EXPECT_EQ(*read, c.ocid);
        }
    }
}

std::string errorBody(const std::string &name)
{
    // The message is the same for every code, so only the name or the status can tell the cases
    // apart.
    return R"({"error":{"name":")" + name + R"(","message":"Please input valid parameter"}})";
}

TEST(NexonErrors, EachErrorIsReadByItsNameAndOnlyThenByItsStatus)
{
    // A well-formed code that is not recognised keeps its name but has kind Unknown, as with
    // OPENAPI00099. A name with markup, one that is far too long or one that is not text is
    // dropped, leaving the name empty.
    struct {
        int status;
        std::string body;
        ErrorKind kind;
        const char *name;
    } const cases[] = {
        {500, errorBody("OPENAPI00001"), ErrorKind::ServerError, "OPENAPI00001"},
        {403, errorBody("OPENAPI00002"), ErrorKind::Forbidden, "OPENAPI00002"},
        {400, errorBody("OPENAPI00003"), ErrorKind::InvalidIdentifier, "OPENAPI00003"},
        {400, errorBody("OPENAPI00004"), ErrorKind::InvalidParameter, "OPENAPI00004"},
        {400, errorBody("OPENAPI00005"), ErrorKind::InvalidKey, "OPENAPI00005"},
        {400, errorBody("OPENAPI00006"), ErrorKind::InvalidPath, "OPENAPI00006"},
        {429, errorBody("OPENAPI00007"), ErrorKind::RateExceeded, "OPENAPI00007"},
        {400, errorBody("OPENAPI00009"), ErrorKind::Preparing, "OPENAPI00009"},
        {400, errorBody("OPENAPI00010"), ErrorKind::GameMaintenance, "OPENAPI00010"},
        {503, errorBody("OPENAPI00011"), ErrorKind::ApiMaintenance, "OPENAPI00011"},
        {400, errorBody("OPENAPI00012"), ErrorKind::Unknown, "OPENAPI00012"},
        {400, errorBody("OPENAPI00099"), ErrorKind::Unknown, "OPENAPI00099"},
        // The name decides, whatever the status says.
        {500, errorBody("OPENAPI00010"), ErrorKind::GameMaintenance, "OPENAPI00010"},
        {429, errorBody("OPENAPI00001"), ErrorKind::ServerError, "OPENAPI00001"},
        // Without a name only some statuses say something, and a 400 alone says nothing.
        {429, "Too Many Requests", ErrorKind::RateExceeded, ""},
        {503, "", ErrorKind::ApiMaintenance, ""},
        {502, "<html>bad gateway</html>", ErrorKind::ServerError, ""},
        {403, "{}", ErrorKind::Forbidden, ""},
        {400, "", ErrorKind::Unknown, ""},
        {404, R"({"error":"nothing here"})", ErrorKind::Unknown, ""},
        // Only a code reaches a log or the status line.
        {400, errorBody("<b>OPENAPI00005</b>"), ErrorKind::Unknown, ""},
        {400, errorBody("OPENAPI0000000000000000000000001"), ErrorKind::Unknown, ""},
        {400, R"({"error":{"name":5}})", ErrorKind::Unknown, ""},
    };
    for (const auto &c : cases) {
        // Many rows share status 400, so the body is needed to tell which one failed.
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        const std::optional<ApiError> error = errorOf(c.status, c.body);
        // The dereferences below need a value. A failure here ends the whole test, so the later
        // rows do not run.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind);
        EXPECT_EQ(error->name, c.name);
    }
    // A successful reply yields no error at all, not one of kind Unknown.
    EXPECT_FALSE(errorOf(200, R"({"ocid":"abc"})"));
}

} // namespace
