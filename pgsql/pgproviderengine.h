// The providers' statements on PostgreSQL: the named markers turned into $n by PostgreSQL's own
// lexical rules, the values sent as text, and the statement run by PgClientQuery as the client
// role, in a read-only transaction under the session's companies and the time, row and size
// limits; the answer is typed by the columns' PostgreSQL types. After a row (or a statement's
// query tree) of more than 16 MB the connection is opened anew, so that libpq gives back the
// buffer it kept for it. Fixed
// statements of the server take the same road, so no provider reads past the row policies. A
// connection lost (PostgreSQL stopped or restarted) is reported in Spanish and opened again at the
// next request, with the session's search path; the session's login lives in the server, so it goes
// on.
#pragma once

#include "appserver/providerengine.h"

#include <QString>

class PgProviderEngine final : public ProviderEngine
{
public:
    // connectionName: the session's QPSQL connection (of the server's role), used on the
    // session's thread only.
    // where: the server as messages name it; searchPath: what the connection's search_path is.
    PgProviderEngine(const QString& connectionName, const QString& clientRole, const QString& where,
                     const QString& searchPath)
        : connectionName_(connectionName), clientRole_(clientRole), where_(where),
          searchPath_(searchPath)
    {
    }

    QByteArray run(const QList<int>& companies, const QString& statement, const ValueOf& valueOf,
                   const Limits& limits) override;
    void restoreConnection() override;
    QString lostConnection() const override;

private:
    // A row or query tree above this size is followed by a new connection.
    static constexpr qint64 kRenewAfterRow = 16LL * 1024 * 1024;
    void renewConnection();

    QString connectionName_;
    QString clientRole_;
    QString where_;
    QString searchPath_;
};
