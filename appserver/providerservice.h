// The providers of the application server: each a name and either its own statement or the
// statement text the client sends. Opening one runs its statement with the parameters bound by
// name (the markers SQLite itself finds) and answers every row as a result set
// (platform/remote/resultset.h), on the read-only, company-filtered connection of
// clientconnection.h, within the time, row and size limits of the server's settings
// (SEGUNDOS_CONSULTA, FILAS_CONSULTA, MEGAS_RESPUESTA). A company parameter outside the companies
// where the user may run the program is refused first, whatever the text.
#pragma once

#include "platform/core/variant.h"

#include <QByteArray>
#include <QString>

class ClientConnection;
class ProviderEngine;
class ServerDatabase;
class SessionState;

class ProviderService final
{
public:
    ProviderService(ServerDatabase& db, ClientConnection& client) : db_(db), client_(&client) {}
    ProviderService(ServerDatabase& db, ProviderEngine& engine) : db_(db), engine_(&engine) {}

    // params: an array of [name, data type, value]. Raises EDatabaseError with a Spanish message.
    QByteArray open(const SessionState& session, const QString& provider,
                    const QString& commandText, const Variant& params);

private:
    int setting(const char* name, int def, int low, int high) const;

    ServerDatabase& db_;
    ClientConnection* client_ = nullptr;
    ProviderEngine* engine_ = nullptr;
};
