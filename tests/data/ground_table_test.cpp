#include "data/ground_table.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

QString line(qint64 level, int kind, const QString &name = QStringLiteral("츄릅 포레스트"),
             const QString &force = QStringLiteral("100"))
{
    return QStringLiteral("%1\t%2\t츄츄 아일랜드\t%3\t메모\t%4").arg(level).arg(kind).arg(name, force);
}

// Every pair from level 10 to `last`.
QStringList completeLines(qint64 last = 289)
{
    QStringList lines;
    for (qint64 level = 10; level <= last; ++level)
        for (int kind = 0; kind <= 1; ++kind)
            lines << line(level, kind, QStringLiteral("맵 %1-%2").arg(level).arg(kind));
    return lines;
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

std::optional<GroundTable> parse(const QString &text, GroundTable::LoadError *error = nullptr)
{
    return GroundTable::parse(utf8(text), error);
}

// The complete table with one line replaced (the first line: level 10, kind 0).
QString completeWithFirstLine(const QString &first)
{
    QStringList lines = completeLines();
    lines[0] = first;
    return lines.join(u'\n');
}

} // namespace

TEST(GroundTable, EveryNewlineKindSeparatesLines)
{
    const QString separators[] = {u"\n"_qs,
                                  u"\v"_qs,
                                  u"\f"_qs,
                                  u"\r"_qs,
                                  u"\r\n"_qs,
                                  QString(QChar(0x0085)),
                                  QString(QChar(0x2028)),
                                  QString(QChar(0x2029))};
    for (const QString &separator : separators) {
        const std::optional<GroundTable> routes = parse(completeLines().join(separator));
        ASSERT_TRUE(routes) << "separator U+" << std::hex << int(separator.at(0).unicode());
        EXPECT_EQ(routes->items().size(), 560u);
        EXPECT_EQ(QString::fromStdString(routes->row(150, rules::Kind::Terrain)->name), QStringLiteral("맵 150-1"));
    }
}

TEST(GroundTable, BlankLinesAndMissingOrRepeatedFinalNewlinesDoNoHarm)
{
    QStringList lines = completeLines();
    lines.insert(100, QString());
    lines.insert(0, QStringLiteral("\r\n\r\n"));
    EXPECT_TRUE(parse(lines.join(u'\n')));
    EXPECT_TRUE(parse(lines.join(u'\n') + QStringLiteral("\n\n\n")));
}

TEST(GroundTable, EmptyOrBlankFileFailsAsIncomplete)
{
    for (const QString &text : {QString(), QStringLiteral("\n\n\r\n"), QStringLiteral("\t\t\n")}) {
        GroundTable::LoadError error = GroundTable::LoadError::Read;
        EXPECT_FALSE(parse(text, &error));
        EXPECT_EQ(error, GroundTable::LoadError::Corrupt);
    }
}

struct LineCase {
    const char *what;
    QString firstLine;
    bool loads;
    qint64 expectedForce = 100;
};

class RoutesLine : public ::testing::TestWithParam<LineCase> { };

TEST_P(RoutesLine, LoadsOrFailsAsAWhole)
{
    const LineCase &c = GetParam();
    GroundTable::LoadError error = GroundTable::LoadError::Read;
    const std::optional<GroundTable> routes = parse(completeWithFirstLine(c.firstLine), &error);
    ASSERT_EQ(routes.has_value(), c.loads) << c.what;
    if (c.loads)
        EXPECT_EQ(routes->row(10, rules::Kind::Efficiency)->need, c.expectedForce) << c.what;
    else
        EXPECT_EQ(error, GroundTable::LoadError::Corrupt) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, RoutesLine,
    ::testing::Values(
        LineCase{"trailing tab", u"10\t0\tR\tN\tT\t100\t"_qs, true},
        LineCase{"leading tab", u"\t10\t0\tR\tN\tT\t100"_qs, true},
        LineCase{"adjacent tabs between fields", u"10\t\t0\tR\t\t\tN\tT\t100"_qs, true},
        LineCase{"empty note makes five fields", u"10\t0\tR\tN\t\t100"_qs, false},
        LineCase{"seven fields", u"10\t0\tR\tN\tT\t100\textra"_qs, false},
        LineCase{"plus sign on level", u"+10\t0\tR\tN\tT\t100"_qs, true},
        LineCase{"leading space on level", u" 10\t0\tR\tN\tT\t100"_qs, false},
        LineCase{"trailing space on level", u"10 \t0\tR\tN\tT\t100"_qs, false},
        LineCase{"level 9", u"9\t0\tR\tN\tT\t100"_qs, false}, LineCase{"level 301", u"301\t0\tR\tN\tT\t100"_qs, false},
        LineCase{"sign alone", u"+\t0\tR\tN\tT\t100"_qs, false},
        LineCase{"double sign", u"--10\t0\tR\tN\tT\t100"_qs, false},
        LineCase{"non-ASCII digits", u"١٠\t0\tR\tN\tT\t100"_qs, false},
        LineCase{"hexadecimal", u"0x10\t0\tR\tN\tT\t100"_qs, false},
        LineCase{"kind 2", u"10\t2\tR\tN\tT\t100"_qs, false}, LineCase{"kind -1", u"10\t-1\tR\tN\tT\t100"_qs, false},
        LineCase{"kind written 00", u"10\t00\tR\tN\tT\t100"_qs, true},
        LineCase{"negative force", u"10\t0\tR\tN\tT\t-5"_qs, true, -5},
        LineCase{"largest force", u"10\t0\tR\tN\tT\t9223372036854775807"_qs, true, std::numeric_limits<qint64>::max()},
        LineCase{"smallest force", u"10\t0\tR\tN\tT\t-9223372036854775808"_qs, true,
                 std::numeric_limits<qint64>::min()},
        LineCase{"force beyond 64 bits", u"10\t0\tR\tN\tT\t9223372036854775808"_qs, false},
        LineCase{"force below 64 bits", u"10\t0\tR\tN\tT\t-9223372036854775809"_qs, false},
        LineCase{"fractional force", u"10\t0\tR\tN\tT\t5.0"_qs, false},
        LineCase{"force with a space inside", u"10\t0\tR\tN\tT\t1 0"_qs, false}));

TEST(GroundTable, TextFieldsAreTakenVerbatim)
{
    const std::optional<GroundTable> routes
        = parse(completeWithFirstLine(u"10\t0\t 헤네시스 \t달팽이 동산\t→ 헤네시스 서쪽\t0"_qs));
    ASSERT_TRUE(routes);
    EXPECT_EQ(*routes->row(10, rules::Kind::Efficiency),
              (rules::TableRow{" 헤네시스 ", "달팽이 동산", "→ 헤네시스 서쪽", 0}));
}

TEST(GroundTable, LaterLineReplacesEarlier)
{
    const QString text = completeLines().join(u'\n') + u'\n' + line(100, 1, QStringLiteral("나중 맵"));
    const std::optional<GroundTable> routes = parse(text);
    ASSERT_TRUE(routes);
    EXPECT_EQ(routes->items().size(), 560u);
    EXPECT_EQ(QString::fromStdString(routes->row(100, rules::Kind::Terrain)->name), QStringLiteral("나중 맵"));
    EXPECT_EQ(QString::fromStdString(routes->row(100, rules::Kind::Efficiency)->name), QStringLiteral("맵 100-0"));
}

TEST(GroundTable, EveryPairIsRequired)
{
    QStringList lines = completeLines();
    lines.removeAt(lines.indexOf(line(289, 0, QStringLiteral("맵 289-0"))));
    // A duplicate elsewhere does not make up for the missing pair.
    lines << line(100, 1);
    GroundTable::LoadError error = GroundTable::LoadError::Read;
    EXPECT_FALSE(parse(lines.join(u'\n'), &error));
    EXPECT_EQ(error, GroundTable::LoadError::Corrupt);
}

// A table runs from 10 to any last level from 289 to the game's highest, 300, without
// a gap; anything shorter, longer or with a hole is refused whole.
TEST(GroundTable, LastLevelFrom289To300WithoutGaps)
{
    const struct {
        const char *what;
        qint64 last;
        qint64 removed; // a level whose kind 1 line is left out, 0 for none
        bool loads;
    } cases[] = {
        {"today's 289 rows", 289, 0, true},         {"탈라하트 to 299", 299, 0, true},
        {"to the highest level", 300, 0, true},     {"one level short", 288, 0, false},
        {"past the highest level", 301, 0, false},  {"gap in the middle", 299, 150, false},
        {"gap at the first level", 299, 10, false}, {"gap just below the last level", 299, 298, false},
        {"gap past 289", 299, 290, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList lines = completeLines(c.last);
        if (c.removed != 0)
            lines.removeAll(line(c.removed, 1, QStringLiteral("맵 %1-1").arg(c.removed)));
        GroundTable::LoadError error = GroundTable::LoadError::Read;
        const std::optional<GroundTable> routes = parse(lines.join(u'\n'), &error);
        ASSERT_EQ(routes.has_value(), c.loads);
        if (!c.loads) {
            EXPECT_EQ(error, GroundTable::LoadError::Corrupt);
            continue;
        }
        EXPECT_EQ(routes->lastLevel(), c.last);
        EXPECT_EQ(routes->items().size(), std::size_t(2 * (c.last - 9)));
        EXPECT_EQ(QString::fromStdString(routes->row(c.last, rules::Kind::Terrain)->name),
                  QStringLiteral("맵 %1-1").arg(c.last));
        EXPECT_FALSE(routes->row(c.last + 1, rules::Kind::Efficiency));
    }
}

// A later level's line repeated at the end does not stand in for a missing one, and a
// lone line past the others makes a gap, not a longer table.
TEST(GroundTable, StrayLinePastTheLastLevelIsAGap)
{
    QStringList lines = completeLines(289);
    lines << line(295, 0) << line(295, 1);
    EXPECT_FALSE(parse(lines.join(u'\n')));
}

TEST(GroundTable, NextNamesTheLevelWhereTheGroundChanges)
{
    QStringList lines = completeLines(299);
    // Kind 0: one ground from 230 to 236, another from 237; the same map in another
    // region counts as another ground. Kind 1 keeps one ground from 290 to the end.
    for (qint64 level = 230; level <= 236; ++level)
        lines << line(level, 0, QStringLiteral("산호 숲으로 가는 길2"));
    for (qint64 level = 237; level <= 239; ++level)
        lines << line(level, 0, QStringLiteral("그림자가 춤추는 곳2"));
    lines << QStringLiteral("240\t0\t다른 지역\t그림자가 춤추는 곳2\t메모\t1");
    for (qint64 level = 290; level <= 299; ++level)
        lines << line(level, 1, QStringLiteral("재와 침묵의 땅 3"));
    const std::optional<GroundTable> routes = parse(lines.join(u'\n'));
    ASSERT_TRUE(routes);

    const std::optional<rules::TableNext> fromCoral = routes->next(230, rules::Kind::Efficiency);
    ASSERT_TRUE(fromCoral);
    EXPECT_EQ(fromCoral->level, 237);
    EXPECT_EQ(fromCoral->row.name, "그림자가 춤추는 곳2");
    EXPECT_EQ(routes->next(236, rules::Kind::Efficiency)->level, 237);
    EXPECT_EQ(routes->next(237, rules::Kind::Efficiency)->level, 240);
    EXPECT_EQ(routes->next(240, rules::Kind::Efficiency)->level, 241);
    // A ground that lasts to the last level, and levels outside the table: nothing.
    EXPECT_FALSE(routes->next(290, rules::Kind::Terrain));
    EXPECT_FALSE(routes->next(299, rules::Kind::Efficiency));
    for (qint64 level : {qint64(0), qint64(9), qint64(300), std::numeric_limits<qint64>::max()})
        EXPECT_FALSE(routes->next(level, rules::Kind::Efficiency)) << level;
}

TEST(GroundTable, TheFirstBadLineEndsTheLoadEvenIfLaterLinesMendIt)
{
    QStringList lines = completeLines();
    lines.insert(5, QStringLiteral("10\t0\tR\tN\tT\tten"));
    EXPECT_FALSE(parse(lines.join(u'\n')));
}

TEST(GroundTable, InvalidUtf8IsAReadError)
{
    QByteArray bytes = utf8(completeLines().join(u'\n'));
    bytes.insert(20, "\xC3\x28", 2);
    GroundTable::LoadError error = GroundTable::LoadError::Corrupt;
    EXPECT_FALSE(GroundTable::parse(bytes, &error));
    EXPECT_EQ(error, GroundTable::LoadError::Read);

    // A lone continuation byte and a truncated sequence at the very end are faults too.
    for (const QByteArray &tail : {QByteArray("\x80"), QByteArray("\xE2\x82")}) {
        EXPECT_FALSE(GroundTable::parse(utf8(completeLines().join(u'\n')) + tail)) << tail.toHex().constData();
    }
}

TEST(GroundTable, LoadsFromAFileAndReportsAMissingOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Offline.tsv"));
    GroundTable::LoadError error = GroundTable::LoadError::Corrupt;
    EXPECT_FALSE(GroundTable::load(path, &error));
    EXPECT_EQ(error, GroundTable::LoadError::Read);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(utf8(completeLines().join(QStringLiteral("\r\n"))));
    file.close();
    EXPECT_TRUE(GroundTable::load(path));
}

TEST(GroundTable, GetHasNoFallback)
{
    const std::optional<GroundTable> routes = parse(completeLines().join(u'\n'));
    ASSERT_TRUE(routes);
    EXPECT_TRUE(routes->row(10, rules::Kind::Efficiency));
    EXPECT_TRUE(routes->row(289, rules::Kind::Terrain));
    EXPECT_EQ(routes->lastLevel(), 289);
    for (qint64 level : {qint64(0), qint64(9), qint64(290), qint64(-1), std::numeric_limits<qint64>::max(),
                         std::numeric_limits<qint64>::min()}) {
        EXPECT_FALSE(routes->row(level, rules::Kind::Efficiency)) << level;
        EXPECT_FALSE(routes->row(level, rules::Kind::Terrain)) << level;
    }
}

// Only a regular file of sensible size is read: a FIFO would block the open, a huge file
// would be read whole before its first line could fail.
TEST(GroundTable, OnlyARegularFileWithinTheSizeLimitIsRead)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.tsv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString directory = dir.filePath(QStringLiteral("dir.tsv"));
    ASSERT_TRUE(QDir().mkpath(directory));

    // A complete table padded with blank lines up to the limit loads; one byte more does not.
    const QByteArray table = utf8(completeLines().join(u'\n'));
    const QString atLimit = dir.filePath(QStringLiteral("at-limit.tsv"));
    const QString overLimit = dir.filePath(QStringLiteral("over-limit.tsv"));
    const QString huge = dir.filePath(QStringLiteral("huge.tsv"));
    for (const auto &[path, size] :
         {std::pair{atLimit, GroundTable::sizeLimit}, std::pair{overLimit, GroundTable::sizeLimit + 1}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(table + QByteArray(size - table.size(), '\n'));
    }
    {
        // A sparse gigabyte: refused from its size, never read.
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(1) << 30));
    }
    EXPECT_TRUE(GroundTable::load(atLimit));
    for (const QString &path : {fifo, directory, overLimit, huge}) {
        GroundTable::LoadError error = GroundTable::LoadError::Corrupt;
        EXPECT_FALSE(GroundTable::load(path, &error)) << path.toStdString();
        EXPECT_EQ(error, GroundTable::LoadError::Read) << path.toStdString();
    }
}

TEST(GroundTable, IntegerSyntaxIsStrict)
{
    struct Case {
        const char16_t *text;
        std::optional<qint64> value;
    };
    const Case cases[] = {
        {u"0", 0},
        {u"+10", 10},
        {u"-5", -5},
        {u"007", 7},
        {u"9223372036854775807", std::numeric_limits<qint64>::max()},
        {u"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {u"9223372036854775808", std::nullopt},
        {u"-9223372036854775809", std::nullopt},
        {u"", std::nullopt},
        {u"+", std::nullopt},
        {u"-", std::nullopt},
        {u"+-5", std::nullopt},
        {u"-+5", std::nullopt},
        {u"--5", std::nullopt},
        {u" 5", std::nullopt},
        {u"5 ", std::nullopt},
        {u"0x10", std::nullopt},
        {u"1e3", std::nullopt},
        {u"\uFF15", std::nullopt}, // a full-width digit
        {u"\u0665", std::nullopt}, // an Arabic-Indic digit
        {u"1\u00B2", std::nullopt}, // a superscript
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseStrictInteger(QStringView(c.text)), c.value) << QString::fromUtf16(c.text).toStdString();
}
