#include "platform/system_log.h"

#include <cstdio>

namespace platform {

void systemLog(const QString &message)
{
    const QByteArray line = QByteArrayLiteral("maple-hunt: ") + message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace platform
