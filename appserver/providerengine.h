// The database side of a provider on an engine other than the session's own SQLite connection:
// it runs one statement (a client's text or one of the server's fixed ones) with its named
// values and answers every row as a result set (platform/remote/resultset.h). The provider
// service has already found the provider, checked its company parameters and decides each
// marker's value (valueOf raises for a marker that has none).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class ProviderEngine
{
public:
    struct Limits
    {
        int seconds = 60;
        qint64 rows = 1000000;
        qint64 bytes = 512LL * 1024 * 1024;
    };
    using ValueOf = std::function<QVariant(const QString& marker)>;

    virtual ~ProviderEngine() = default;
    // companies: where the session's user may run the program (company 0 is always shown).
    // Raises EDatabaseError, or EOutOfResources naming the limit and its setting.
    virtual QByteArray run(const QList<int>& companies, const QString& statement,
                           const ValueOf& valueOf, const Limits& limits) = 0;

    // Before each request: a connection to the database that was lost (the database restarted)
    // is opened again, the session's login kept; raises EDatabaseError when it cannot be.
    virtual void restoreConnection() {}
    // After a failed request: the message that tells the connection was lost, else empty.
    virtual QString lostConnection() const { return QString(); }
};
