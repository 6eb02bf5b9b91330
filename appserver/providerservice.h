// The providers of the application server: each a name and either its own statement or the
// statement text the client sends. Opening one runs its statement with the parameters bound by
// name (the markers SQLite itself finds) and answers every row as a result set
// (platform/remote/resultset.h), on the read-only, company-filtered connection of
// clientconnection.h, within the time, row and size limits of the server's settings
// (SEGUNDOS_CONSULTA, FILAS_CONSULTA, MEGAS_RESPUESTA). A company parameter outside the companies
// where the user may run the program is refused first, whatever the text.
#pragma once

#include "appserver/providerrows.h"
#include "platform/core/variant.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

class ClientConnection;
class ProviderEngine;
class ServerDatabase;
class SessionState;

// One read of a provider as the session decided it: the statement, the value of each of its
// markers and the limits, checked against the session when it was made. It holds no reference
// to the session.
struct ProviderRead
{
    struct Param
    {
        int dataType = 0;
        Variant value;
    };

    QString statement;
    bool clientText = true;      // false: one of the server's fixed statements
    QString user;                // the value of :SV_COD_USUA in a fixed statement
    QList<int> companies;        // whose rows the views show (besides company 0)
    QMap<QString, Param> byName; // upper-cased name -> the client's parameter
    int seconds = 60;
    RowLimits limits;
    qint64 serverBytes = 0; // the whole server's memory bound (MEGAS_SERVIDOR)

    // The value of a marker (its name without the colon); raises EDatabaseError for a marker of
    // a client's text that received none.
    QVariant valueOf(const QString& marker) const;
};

class ProviderService final
{
public:
    ProviderService(ServerDatabase& db, ClientConnection& client) : db_(db), client_(&client) {}
    ProviderService(ServerDatabase& db, ProviderEngine& engine) : db_(db), engine_(&engine) {}

    // The read an open of the provider makes, with every check of the session and the
    // parameters done. params: an array of [name, data type, value]. Raises EDatabaseError with
    // a Spanish message.
    ProviderRead prepare(const SessionState& session, const QString& provider,
                         const QString& commandText, const Variant& params) const;
    // Reads it on the session's engine or connection: every row. Raises EDatabaseError,
    // EConvertError or EOutOfResources naming the limit and its setting.
    QByteArray run(const ProviderRead& r);
    // Reads it on a connection of the session (SQLite). Raises EDatabaseError, EConvertError or
    // EOutOfResources naming the limit and its setting.
    static QByteArray read(const ProviderRead& r, ClientConnection& connection);

private:
    int setting(const char* name, int def, int low, int high) const;

    ServerDatabase& db_;
    ClientConnection* client_ = nullptr;
    ProviderEngine* engine_ = nullptr;
};
