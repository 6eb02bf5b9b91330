// The requests of one client session: reading them, handing them to the providers or the remote
// methods, and turning every failure into an error answer.
#include "appserver/appserversession.h"

#include "appserver/callargs.h"
#include "appserver/clientconnection.h"
#include "appserver/providerengine.h"
#include "appserver/serverdatabase.h"
#include "platform/core/exceptions.h"
#include "platform/remote/wire.h"

#include <sqlite3.h>

#include <mutex>

namespace {

// SQLite keeps no count of its memory: the count takes one lock for the whole process on every
// allocation, which the connections of a session's threads would wait on. It can only be set
// before SQLite starts; after that the count stays, which is only slower.
void ConfigureSqlite()
{
    static std::once_flag once;
    std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

} // namespace

const char* const AppServerSession::kPrefetchRefusal =
    "El servidor de aplicaciones no lee por adelantado las consultas anunciadas: la consulta se "
    "lee al abrirla.";

AppServerSession::AppServerSession(const AppServerConfig& config) : config_(config)
{
    ConfigureSqlite();
    // The database below is SQLite; answering another engine kind would send the clients down
    // that engine's statement rules against the wrong database.
    if (config_.engine.trimmed().toUpper() != QLatin1String("SQLITE"))
        throw EDatabaseError(QString("El motor de base de datos \"%1\" no está disponible en el "
                                     "servidor de aplicaciones embebido; use SQLITE, o el "
                                     "servidor de red (zentar-appserver) para PostgreSQL.")
                                 .arg(config_.engine));
    config_.engine = QStringLiteral("SQLITE");
    db_ = std::make_unique<ServerDatabase>(config_.databaseFile, ServerDatabase::Creation::Refuse);
    client_ = std::make_unique<ClientConnection>(db_->file());
    providers_ = std::make_unique<ProviderService>(*db_, *client_);
    methods_ = std::make_unique<RemoteMethods>(*this, *db_, state_, config_);
}

AppServerSession::AppServerSession(const AppServerConfig& config,
                                   std::unique_ptr<ServerDatabase> db,
                                   std::unique_ptr<ProviderEngine> engine)
    : config_(config), db_(std::move(db)), engine_(std::move(engine))
{
    config_.engine = db_->engine();
    providers_ = std::make_unique<ProviderService>(*db_, *engine_);
    methods_ = std::make_unique<RemoteMethods>(*this, *db_, state_, config_);
}

AppServerSession::~AppServerSession() = default;

QByteArray AppServerSession::handle(const QByteArray& request)
{
    Variant response;
    try {
        response = dispatch(DeserializeVariant(request));
    } catch (const Exception& e) {
        response = CallArgs::errorResponse(e.Message(), e.kind());
    }
    // The pages the request read of the server's files go back with its answer: an open session
    // waiting for its clerk holds no copy of them.
    if (db_ && db_->handle())
        sqlite3_db_release_memory(db_->handle());
    // A provider's rows: the answer's envelope goes in front of them, without a copy of the rows
    // (response lets go of them first, so they are the rows' only holder).
    if (response.count() == 2 && response[0].type() == VarType::Boolean && response[0].toBool() &&
        response[1].type() == VarType::Binary) {
        QByteArray rows = response[1].rawBinary();
        response = Variant();
        return SerializeOpenAnswer(std::move(rows));
    }
    return SerializeVariant(response);
}

Variant AppServerSession::callMethod(const QString& method, VariantArray& args)
{
    return methods_->call(method, args);
}

Variant AppServerSession::dispatch(const Variant& request)
{
    using CallArgs::errorResponse;
    if (engine_) {
        // Still no database: that is the answer, not a lost connection.
        try {
            engine_->restoreConnection();
        } catch (const Exception& e) {
            return errorResponse(e.Message(), e.kind());
        }
    }
    try {
        if (!request.isArray() || request.count() < 2 || !request[0].isText())
            throw Exception("Solicitud no válida para el servidor de aplicaciones.");
        // A grant or permission changed since the last request reaches this one.
        methods_->keepCurrent();
        const QString kind = request[0].rawString();
        if (kind == "Open") {
            if (request.count() < 4)
                throw Exception("Solicitud no válida para el servidor de aplicaciones.");
            const ProviderRead r =
                providers_->prepare(state_, VarToStr(request[1]), VarToStr(request[2]), request[3]);
            QByteArray rows = providers_->run(r);
            return Variant(VariantArray{Variant(true), Variant::fromBinary(rows)});
        }
        // Older clients announce an Open before they make it; told no, they make it as any other.
        if (kind == "Prefetch")
            return errorResponse(QString::fromUtf8(kPrefetchRefusal), Exception::Kind::Other);
        if (kind == "Call") {
            if (request.count() < 3)
                throw Exception("Solicitud no válida para el servidor de aplicaciones.");
            VariantArray args = request[2].items();
            Variant result = callMethod(VarToStr(request[1]), args);
            return Variant(
                VariantArray{Variant(true), Variant(VariantArray{result, Variant(args)})});
        }
        throw Exception(QString("Solicitud desconocida: %1").arg(kind));
    } catch (const Exception& e) {
        const QString lost = engine_ ? engine_->lostConnection() : QString();
        return errorResponse(lost.isEmpty() ? e.Message() : lost, e.kind());
    } catch (const std::bad_alloc&) {
        return errorResponse("Memoria insuficiente en el servidor de aplicaciones.",
                             Exception::Kind::OutOfMemory);
    } catch (const std::exception& e) {
        return errorResponse(QString("Error interno del servidor de aplicaciones: %1")
                                 .arg(QString::fromUtf8(e.what())),
                             Exception::Kind::Other);
    }
}
