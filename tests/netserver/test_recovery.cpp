// The listing after outages of zentar-appserver: the listing's own data module and operations
// on the network connection, and the real server stopped, killed and started again between
// actions or in the middle of one (a trip wire on the connection's transport runs the fault
// before a chosen request; a server frozen, then killed, leaves that request unanswered on its
// way). Every action that meets the outage gets the clear message and
// leaves nothing that looks done; the first action once a server answers again is served with
// the session's user and company. A profile naming two servers moves to the other when the one
// in use goes away, and back.
#include "appserver/serverdatabase.h"
#include "listing/DNmRiret.h"
#include "listing/DNmRiret_operaciones.h"
#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/remote/netsettings.h"
#include "platform/remote/networktransport.h"
#include "platform/remote/programlogin.h"
#include "platform/remote/sclientdataset.h"
#include "platform/remote/sdcomconnection.h"
#include "report_form/sesionmodulo.h"
#include "serverprocess.h"
#include "tools/demo-db/demogenerator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace Op = OperacionesNmRiret;

namespace {

const char* const kPassword = "clave-de-la-recuperacion";
const QString kGuid = QStringLiteral("{A53132B4-DD72-4A5A-AA44-05EBEB0E08E5}");
const std::int16_t kEmpresa = 2; // not the login's company: its choice must be restored

// The fault to run before the n-th request from now, whatever action sends it.
struct TripWire
{
    int remaining = 0;
    std::function<void()> fault;

    void arm(int request, std::function<void()> f)
    {
        remaining = request;
        fault = std::move(f);
    }
};

TripWire& tripWire()
{
    static TripWire wire;
    return wire;
}

// The network transport as the module installs it, behind the trip wire.
class TrippedTransport final : public Transport
{
public:
    explicit TrippedTransport(std::unique_ptr<Transport> inner) : inner_(std::move(inner)) {}
    QByteArray roundTrip(const QByteArray& request) override
    {
        TripWire& w = tripWire();
        if (w.remaining > 0 && --w.remaining == 0 && w.fault)
            std::exchange(w.fault, {})();
        return inner_->roundTrip(request);
    }

private:
    std::unique_ptr<Transport> inner_;
};

void installTrippedTransport()
{
    SDCOMConnection::setRemoteTransportFactory([](const SDCOMConnection& c) {
        auto t =
            std::make_unique<NetworkTransport>(c.RemoteComputer(), NetSettings::fromInstallation());
        t->connectNow();
        return std::unique_ptr<Transport>(std::make_unique<TrippedTransport>(std::move(t)));
    });
}

// One clerk: the module's session, its connection and the listing's data module.
struct Clerk
{
    SesionModulo sesion;
    SDCOMConnection con;
    std::unique_ptr<TDtmNmRiret> dm;

    explicit Clerk(const QString& servers)
    {
        sesion.gStPrograma = QStringLiteral("ZNmRiret");
        sesion.gStUsuario = QStringLiteral("DEMO");
        con.setComputerName(servers);
        con.setServerGUID(kGuid);
        dm = std::make_unique<TDtmNmRiret>(sesion);
        dm->SetConexion(&con);
    }

    // The program's start: connection, login on company 1, then company 2 chosen and read.
    void enter()
    {
        con.Open();
        VariantArray args{
            Variant(LoginRequestFor("DEMO", QString::fromUtf8(kPassword), "127.0.0.1")), Variant(),
            Variant()};
        if (con.AppServerCall(QStringLiteral("ProgramLogin"), args).toInteger() ==
            LoginCall::kRefused)
            throw Exception(QStringLiteral("inicio rechazado: ") +
                            VarToStr(args[LoginCall::Error]));
        con.AppServerCall(QStringLiteral("AsignaEmpresa"),
                          VariantArray{Variant(VariantArray{Variant::fromInteger(kEmpresa)})});
        sesion.gSmEmpresaActual = kEmpresa;
        sesion.gStMotor = VarToStr(args[LoginCall::Result][LoginResult::Motor]);
        dm->QryGnEmpre->Close();
        dm->QryGnEmpre->Params().Items(0)->SetAsSmallInt(kEmpresa);
        dm->QryGnEmpre->Open();
    }

    Op::ResultadoSeleccion select()
    {
        Op::SolicitudSeleccion s;
        s.empresa = kEmpresa;
        s.desde = DateToStr(EncodeDate(2025, 5, 1));
        s.hasta = DateToStr(EncodeDate(2025, 5, 31));
        return Op::Seleccionar(*dm, s);
    }
};

// The newest session the server file records: its user and company, and whether it is open.
struct Registro
{
    QString usuario;
    int empresa = -1;
    bool abierta = false;
};

class RecoveryTest : public ::testing::Test
{
protected:
    static QString settings(quint16 port, const QString& extra = QString())
    {
        return QStringLiteral("[RED]\nPuerto=%1\nSegundosConexion=3\nSegundosEspera=30\n%2")
            .arg(port)
            .arg(extra);
    }
    static void write(const QString& file, const QString& text)
    {
        QDir().mkpath(QFileInfo(file).path());
        QFile ini(file);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text.toUtf8());
    }

    static void SetUpTestSuite()
    {
        home = new QTemporaryDir;
        other = new QTemporaryDir;
        qputenv("ZENTAR_HOME", home->path().toUtf8());
        qputenv("ZENTAR_DEMO_CLAVE", kPassword);
        DemoOptions options;
        options.databaseFile = home->filePath("Datos/zentar.db");
        options.employees = 400;
        options.endMonth = QDate(2025, 6, 1);
        GenerateDemoDatabase(options);
        qunsetenv("ZENTAR_DEMO_CLAVE");
        port = freePort();
        otherPort = freePort();
        write(home->filePath("Version/AppServer.ini"), settings(port));
        // The second server: its own port, the first one's database and certificate.
        write(other->filePath("Version/AppServer.ini"),
              settings(otherPort,
                       QStringLiteral("Certificado=%1\nClave=%2\n[BASEDATOS]\n"
                                      "Archivo=%3\n")
                           .arg(NetSettings::defaultCertificateFile(),
                                NetSettings::defaultKeyFile(), home->filePath("Datos/zentar.db"))));
        installTrippedTransport();
    }
    static void TearDownTestSuite()
    {
        SDCOMConnection::setRemoteTransportFactory({});
        qunsetenv("ZENTAR_HOME");
        delete other;
        delete home;
    }

    void SetUp() override
    {
        tripWire() = TripWire();
        start();
    }
    void TearDown() override
    {
        tripWire() = TripWire();
        if (killer.joinable())
            killer.join();
        server.reset();
    }

    // The server frozen now and killed a moment later, from another thread: the request sent
    // meanwhile is on its way when the server goes.
    void freezeThenKill(ServerProcess& s)
    {
        if (killer.joinable())
            killer.join();
        s.freeze();
        const qint64 pid = s.pid();
        killer = std::thread([pid] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(pid_t(pid), SIGKILL);
        });
    }
    // The server ended by SIGKILL and reaped, after the killer's work.
    void reap(ServerProcess& s)
    {
        if (killer.joinable())
            killer.join();
        s.kill();
    }

    void start()
    {
        server = std::make_unique<ServerProcess>(home->path());
        ASSERT_EQ(server->start(), port) << server->log().toStdString();
    }

    static QString address() { return QStringLiteral("127.0.0.1:%1").arg(port); }

    static Registro newestSession()
    {
        Registro r;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "recuperacion");
            db.setDatabaseName(ServerDatabase::ServerFileFor(home->filePath("Datos/zentar.db")));
            db.setConnectOptions("QSQLITE_OPEN_READONLY");
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec("SELECT COD_USUA, COD_EMPR, FEC_SALI IS NULL FROM SV_SESIO "
                               "ORDER BY RMT_SESI DESC LIMIT 1"));
            if (q.next())
                r = {q.value(0).toString(), q.value(1).toInt(), q.value(2).toBool()};
        }
        QSqlDatabase::removeDatabase("recuperacion");
        return r;
    }

    static QTemporaryDir* home;
    static QTemporaryDir* other;
    static quint16 port;
    static quint16 otherPort;
    std::unique_ptr<ServerProcess> server;
    std::thread killer;
};

QTemporaryDir* RecoveryTest::home = nullptr;
QTemporaryDir* RecoveryTest::other = nullptr;
quint16 RecoveryTest::port = 0;
quint16 RecoveryTest::otherPort = 0;

// What meeting the outage may say: the connection lost (and perhaps not made again), or no
// server to connect to. Never that the session is missing, never a success.
bool clearOutageMessage(const QString& m)
{
    return m.startsWith(QStringLiteral("Se perdió la conexión con el servidor de aplicaciones")) ||
           m.startsWith(QStringLiteral("No es posible conectarse al servidor de aplicaciones")) ||
           m.startsWith(QStringLiteral("No es posible conectarse a ninguno de los servidores"));
}

enum class Paso
{
    Entrar,        // the program's start (login, company)
    Seleccionar,   // the month's selection
    Reporte,       // the selection's report exported to PDF
    Texto,         // the selection exported as text
    Detener,       // SIGTERM to the server
    Matar,         // SIGKILL to the server
    Arrancar,      // the server started again
    MatarEnLa2a,   // SIGKILL before the second request from now
    MatarEnLa1a,   // SIGKILL before the next request
    DetenerEnLa1a, // SIGTERM before the next request
    EnCaminoLa1a,  // the server frozen before the next request, killed while it waits
    EnCaminoLa2a   // the server frozen before the second request from now, killed while it
                   // waits unanswered
};

enum class Fin
{
    Hecho,   // done, and right: the rows of the month, the session's user and company
    Mensaje, // the clear message, and nothing that looks done
    Aviso    // the action's own notice that there is nothing to work on (no selection)
};

struct Accion
{
    Paso paso;
    Fin fin = Fin::Hecho;
};

struct Secuencia
{
    const char* nombre;
    std::vector<Accion> acciones;
};

TEST_F(RecoveryTest, EveryOutageSequenceGivesTheClearMessageThenServiceWithTheSession)
{
    int month = 0;
    {
        Clerk baseline(address());
        baseline.enter();
        const Op::ResultadoSeleccion r = baseline.select();
        ASSERT_TRUE(r.Ok()) << r.motivo.toStdString();
        month = r.registros;
        ASSERT_GT(month, 0);
    }
    using P = Paso;
    const Fin M = Fin::Mensaje;
    const Fin A = Fin::Aviso;
    const Secuencia secuencias[] = {
        {"stopped while idle",
         {{P::Entrar},
          {P::Seleccionar},
          {P::Detener},
          {P::Seleccionar, M},
          {P::Arrancar},
          {P::Seleccionar}}},
        {"a selection, the server stopped, a selection, started again, two selections",
         {{P::Entrar},
          {P::Seleccionar},
          {P::Matar},
          {P::Seleccionar, M},
          {P::Arrancar},
          {P::Seleccionar},
          {P::Seleccionar}}},
        {"reconnections that fail, then the server back",
         {{P::Entrar},
          {P::Seleccionar},
          {P::Texto},
          {P::Matar},
          {P::Seleccionar, M},
          {P::Texto, A},
          {P::Seleccionar, M},
          {P::Arrancar},
          {P::Seleccionar},
          {P::Texto}}},
        // The selection is one request; its derived fields read the lookups when the report
        // reads them, and that is where the outage is met.
        {"killed between a selection and its report",
         {{P::Entrar},
          {P::MatarEnLa2a},
          {P::Seleccionar},
          {P::Reporte, M},
          {P::Arrancar},
          {P::Seleccionar},
          {P::Reporte}}},
        {"killed with a selection on its way",
         {{P::Entrar},
          {P::EnCaminoLa1a},
          {P::Seleccionar, M},
          {P::Reporte, A},
          {P::Arrancar},
          {P::Seleccionar},
          {P::Reporte}}},
        {"stopped as a selection is sent",
         {{P::Entrar}, {P::DetenerEnLa1a}, {P::Seleccionar, M}, {P::Arrancar}, {P::Seleccionar}}},
        {"killed during a login",
         {{P::MatarEnLa1a}, {P::Entrar, M}, {P::Arrancar}, {P::Entrar}, {P::Seleccionar}}},
        {"killed with a request of the program's start on its way",
         {{P::EnCaminoLa2a}, {P::Entrar, M}, {P::Arrancar}, {P::Entrar}, {P::Seleccionar}}},
        {"restarted between two actions",
         {{P::Entrar}, {P::Seleccionar}, {P::Matar}, {P::Arrancar}, {P::Seleccionar}}},
    };
    for (const Secuencia& s : secuencias) {
        SCOPED_TRACE(s.nombre);
        QTemporaryDir out;
        tripWire() = TripWire();
        Clerk clerk(address());
        int step = 0;
        for (const Accion& a : s.acciones) {
            SCOPED_TRACE(::testing::Message() << "step " << ++step);
            // The form's event loop runs between two clicks.
            QCoreApplication::processEvents();
            const QString file = out.filePath(QStringLiteral("salida-%1").arg(step));
            QString message;
            bool looksDone = false;
            switch (a.paso) {
            case P::Detener:
                ASSERT_EQ(server->terminate(), 0);
                continue;
            case P::Matar:
                reap(*server);
                continue;
            case P::Arrancar:
                reap(*server);
                start();
                continue;
            case P::MatarEnLa1a:
            case P::MatarEnLa2a:
                tripWire().arm(a.paso == P::MatarEnLa1a ? 1 : 2, [this] { server->kill(); });
                continue;
            case P::DetenerEnLa1a:
                tripWire().arm(1, [this] { EXPECT_EQ(server->terminate(), 0); });
                continue;
            case P::EnCaminoLa1a:
            case P::EnCaminoLa2a:
                tripWire().arm(a.paso == P::EnCaminoLa1a ? 1 : 2,
                               [this] { freezeThenKill(*server); });
                continue;
            case P::Entrar:
                message = messageOf([&] { clerk.enter(); });
                looksDone = message.isEmpty();
                break;
            case P::Seleccionar: {
                const Op::ResultadoSeleccion r = clerk.select();
                message = r.motivo;
                looksDone = r.registros > 0 || clerk.dm->QryNmRiret->Active();
                if (a.fin == Fin::Hecho) {
                    EXPECT_EQ(r.registros, month);
                }
                break;
            }
            case P::Reporte: {
                Op::SolicitudReporte q;
                q.titulo = QStringLiteral("Ingresos y retiros");
                q.desde = DateToStr(EncodeDate(2025, 5, 1));
                q.hasta = DateToStr(EncodeDate(2025, 5, 31));
                q.tipoReporte = 1;
                q.formato = QStringLiteral("pdf");
                q.archivo = file + QStringLiteral(".pdf");
                const Op::ResultadoReporte r = Op::ExportarReporte(*clerk.dm, q);
                message = r.motivo;
                looksDone = QFile::exists(q.archivo);
                break;
            }
            case P::Texto: {
                Op::SolicitudTexto q;
                q.archivo = file + QStringLiteral(".txt");
                const Op::ResultadoTexto r = Op::ExportarTexto(*clerk.dm, q);
                message = r.motivo;
                looksDone = QFile::exists(q.archivo);
                if (a.fin == Fin::Hecho) {
                    EXPECT_EQ(r.escritos, month);
                }
                break;
            }
            }
            if (a.fin == Fin::Mensaje) {
                EXPECT_TRUE(clearOutageMessage(message)) << message.toStdString();
                EXPECT_FALSE(looksDone);
            } else if (a.fin == Fin::Aviso) {
                EXPECT_TRUE(message.startsWith(QStringLiteral("No ")) &&
                            message.contains(QStringLiteral("registros")))
                    << message.toStdString();
                EXPECT_FALSE(looksDone);
            } else {
                EXPECT_TRUE(message.isEmpty()) << message.toStdString();
                EXPECT_TRUE(looksDone);
                const Registro r = newestSession();
                EXPECT_EQ(r.usuario, QStringLiteral("DEMO"));
                EXPECT_EQ(r.empresa, kEmpresa);
                EXPECT_TRUE(r.abierta);
            }
        }
        reap(*server);
        start();
    }
}

// Two servers over one database in the profile: the first that answers serves; when it goes
// away the session moves to the other with its user and company, and back when that one goes
// too; with neither, the message names that no server answered.
TEST_F(RecoveryTest, ASessionMovesToTheNextServerOfItsProfile)
{
    ServerProcess second(other->path());
    ASSERT_EQ(second.start(), otherPort) << second.log().toStdString();
    const QString both = QStringLiteral("127.0.0.1:%1, 127.0.0.1:%2").arg(port).arg(otherPort);
    Clerk clerk(both);
    ASSERT_TRUE(messageOf([&] { clerk.enter(); }).isEmpty());
    const Op::ResultadoSeleccion first = clerk.select();
    ASSERT_TRUE(first.Ok()) << first.motivo.toStdString();
    EXPECT_TRUE(server->logged(QStringLiteral("sesión iniciada")));
    EXPECT_FALSE(second.log().contains(QStringLiteral("sesión iniciada")));

    auto servedWithTheSession = [&] {
        const Op::ResultadoSeleccion r = clerk.select();
        EXPECT_TRUE(r.Ok()) << r.motivo.toStdString();
        EXPECT_EQ(r.registros, first.registros);
        const Registro s = newestSession();
        EXPECT_EQ(s.usuario, QStringLiteral("DEMO"));
        EXPECT_EQ(s.empresa, kEmpresa);
    };
    // Gone between two actions: the next one is served by the other server.
    server->kill();
    QCoreApplication::processEvents();
    servedWithTheSession();
    EXPECT_TRUE(second.logged(QStringLiteral("sesión iniciada")));

    // Gone between two requests of an action: the request goes to the first one again.
    start();
    tripWire().arm(1, [&] { second.kill(); });
    servedWithTheSession();
    EXPECT_TRUE(server->logged(QStringLiteral("sesión iniciada")));

    // Gone with a request on its way: that action is done or says so, never half; the next is
    // served by the other.
    ServerProcess third(other->path());
    ASSERT_EQ(third.start(), otherPort) << third.log().toStdString();
    tripWire().arm(1, [&] { freezeThenKill(*server); });
    const Op::ResultadoSeleccion cut = clerk.select();
    if (cut.Ok()) {
        EXPECT_EQ(cut.registros, first.registros);
    } else {
        EXPECT_TRUE(clearOutageMessage(cut.motivo)) << cut.motivo.toStdString();
        EXPECT_FALSE(clerk.dm->QryNmRiret->Active());
    }
    servedWithTheSession();
    EXPECT_TRUE(third.logged(QStringLiteral("sesión iniciada")));
    reap(*server);
    start();

    third.kill();
    server->kill();
    QCoreApplication::processEvents();
    const Op::ResultadoSeleccion none = clerk.select();
    EXPECT_TRUE(none.motivo.contains(
        QStringLiteral("No es posible conectarse a ninguno de los servidores de aplicaciones")))
        << none.motivo.toStdString();
    start();
    servedWithTheSession();
}

} // namespace

int main(int argc, char** argv)
{
    // The data module's report templates need the application object of the widgets.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
