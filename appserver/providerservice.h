// The providers of the application server: each a name and either its own statement or the
// statement text the client sends. Opening one runs its statement with the parameters bound by
// name and answers every row as a result set (platform/remote/resultset.h). A client's text runs
// only as one read-only SELECT (statementguard.h); a company parameter outside the user's grants
// is refused.
#pragma once

#include "platform/core/variant.h"

#include <QByteArray>
#include <QString>

class ServerDatabase;
class SessionState;

class ProviderService final
{
public:
    explicit ProviderService(ServerDatabase& db) : db_(db) {}

    // params: an array of [name, data type, value]. Raises EDatabaseError with a Spanish message.
    QByteArray open(const SessionState& session, const QString& provider,
                    const QString& commandText, const Variant& params);

private:
    ServerDatabase& db_;
};
