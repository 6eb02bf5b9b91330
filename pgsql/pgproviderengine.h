// The providers' statements on PostgreSQL: the named markers turned into $n by PostgreSQL's own
// lexical rules, the values sent as text, and the statement run by PgClientQuery as the client
// role, in a read-only transaction under the session's companies and the time and row limits;
// the answer is typed by the columns' PostgreSQL types. Fixed statements of the server take the
// same road, so no provider reads past the row policies.
#pragma once

#include "appserver/providerengine.h"

#include <QString>

class PgProviderEngine final : public ProviderEngine
{
public:
    // connectionName: the session's QPSQL connection (of the server's role), used on the
    // session's thread only.
    PgProviderEngine(const QString& connectionName, const QString& clientRole)
        : connectionName_(connectionName), clientRole_(clientRole)
    {
    }

    QByteArray run(const QList<int>& companies, const QString& statement, const ValueOf& valueOf,
                   const Limits& limits) override;

private:
    QString connectionName_;
    QString clientRole_;
};
