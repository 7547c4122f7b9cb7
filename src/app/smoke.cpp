#include "app/smoke.h"

#include "ui/state_model.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <cstdio>

namespace {

// Exit statuses of smoke mode.
constexpr int smokeNoBitmap = 2;
constexpr int smokeNoPng = 3;
constexpr int smokeNoFile = 4;

} // namespace

int renderSmokeCard(StateModel &model, const std::function<QImage()> &snapshot)
{
    model.setLevel(278);

    const QImage bitmap = snapshot();
    if (bitmap.isNull())
        return smokeNoBitmap;

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(bitmap))
        return smokeNoPng;

    QFile file(QStringLiteral("card.png"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(png) != png.size() || !file.flush())
        return smokeNoFile;
    file.close();

    const std::optional<rules::Advice> &advice = model.advice();
    const QByteArray line = QStringLiteral("card %1 %2 %3\n")
                                .arg(bitmap.width())
                                .arg(bitmap.height())
                                .arg(advice ? QString::fromStdString(advice->ground.name) : QString())
                                .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    return 0;
}
