// Writing log lines to standard error or the system log, one whole line at a time from any
// thread.
#include "netserver/serverlog.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

#include <syslog.h>

#include <atomic>
#include <cstdio>

namespace {
std::atomic<bool> toSystem{false};
}

void ServerLogToSystem()
{
    ::openlog("zentar-appserver", LOG_PID, LOG_DAEMON);
    toSystem = true;
}

void ServerLog(const QString& line)
{
    if (toSystem) {
        ::syslog(LOG_INFO, "%s", line.toUtf8().constData());
        return;
    }
    static QMutex lock;
    const QByteArray text = (QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) +
                             QStringLiteral(" zentar-appserver: ") + line + QLatin1Char('\n'))
                                .toUtf8();
    QMutexLocker locker(&lock);
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}
