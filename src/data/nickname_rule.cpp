#include "data/nickname_rule.h"

#include <QRegularExpression>

namespace NicknameRule {

QString entry(const QString &text)
{
    return text.trimmed().normalized(QString::NormalizationForm_C);
}

bool valid(const QString &entry)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[\\x{AC00}-\\x{D7A3}A-Za-z0-9]{2,12}")));
    return pattern.match(entry).hasMatch();
}

} // namespace NicknameRule
