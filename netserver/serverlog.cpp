// Writing log lines to standard error, one whole line at a time from any thread.
#include "netserver/serverlog.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

void ServerLog(const QString& line)
{
    static QMutex lock;
    const QByteArray text = (QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) +
                             QStringLiteral(" zentar-appserver: ") + line + QLatin1Char('\n'))
                                .toUtf8();
    QMutexLocker locker(&lock);
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}
