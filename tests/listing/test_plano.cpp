// The flat file of the selection over the fixture server: the field-formatting operations, both
// layouts compared byte for byte with the expected files (tests/listing/plano), the marks and
// their variables, names cut and padded, the code page, failing rows logged while the run goes
// on, the stop between rows, the layout taken once, and the file that appears only complete (a
// fault, a folder that cannot hold it and a process killed part way leave a former file as it
// was).
#include "batch/resultadolote.h"
#include "fixture_forma.h"
#include "library/UGnLibre.h"
#include "listing/DNmRiret.h"
#include "listing/DNmRiret_operaciones.h"
#include "listing/UNmRiret.h"
#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/db/sdatabase.h"
#include "platform/os/outputfile.h"
#include "platform/preview/previewwindow.h"
#include "platform/remote/sclientdataset.h"
#include "platform/report/report.h"
#include "platform/ui/dialogservice.h"
#include "platform/ui/zscmbcodigo.h"
#include "platform/ui/zsdbqbe.h"
#include "platform/ui/zsdbqbedialogo.h"
#include "platform/ui/zsfecha.h"
#include "progress/UINFOP50.h"
#include "report_form/aplicacion.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>

namespace {

const char* const kHijo = "ZENTAR_PLANO_HIJO";

using fixture::D;
using fixture::mensaje;

QByteArray leer(const QString& archivo)
{
    QFile f(archivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no existe>");
}

void escribir(const QString& archivo, const QByteArray& contenido)
{
    QFile f(archivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(contenido);
}

QByteArray esperado(const char* nombre)
{
    return leer(QStringLiteral(PLANO_ESPERADOS "/") + QLatin1String(nombre));
}

// Runs f at the first pass through the pending events once the run is among its rows (the
// selection's controls are disabled from the first row on), that is inside the first row.
void enElPrimerItem(TDtmNmRiret& dm, std::function<void()> f)
{
    QMetaObject::invokeMethod(
        qApp,
        [&dm, f = std::move(f)] {
            if (dm.QryNmRiret->ControlsDisabled())
                f();
            else
                enElPrimerItem(dm, f);
        },
        Qt::QueuedConnection);
}

// Runs f once, at the first pass through the pending events where cond holds (bounded, so
// that a run that never meets it leaves nothing posted).
void cuando(std::function<bool()> cond, std::function<void()> f, int pasadas = 0)
{
    QMetaObject::invokeMethod(
        qApp,
        [cond = std::move(cond), f = std::move(f), pasadas] {
            if (cond())
                f();
            else if (pasadas + 1 < 100000)
                cuando(cond, f, pasadas + 1);
        },
        Qt::QueuedConnection);
}

// Company 7 of the fixture: the contracts of March 2024 that the expected files hold (one case
// each: marks, variables, names, code page, a row that fails), and ten contracts of April 2024.
struct Plano
{
    explicit Plano()
    {
        ServerDatabase& b = *base.db;
        b.transaction();
        b.exec("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR, INI_EMPR, PAI_EMPR) VALUES "
               "(7, 'EMPRESA SIETE', 800700, 'SIETE', 1)");
        b.exec("INSERT INTO NM_PARAM (COD_EMPR, SAL_MINL) VALUES (7, 1000000)");
        b.exec("INSERT INTO SV_USEMP (COD_USUA, COD_EMPR, TIP_USUA) VALUES (?, 7, 'A')",
               {fixture::kUsuario});
        const struct
        {
            int empl;
            const char* nro;
            QVariant ingr, deja;
            const char* acti;
            double sueldo;
            const char* nom; // nullptr: no employee record
            const char* ape;
            QVariant naci;
            const char* sexo;
            const char* muerte; // VAR_MUER value, nullptr: none
            const char* sboe;   // REC_SBOE value, nullptr: none
        } casos[] = {
            {1001,
             "K1",
             fixture::fecha(2024, 3, 1),
             {},
             "A",
             3000000,
             "ANA",
             "PEREZ GOMEZ",
             fixture::fecha(1990, 5, 17),
             "F",
             nullptr,
             nullptr},
            {1002, "K2", fixture::fecha(2020, 1, 1), fixture::fecha(2024, 3, 15), "I", 2000000,
             "LUIS", "DIAZ", fixture::fecha(1985, 12, 1), "M", "S", nullptr},
            {1003,
             "K3",
             fixture::fecha(2021, 6, 1),
             fixture::fecha(2024, 3, 20),
             "I",
             2000000,
             "EVA",
             "ROJAS",
             {},
             "",
             "N",
             nullptr},
            {1004, "K4", fixture::fecha(2019, 2, 1), fixture::fecha(2024, 3, 10), "I", 2000000,
             "JUAN", "MORA", fixture::fecha(1970, 1, 31), "M", nullptr, "S"},
            {1005,
             "K5",
             fixture::fecha(2024, 3, 2),
             {},
             "A",
             2000000,
             "SOFIA",
             "LARA",
             fixture::fecha(1995, 7, 4),
             "F",
             nullptr,
             "S"},
            {1006,
             "K6",
             fixture::fecha(2024, 3, 3),
             {},
             "A",
             9000000,
             "PEDRO",
             "SOTO",
             fixture::fecha(1980, 2, 29),
             "M",
             nullptr,
             "N"},
            {1007,
             "K7",
             fixture::fecha(2024, 3, 4),
             {},
             "A",
             4000001,
             "MARIA",
             "RUIZ",
             fixture::fecha(1999, 12, 31),
             "F",
             nullptr,
             nullptr},
            {1008,
             "K8",
             fixture::fecha(2024, 3, 5),
             {},
             "A",
             4000000,
             "CARLOS",
             "VEGA",
             fixture::fecha(2000, 1, 1),
             "M",
             nullptr,
             nullptr},
            {1009,
             "K9",
             fixture::fecha(2024, 3, 6),
             {},
             "A",
             5000000,
             "ROSA",
             "LEON",
             fixture::fecha(1988, 8, 8),
             "F",
             "N",
             "S"},
            {1010,
             "K10",
             fixture::fecha(2024, 3, 7),
             {},
             "P",
             1000000,
             "RAUL",
             "CANO",
             fixture::fecha(1975, 5, 5),
             "M",
             nullptr,
             nullptr},
            {1011,
             "K11",
             fixture::fecha(2024, 3, 8),
             {},
             "B",
             1000000,
             "IRIS",
             "MESA",
             fixture::fecha(1976, 6, 6),
             "F",
             nullptr,
             nullptr},
            {1012,
             "K12",
             fixture::fecha(2024, 3, 9),
             {},
             "J",
             1000000,
             "OMAR",
             "SOSA",
             fixture::fecha(1977, 7, 7),
             "M",
             nullptr,
             nullptr},
            {1013,
             "K13",
             fixture::fecha(2024, 3, 11),
             {},
             "A",
             1000000,
             "MARTA",
             "ABCDEFGHIJKLMNOPQRST",
             fixture::fecha(1991, 3, 3),
             "F",
             nullptr,
             nullptr},
            {1014,
             "K14",
             fixture::fecha(2024, 3, 12),
             {},
             "A",
             1000000,
             "MARIA JOSEFA LUISA",
             "GUTIERREZ DE LA SERNA",
             fixture::fecha(1977, 7, 7),
             "F",
             nullptr,
             nullptr},
            // The accent of JOSÉ given apart from its letter.
            {1015,
             "K15",
             fixture::fecha(2024, 3, 13),
             {},
             "A",
             1000000,
             "JOSE\xcc\x81",
             "MU\xc3\x91OZ PE\xc3\x91"
             "A",
             fixture::fecha(1966, 6, 6),
             "M",
             nullptr,
             nullptr},
            // Ł has no byte in Windows-1252: the row fails.
            {1016,
             "K16",
             fixture::fecha(2024, 3, 14),
             {},
             "A",
             1000000,
             "\xc5\x81UKASZ",
             "NOWAK",
             fixture::fecha(1993, 9, 9),
             "M",
             nullptr,
             nullptr},
            // No employee record: the fixed layout has no birth date or sex for it.
            {1099,
             "K99",
             fixture::fecha(2024, 3, 15),
             {},
             "A",
             4000002,
             nullptr,
             nullptr,
             {},
             nullptr,
             nullptr,
             nullptr},
        };
        auto contrato = [&b](int empl, const char* nro, QVariant ingr, QVariant deja,
                             const char* acti, double sueldo) {
            b.exec("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, COD_CCOS, FEC_INGR, "
                   "FEC_DEJA, TIP_CONT, IND_ACTI, SUE_BASI) VALUES (7, ?, ?, 10, ?, ?, 'I', ?, ?)",
                   {empl, nro, ingr, deja, acti, sueldo});
        };
        auto empleado = [&b](int empl, const char* nom, const char* ape, QVariant naci,
                             const char* sexo) {
            b.exec("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, FEC_NACI, "
                   "SEX_EMPL) VALUES (7, ?, ?, ?, ?, ?)",
                   {empl, QString::fromUtf8(nom), QString::fromUtf8(ape), naci,
                    QString::fromUtf8(sexo)});
        };
        for (const auto& c : casos) {
            contrato(c.empl, c.nro, c.ingr, c.deja, c.acti, c.sueldo);
            if (c.nom)
                empleado(c.empl, c.nom, c.ape, c.naci, c.sexo);
            for (const auto& [codigo, valor] :
                 {std::pair{"VAR_MUER", c.muerte}, std::pair{"REC_SBOE", c.sboe}})
                if (valor)
                    b.exec("INSERT INTO NM_DECON (COD_EMPR, COD_EMPL, NRO_CONT, COD_VARI, "
                           "VAL_VARI) VALUES (7, ?, ?, ?, ?)",
                           {c.empl, c.nro, codigo, valor});
        }
        for (int i = 1; i <= 10; ++i) {
            contrato(2000 + i, qPrintable(QStringLiteral("L%1").arg(i)), fixture::fecha(2024, 4, i),
                     {}, "A", 1000000);
            empleado(2000 + i, "NOMBRE", "APELLIDO UNO", fixture::fecha(1990, 1, 1), "F");
        }
        b.commit();

        sesion.gStUsuario = fixture::kUsuario;
        sesion.gStPrograma = QStringLiteral("ZNmRiret");
        fixture::Conectar(con, sesion, 7);
        dm.SetConexion(&con);
        dm.QryGnEmpre->Params().Items(0)->SetAsSmallInt(7);
        dm.QryGnEmpre->Open();
        lib.DBGnLibre->SetDriverID(QStringLiteral("SQLITE"));
        lib.DBGnLibre->Database = base.archivo;
        lib.gStCodUsua = fixture::kUsuario;
        lib.gStCodProg = sesion.gStPrograma;
        dm.DtmGnLibre = &lib;
        dm.FrmInfoP50 = &info;
        dm.RelojPlano = [] { return EncodeDateTime(2024, 4, 5, 10, 30, 0, 0); };
        carpeta = dir.path();
    }
    void seleccionar(int mes)
    {
        QString desde = D(2024, mes, 1), hasta = D(2024, mes, mes == 3 ? 31 : 30);
        dm.DBQbe1SetupParametros(desde, hasta, 0, 7);
        dm.QryNmRiret->SetIndexFieldNames(QStringLiteral("cod_empl"));
    }
    // Selects the month and writes the file in the layout; gives the run's error, if any.
    QString generar(bool fijo, const QString& nombre, int mes = 3)
    {
        seleccionar(mes);
        dm.gBoCabezaCierre = fijo;
        dm.gStArchivoPlano = QDir(carpeta).filePath(nombre);
        return mensaje([this] { dm.GenerarPlano(); });
    }
    QStringList archivos() const
    {
        return QDir(carpeta).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // The error texts the log holds for the run.
    QString log()
    {
        QStringList l;
        QSqlQuery q = base.db->exec("SELECT TXT_ERRO FROM GN_DLOGE WHERE COD_EMPR = 7 AND "
                                    "RMT_LOGP = ? ORDER BY RMT_ERRO",
                                    {lib.gInRmtLogP});
        while (q.next())
            l << q.value(0).toString();
        return l.join(QLatin1Char('\n'));
    }

    fixture::Base base;
    SDCOMConnection con;
    SesionModulo sesion;
    TDtmGnLibre lib;
    TDtmNmRiret dm{sesion};
    TFrmInfoP50 info;
    QTemporaryDir dir;
    QString carpeta;
};

TEST(CamposPlano, AnchosRellenosYCortes)
{
    const struct
    {
        int ancho;
        const char* texto;
        const char* relleno;
        const char* just;
        const char* esperado;
    } verificar[] = {
        {5, "12345", "0", "D", "12345"},           // exact width: as it is
        {3, "12345", "0", "D", "123"},             // longer: the first characters, numbers too
        {3, "ABCDE", "1", "I", "ABC"},             // the truncation side does not matter
        {6, "42", "0", "D", "000042"},             // right-aligned, zeros on the left
        {6, "ANA", "1", "I", "ANA   "},            // "1" stands for a blank
        {6, "ANA", "*", "I", "ANA***"},            // any other fill as it is
        {4, "", "0", "D", "0000"},                 // an empty field becomes zeros
        {6, "ANA", "0", "X", ""},                  // an unknown justification gives nothing
        {0, "ANA", "0", "D", ""},                  // no width: nothing
        {4, "\xc3\x91O", "1", "I", "\xc3\x91O  "}, // characters, not bytes
    };
    for (const auto& c : verificar)
        EXPECT_EQ(TDtmNmRiret::VerificarLongitud(std::int16_t(c.ancho), QString::fromUtf8(c.texto),
                                                 QStringLiteral("D"), QLatin1Char(*c.relleno),
                                                 QLatin1Char(*c.just)),
                  QString::fromUtf8(c.esperado))
            << c.texto << " " << c.ancho;

    EXPECT_EQ(TDtmNmRiret::CadChrIgual(QLatin1Char('1'), 3), "   ");
    EXPECT_EQ(TDtmNmRiret::CadChrIgual(QLatin1Char('0'), 2), "00");
    EXPECT_EQ(TDtmNmRiret::CadChrIgual(QLatin1Char('0'), 0), "");
    EXPECT_EQ(TDtmNmRiret::CadChrIgual(QLatin1Char('0'), -4), "");

    const struct
    {
        int ancho;
        Variant valor;
        const char* esperado;
    } ajustar[] = {
        {11, Variant(1001.0), "1001       "},
        {13, Variant(std::int16_t(7)), "7            "},
        {4, Variant(QStringLiteral("ABCDEFG")), "ABCD"},
        {3, Variant(), "   "},
        {3, Variant::Null(), "   "},
        {0, Variant(QStringLiteral("X")), ""},
    };
    for (const auto& c : ajustar)
        EXPECT_EQ(TDtmNmRiret::AjustarCampo(std::int16_t(c.ancho), c.valor),
                  QString::fromUtf8(c.esperado));

    QString linea;
    TDtmNmRiret::AgregarCampo(linea, Variant(QStringLiteral("A")), false);
    TDtmNmRiret::AgregarCampo(linea, Variant(), false);
    TDtmNmRiret::AgregarCampo(linea, Variant(QStringLiteral("B")), true);
    EXPECT_EQ(linea, "A,,B");
}

TEST(ArchivoPlano, FijoByteAByteConCabezaYCierre)
{
    Plano x;
    ASSERT_EQ(x.generar(true, QStringLiteral("VARCAFAM.txt")), "");
    const QByteArray archivo = leer(QDir(x.carpeta).filePath(QStringLiteral("VARCAFAM.txt")));
    EXPECT_EQ(archivo, esperado("VARCAFAM.txt"));
    // 17 contracts, two of them failing: header, 15 details, a closing record that says 19.
    const QList<QByteArray> lineas = archivo.split('\n');
    ASSERT_EQ(lineas.size(), 18);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(lineas[i].size(), 103) << i; // 102 characters and the CR
    EXPECT_TRUE(lineas[0].startsWith("020240405000"));
    EXPECT_TRUE(lineas[16].startsWith("9000000019000"));
    // The failing rows are logged and shown; the rows after them are written.
    EXPECT_TRUE(x.lib.gBoIndErro);
    const QString log = x.log();
    EXPECT_TRUE(log.contains("<b>1016</b>  El car\u00e1cter \"\u0141\" (U+0141)"))
        << qPrintable(log);
    EXPECT_TRUE(log.contains("<b>1099</b>  No existe el empleado 1099 en la empresa 7"))
        << qPrintable(log);
    EXPECT_EQ(x.info.LNumeroDeErroresProducidos->text(), "2");
    EXPECT_EQ(x.info.LItemActual->text(), "17 de 17");
    EXPECT_EQ(x.info.LMensajeDelProceso->text(), "PROCESO TERMINADO");
    EXPECT_EQ(x.dm.UltimoPlano().seleccionados, 17);
    EXPECT_EQ(x.dm.UltimoPlano().escritos, 15);
    EXPECT_EQ(x.dm.UltimoPlano().errores, 2);
    EXPECT_FALSE(x.dm.UltimoPlano().detenido);
    EXPECT_TRUE(x.info.BSalir->isEnabled());
    // Only the file: no temporary one is left.
    EXPECT_EQ(x.archivos(), QStringList{"VARCAFAM.txt"});
    // The run leaves the selection open where it was.
    EXPECT_TRUE(x.dm.QryNmRiret->Active());
    EXPECT_EQ(x.dm.QryNmRiret->RecNo(), 1);
}

// The run reads the selection where it stands: the cursor stays on its row, and the file is the
// one a run from the first row writes.
TEST(ArchivoPlano, ElCursorSeQuedaEnSuFila)
{
    Plano x;
    x.seleccionar(3);
    ASSERT_GT(x.dm.QryNmRiret->RecordCount(), 6);
    x.dm.QryNmRiret->SetRecNo(6);
    x.dm.gBoCabezaCierre = false;
    x.dm.gStArchivoPlano = QDir(x.carpeta).filePath(QStringLiteral("SSRETIRO.csv"));
    ASSERT_EQ(mensaje([&x] { x.dm.GenerarPlano(); }), "");
    EXPECT_EQ(leer(x.dm.gStArchivoPlano), esperado("SSRETIRO.csv"));
    EXPECT_EQ(x.dm.QryNmRiret->RecNo(), 6);
}

TEST(ArchivoPlano, SeparadoPorComasByteAByteConSusMarcas)
{
    Plano x;
    ASSERT_EQ(x.generar(false, QStringLiteral("SSRETIRO.csv")), "");
    const QByteArray archivo = leer(QDir(x.carpeta).filePath(QStringLiteral("SSRETIRO.csv")));
    EXPECT_EQ(archivo, esperado("SSRETIRO.csv"));
    // Ñ of MUÑOZ PEÑA in its one byte of Windows-1252; É composed from E and its accent.
    EXPECT_TRUE(archivo.contains("MU\xd1OZ PE\xd1"
                                 "A JOS\xc9 "));
    EXPECT_FALSE(archivo.contains('?'));
    int conMarca = 0;
    for (const QByteArray& l : archivo.split('\n')) {
        if (l.isEmpty())
            continue;
        EXPECT_TRUE(l.size() == 170 || l.size() == 172) << l.constData();
        EXPECT_TRUE(l.endsWith(",\r"));
        conMarca += l.size() == 172;
    }
    EXPECT_EQ(conMarca, 9);
    EXPECT_TRUE(x.log().contains("<b>1016</b>"));
    EXPECT_FALSE(x.log().contains("<b>1099</b>"));
    EXPECT_EQ(x.info.LNumeroDeErroresProducidos->text(), "1");
}

// An invisible character has no byte in the code page either: wherever it stands in a name,
// even past the part the field keeps, its row fails naming it, in both layouts.
TEST(ArchivoPlano, UnCaracterInvisibleEnCualquierLugarDelNombreHaceFallarSuFila)
{
    Plano x;
    const QString bom(QChar(0xFEFF));
    // Given names of 21 characters and surnames of 22 (within the selection's 25): both layouts
    // keep fewer (13 in the fixed one, 35 for the whole name in the other).
    const QString nombres = QStringLiteral("ABCDEFGHIJ KLMNOPQRS") + bom;
    const QString apellidos = QStringLiteral("ABCDEFGHIJKL MNOPQRSTU");
    const struct
    {
        int empl;
        QString nom, ape;
    } casos[] = {
        {3001, bom + QStringLiteral("ANA"), QStringLiteral("PEREZ")}, // at the start
        {3002, QStringLiteral("AN") + bom + QStringLiteral("A"), QStringLiteral("PEREZ")},
        {3003, QStringLiteral("ANA") + bom, QStringLiteral("PEREZ")}, // at the end
        {3004, QStringLiteral("ANA"), bom + QStringLiteral("PEREZ")}, // in the surnames
        {3005, nombres, apellidos},                                   // past the field
        {3006, QStringLiteral("ANA"), QStringLiteral("PEREZ")},       // nothing wrong
    };
    for (const auto& c : casos) {
        x.base.db->exec("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, COD_CCOS, FEC_INGR, "
                        "TIP_CONT, IND_ACTI, SUE_BASI) VALUES (7, ?, 'M1', 10, ?, 'I', 'A', "
                        "1000000)",
                        {c.empl, fixture::fecha(2024, 5, 2)});
        // Put in by SQL: a text bound as a parameter loses a leading U+FEFF on its way into
        // SQLite, which takes it for a byte-order mark.
        QString nom = c.nom, ape = c.ape;
        x.base.db->exec("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, FEC_NACI, "
                        "SEX_EMPL) VALUES (7, ?, replace(?, '~', char(65279)), "
                        "replace(?, '~', char(65279)), ?, 'F')",
                        {c.empl, nom.replace(bom, QStringLiteral("~")),
                         ape.replace(bom, QStringLiteral("~")), fixture::fecha(1990, 1, 1)});
    }
    for (const bool fijo : {true, false}) {
        const QString nombre =
            fijo ? QStringLiteral("VARCAFAM.txt") : QStringLiteral("SSRETIRO.csv");
        ASSERT_EQ(x.generar(fijo, nombre, 5), "");
        const QByteArray archivo = leer(QDir(x.carpeta).filePath(nombre));
        const QString log = x.log();
        for (const auto& c : casos) {
            const QString fila = QStringLiteral("<b>%1</b>  El car\u00e1cter U+FEFF no se puede "
                                                "escribir en el archivo plano")
                                     .arg(c.empl);
            EXPECT_EQ(log.contains(fila), c.empl != 3006) << c.empl << " " << qPrintable(log);
            EXPECT_EQ(archivo.contains(QByteArray::number(c.empl)), c.empl == 3006)
                << c.empl << " " << fijo;
        }
        EXPECT_EQ(x.dm.UltimoPlano().errores, 5) << fijo;
        EXPECT_EQ(x.dm.UltimoPlano().escritos, 1) << fijo;
    }
}

// An active contract without a basic salary is written: a missing amount is above no four minimum
// wages, so it never gets the mark 5; a REC_SBOE mark 4 stays. (The company's minimum wage is
// never missing: the schema requires it and the selection joins it.)
TEST(ArchivoPlano, UnSueldoQueFaltaNoPasaDeCuatroMinimos)
{
    Plano x;
    const struct
    {
        int empl;
        QVariant sueldo;
        const char* sboe;   // REC_SBOE value, nullptr: none
        const char* muerte; // VAR_MUER value, nullptr: none
        const char* marca;  // "" no mark
    } casos[] = {
        {4001, QVariant(), nullptr, nullptr, ""}, {4002, QVariant(), "S", nullptr, "4"},
        {4003, QVariant(), nullptr, "S", ""}, // VAR_MUER: only the salary decides
        {4004, QVariant(), "N", nullptr, ""},     {4005, 5000000.0, nullptr, nullptr, "5"},
        {4006, 1000000.0, nullptr, nullptr, ""},
    };
    for (const auto& c : casos) {
        x.base.db->exec("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, COD_CCOS, FEC_INGR, "
                        "TIP_CONT, IND_ACTI, SUE_BASI) VALUES (7, ?, 'S1', 10, ?, 'I', 'A', ?)",
                        {c.empl, fixture::fecha(2024, 6, 3), c.sueldo});
        x.base.db->exec("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, FEC_NACI, "
                        "SEX_EMPL) VALUES (7, ?, 'ANA', 'PEREZ', ?, 'F')",
                        {c.empl, fixture::fecha(1990, 1, 1)});
        for (const auto& [codigo, valor] :
             {std::pair{"VAR_MUER", c.muerte}, std::pair{"REC_SBOE", c.sboe}})
            if (valor)
                x.base.db->exec("INSERT INTO NM_DECON (COD_EMPR, COD_EMPL, NRO_CONT, COD_VARI, "
                                "VAL_VARI) VALUES (7, ?, 'S1', ?, ?)",
                                {c.empl, codigo, valor});
    }
    ASSERT_EQ(x.generar(false, QStringLiteral("SSRETIRO.csv"), 6), "");
    const QByteArray archivo = leer(QDir(x.carpeta).filePath(QStringLiteral("SSRETIRO.csv")));
    const QList<QByteArray> lineas = archivo.split('\n');
    for (const auto& c : casos) {
        SCOPED_TRACE(c.empl);
        QByteArray l;
        for (const QByteArray& una : lineas)
            if (una.startsWith(QByteArray::number(c.empl) + ' '))
                l = una.chopped(1); // without the CR
        const QByteArray marca = *c.marca ? QByteArray(c.marca) + ',' : QByteArray();
        EXPECT_EQ(l.size(), marca.isEmpty() ? 169 : 171) << l.constData();
        EXPECT_TRUE(l.endsWith("20240603," + marca + QByteArray(33, ' ') + ',')) << l.constData();
    }
    EXPECT_TRUE(x.log().isEmpty()) << qPrintable(x.log());
    EXPECT_EQ(x.dm.UltimoPlano().escritos, int(std::size(casos)));
    EXPECT_EQ(x.dm.UltimoPlano().errores, 0);
}

TEST(ArchivoPlano, VariablesLeidasDeUnaVezParaTodaLaSeleccion)
{
    Plano x;
    x.seleccionar(3);
    const int antes = fixture::Solicitudes();
    x.dm.gBoCabezaCierre = false;
    x.dm.gStArchivoPlano = QDir(x.carpeta).filePath(QStringLiteral("SSRETIRO.csv"));
    x.dm.GenerarPlano();
    // One read of the variables, whatever the number of contracts.
    EXPECT_EQ(fixture::Solicitudes() - antes, 1);
}

TEST(ArchivoPlano, DetenerTrasElPrimeroDeDiezEscribeElCierre)
{
    Plano x;
    const QString archivo = QDir(x.carpeta).filePath(QStringLiteral("VARCAFAM.txt"));
    escribir(archivo, "ANTERIOR");
    enElPrimerItem(x.dm, [&x] { x.info.BDetenerProceso->click(); });
    ASSERT_EQ(x.generar(true, QStringLiteral("VARCAFAM.txt"), 4), "");
    // A stop is no failure: the rows written so far and the closing record replace the file.
    EXPECT_EQ(leer(archivo), esperado("VARCAFAM_detenido.txt"));
    EXPECT_EQ(x.info.LMensajeDelProceso->text(), "DETENIENDO EL PROCESO...");
    EXPECT_EQ(x.archivos(), QStringList{"VARCAFAM.txt"});
    EXPECT_FALSE(x.lib.gBoIndErro);
    // The caller learns that rows were left out, and how many are in the file.
    const TDtmNmRiret::ResultadoPlano& r = x.dm.UltimoPlano();
    EXPECT_EQ(r.seleccionados, 10);
    EXPECT_EQ(r.escritos, 1);
    EXPECT_EQ(r.errores, 0);
    EXPECT_TRUE(r.detenido);
}

TEST(ArchivoPlano, ElFormatoSeTomaAlIniciar)
{
    Plano x;
    enElPrimerItem(x.dm, [&x] { x.dm.gBoCabezaCierre = false; });
    ASSERT_EQ(x.generar(true, QStringLiteral("VARCAFAM.txt")), "");
    EXPECT_EQ(leer(QDir(x.carpeta).filePath(QStringLiteral("VARCAFAM.txt"))),
              esperado("VARCAFAM.txt"));
    // A run asked for while one is under way starts nothing.
    bool enCurso = false;
    QString segunda;
    enElPrimerItem(x.dm, [&] {
        enCurso = x.dm.PlanoEnCurso();
        segunda = mensaje([&] { x.dm.GenerarPlano(); });
    });
    ASSERT_EQ(x.generar(false, QStringLiteral("SSRETIRO.csv")), "");
    EXPECT_TRUE(enCurso);
    EXPECT_EQ(segunda, "Ya hay un archivo plano en proceso");
    EXPECT_FALSE(x.dm.PlanoEnCurso());
    EXPECT_EQ(leer(QDir(x.carpeta).filePath(QStringLiteral("SSRETIRO.csv"))),
              esperado("SSRETIRO.csv"));
}

TEST(ArchivoPlano, UnaFallaDelRegistroDeErroresDejaElArchivoAnterior)
{
    Plano x;
    const QString archivo = QDir(x.carpeta).filePath(QStringLiteral("VARCAFAM.txt"));
    escribir(archivo, "ANTERIOR");
    // The log cannot record the row that fails: the run ends with the log's error.
    x.base.db->exec("DROP TABLE GN_DLOGE");
    const QString error = x.generar(true, QStringLiteral("VARCAFAM.txt"));
    EXPECT_TRUE(error.startsWith("Error GrabarLog: ")) << qPrintable(error);
    EXPECT_EQ(leer(archivo), "ANTERIOR");
    EXPECT_EQ(x.archivos(), QStringList{"VARCAFAM.txt"});
    EXPECT_EQ(x.info.LMensajeDelProceso->text(), "PROCESO TERMINADO");
    EXPECT_TRUE(x.info.BSalir->isEnabled());
    EXPECT_FALSE(x.dm.PlanoEnCurso());
}

TEST(ArchivoPlano, UnArchivoQueNoSePuedeCrearDiceRutaYRazonEnEspanol)
{
    Plano x;
    escribir(QDir(x.carpeta).filePath(QStringLiteral("archivo")), "X");
    QDir(x.carpeta).mkdir(QStringLiteral("carpeta"));
    const QString enLaCarpeta = QDir(x.carpeta).filePath(QStringLiteral("%1"));
    const struct
    {
        QString nombre;
        QString razon;
    } casos[] = {
        {QStringLiteral("archivo/SSRETIRO.csv"),
         enLaCarpeta.arg("archivo") + QStringLiteral(" es un archivo, no una carpeta. Elija otra "
                                                     "carpeta")},
        {QStringLiteral("no/existe/SSRETIRO.csv"),
         QStringLiteral("la carpeta ") + enLaCarpeta.arg("no/existe") +
             QStringLiteral(" no existe. Elija una carpeta existente")},
        {QStringLiteral("carpeta"),
         QStringLiteral("el nombre elegido es una carpeta. Escriba el nombre de un archivo")},
    };
    for (const auto& c : casos) {
        const QString error = x.generar(false, c.nombre);
        EXPECT_EQ(error, QStringLiteral("No se pudo crear el archivo ") +
                             QDir(x.carpeta).filePath(c.nombre) + QStringLiteral(": ") + c.razon);
        EXPECT_EQ(x.info.LMensajeDelProceso->text(), "PROCESO TERMINADO");
    }
    EXPECT_EQ(x.archivos(), QStringList{"archivo"});

    // A folder without write permission (the superuser writes anyway).
    if (::geteuid() != 0) {
        QDir(x.carpeta).mkdir(QStringLiteral("solo_lectura"));
        const QString sinPermiso = QDir(x.carpeta).filePath(QStringLiteral("solo_lectura"));
        escribir(sinPermiso + QStringLiteral("/SSRETIRO.csv"), "ANTERIOR");
        QFile::setPermissions(sinPermiso, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QString e = x.generar(false, QStringLiteral("solo_lectura/SSRETIRO.csv"));
        QFile::setPermissions(sinPermiso, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
        EXPECT_EQ(e, QStringLiteral("No se pudo crear el archivo %1/SSRETIRO.csv: no tiene permiso "
                                    "para escribir en la carpeta %1. Elija otra carpeta o pida al "
                                    "administrador permiso de escritura en ella")
                         .arg(sinPermiso));
        EXPECT_EQ(leer(sinPermiso + QStringLiteral("/SSRETIRO.csv")), "ANTERIOR");
    }
}

// The disk that fails at the first byte, inside the file, at its last byte, at the sync, at the
// rename or at the creation: the run ends with the reason, the result counts no row written,
// and a former file stays byte for byte with no temporary beside it.
TEST(ArchivoPlano, UnDiscoQueFallaDejaElArchivoAnteriorYDiceLaRazon)
{
    using Point = OutputFileFaults::Point;
    Plano x;
    const QString archivo = QDir(x.carpeta).filePath(QStringLiteral("VARCAFAM.txt"));
    const qint64 tamano = esperado("VARCAFAM.txt").size();
    const QString espacio = QStringLiteral("No se pudo escribir en el archivo %1: no queda "
                                           "espacio en el disco de la carpeta %2. Libere espacio "
                                           "o elija otra carpeta");
    const QString disco = QStringLiteral("No se pudo guardar el archivo %1: falló la lectura o "
                                         "escritura en el disco de la carpeta %2. Revise el disco "
                                         "o elija otra carpeta");
    const struct
    {
        Point punto;
        qint64 n;
        int error;
        QString mensaje;
    } casos[] = {
        {Point::Write, 1, ENOSPC, espacio},
        {Point::Write, 104, ENOSPC, espacio}, // the first byte of the second record
        {Point::Write, 1000, ENOSPC, espacio},
        {Point::Write, tamano, ENOSPC, espacio},
        {Point::Sync, 1, EIO, disco},
        {Point::Rename, 1, EIO, disco},
        {Point::Create, 1, EROFS,
         QStringLiteral("No se pudo crear el archivo %1: la carpeta %2 está en un disco de solo "
                        "lectura. Elija otra carpeta")},
    };
    for (const auto& c : casos) {
        escribir(archivo, "ANTERIOR");
        x.seleccionar(3);
        OutputFileFaults::arm(c.punto, c.n, c.error);
        const OperacionesNmRiret::ResultadoArchivoPlano r =
            OperacionesNmRiret::GenerarPlano(x.dm, {true, archivo, nullptr});
        EXPECT_FALSE(OutputFileFaults::pending(c.punto)) << c.n;
        OutputFileFaults::disarm();
        EXPECT_FALSE(r.Ok()) << c.n;
        EXPECT_EQ(r.motivo.toStdString(), c.mensaje.arg(archivo, x.carpeta).toStdString());
        EXPECT_EQ(r.plano.escritos, 0);
        EXPECT_EQ(leer(archivo), "ANTERIOR") << c.n;
        EXPECT_EQ(x.archivos(), QStringList{"VARCAFAM.txt"}) << c.n;
        EXPECT_FALSE(x.dm.PlanoEnCurso());
    }
    // The same run on a sound disk writes the whole file.
    x.seleccionar(3);
    EXPECT_TRUE(OperacionesNmRiret::GenerarPlano(x.dm, {true, archivo, nullptr}).Ok());
    EXPECT_EQ(leer(archivo), esperado("VARCAFAM.txt"));
}

// The listing form over company 1 of the fixture (March 2024: eight contracts, one of them of
// an employee without a record), with the library's log on the fixture's database.
struct FormaPlano : fixture::FormaListado
{
    FormaPlano()
    {
        lib.DBGnLibre->SetDriverID(QStringLiteral("SQLITE"));
        lib.DBGnLibre->Database = base.archivo;
        Abrir(QStringLiteral("1A"), fixture::kClave, &info);
        const QString d = D(2024, 3, 1), h = D(2024, 3, 31);
        f->EdtFecDesde->setText(d);
        f->EdtFecHasta->setText(h);
        f->ZsFecDesde->SetFecha(d);
        f->ZsFecHasta->SetFecha(h);
        ScriptedDialogService::Answer a;
        a.onModal = [](QDialog* q) {
            qobject_cast<TZSDBQbeDialogo*>(q)->Limpiar();
            return int(QDialog::Accepted);
        };
        dialogos->push(a);
        f->DBQbe1->Ejecutar();
        f->ChkGenerarPlano->setChecked(true);
        f->ChkGenerarPlanoClick();
    }
    // The form goes before the progress window it reports to.
    ~FormaPlano() { Cerrar(); }
    // "&Aceptar" with the file chosen in the save dialog (replacing it, when it exists, is
    // confirmed); gives the message shown at the end.
    QString aceptar(bool cabezaYCierre, const QString& archivo)
    {
        f->ChkCabCierre->setChecked(cabezaYCierre);
        elegir(dir.filePath(archivo));
        dialogos->clearAsked();
        f->BitBtnAcepta->click();
        return dialogos->lastMessage();
    }
    // The file chosen in the next save dialog, and Yes to replacing it when it exists.
    void elegir(const QString& archivo)
    {
        dialogos->pushFile(archivo);
        if (QFile::exists(archivo))
            dialogos->pushButton(mbYes);
    }

    TFrmInfoP50 info;
    QTemporaryDir dir;
};

TEST(FormaPlano, AceptarEscribeElArchivoYDiceComoTermino)
{
    FormaPlano x;
    ASSERT_EQ(x.dm->QryNmRiret->RecordCount(), 5);
    ASSERT_TRUE(x.f->BitBtnAcepta->isEnabled());

    // During the run the form waits: nothing on it can start a second run or change the
    // selection; the progress window stays usable.
    bool formaActiva = true, detenerActivo = false;
    std::size_t preguntas = 0;
    enElPrimerItem(*x.dm, [&] {
        formaActiva = x.f->isEnabled() || x.f->BitBtnAcepta->isEnabled() ||
                      x.f->ChkCabCierre->isEnabled() || x.f->ChkGenerarPlano->isEnabled();
        detenerActivo = x.info.BDetenerProceso->isEnabled() && x.info.isEnabled();
        preguntas = x.dialogos->asked().size();
        x.f->BitBtnAceptaClick();
        preguntas = x.dialogos->asked().size() - preguntas;
    });
    EXPECT_EQ(x.aceptar(false, QStringLiteral("SSRETIRO.csv")), "Proceso Terminado Exitosamente");
    EXPECT_FALSE(formaActiva);
    EXPECT_TRUE(detenerActivo);
    EXPECT_EQ(preguntas, 0u);
    EXPECT_TRUE(x.dialogos->lastSave().overwritePrompt);
    EXPECT_TRUE(x.f->isEnabled());
    EXPECT_TRUE(x.f->BitBtnAcepta->isEnabled());
    EXPECT_FALSE(x.f->BbtErrores->isEnabled());
    EXPECT_EQ(leer(x.dir.filePath(QStringLiteral("SSRETIRO.csv"))).count('\n'), 5);
    ASSERT_EQ(x.dialogos->asked().size(), 2u); // the save dialog, then the message
    EXPECT_EQ(x.dialogos->asked()[1].icon, MsgIcon::Information);
    EXPECT_EQ(x.dialogos->asked()[1].buttons, int(mbOK));

    // The fixed layout has no birth date or sex for the employee without a record.
    EXPECT_EQ(x.aceptar(true, QStringLiteral("VARCAFAM.txt")),
              "Proceso Terminado con Errores. Por Favor Verifique");
    EXPECT_TRUE(x.f->BbtErrores->isEnabled());
    const QByteArray fijo = leer(x.dir.filePath(QStringLiteral("VARCAFAM.txt")));
    EXPECT_EQ(fijo.count('\n'), 6); // header, four details, closing
    EXPECT_TRUE(fijo.contains("\r\n9000000007"));

    // "Errores" shows the error report of that run, with the row's error.
    QStringList textos;
    PreviewWindow* ventana = nullptr;
    x.lib.RptErrores->setPreviewHook([&](PreviewWindow& w) { ventana = &w; });
    ScriptedDialogService::Answer vista;
    vista.onModal = [&](QDialog*) {
        const PreparedReport r = ventana->prepared();
        for (int p = 0; p < r.pageCount(); ++p)
            for (const PreparedItem& i : r.page(p).items)
                textos << i.text;
        return int(QDialog::Accepted);
    };
    x.dialogos->push(vista);
    x.f->BbtErrores->click();
    ASSERT_NE(ventana, nullptr);
    EXPECT_TRUE(textos.join('\n').contains("No existe el empleado 999 en la empresa 1"))
        << qPrintable(textos.join('\n'));
    EXPECT_TRUE(textos.join('\n').contains("999")) << qPrintable(textos.join('\n'));

    // A new run without errors disables "Errores" again.
    EXPECT_EQ(x.aceptar(false, QStringLiteral("SSRETIRO.csv")), "Proceso Terminado Exitosamente");
    EXPECT_FALSE(x.f->BbtErrores->isEnabled());

    // Cancelling the save dialog writes nothing and says nothing.
    x.dialogos->pushCancel();
    x.dialogos->clearAsked();
    x.f->BitBtnAcepta->click();
    EXPECT_EQ(x.dialogos->asked().size(), 1u);
    EXPECT_EQ(x.dialogos->lastMessage(), "");
}

// The texts of the error report the next preview of the library's error report shows.
struct VistaErrores
{
    explicit VistaErrores(FormaPlano& x)
    {
        x.lib.RptErrores->setPreviewHook([this](PreviewWindow& w) { ventana = &w; });
        ScriptedDialogService::Answer vista;
        vista.onModal = [this](QDialog*) {
            const PreparedReport r = ventana->prepared();
            for (int p = 0; p < r.pageCount(); ++p)
                for (const PreparedItem& i : r.page(p).items)
                    textos << i.text;
            return int(QDialog::Accepted);
        };
        x.dialogos->push(vista);
    }
    PreviewWindow* ventana = nullptr;
    QStringList textos;
};

// A run with errors in company 1, then a change to company 5: "Errores" still shows that run's
// errors, under company 1's letterhead, in the form and in the operation the batch calls (its
// PDF read back); the current company's record stays company 5's.
TEST(FormaPlano, ErroresTrasCambiarDeEmpresaLlevanLaEmpresaDeLaCorrida)
{
    FormaPlano x;
    ASSERT_EQ(x.aceptar(true, QStringLiteral("VARCAFAM.txt")),
              "Proceso Terminado con Errores. Por Favor Verifique");
    TZsCmbCodigo* c = x.f->cmbEmpresa;
    const int cinco = int(c->Codigos().indexOf(QStringLiteral("5")));
    ASSERT_GE(cinco, 0);
    x.dialogos->pushButton(mbYes); // the selection on screen is dropped
    c->SetItemIndex(cinco);
    emit c->activated(cinco);
    ASSERT_EQ(x.f->Sesion().gSmEmpresaActual, 5);
    ASSERT_TRUE(x.f->BbtErrores->isEnabled());

    VistaErrores vista(x);
    x.f->BbtErrores->click();
    ASSERT_NE(vista.ventana, nullptr);
    const QString texto = vista.textos.join('\n');
    EXPECT_TRUE(texto.contains("EMPRESA UNO")) << qPrintable(texto);
    EXPECT_FALSE(texto.contains("EMPRESA CINCO")) << qPrintable(texto);
    EXPECT_TRUE(texto.contains("No existe el empleado 999 en la empresa 1")) << qPrintable(texto);
    EXPECT_EQ(x.dm->QryGnEmpre->FieldByName("cod_empr")->AsInteger(), 5);

    const QString pdf = x.dir.filePath(QStringLiteral("errores.pdf"));
    const OperacionesNmRiret::ResultadoErrores r =
        OperacionesNmRiret::ReporteErrores(*x.dm, {QStringLiteral("pdf"), pdf});
    ASSERT_TRUE(r.Ok()) << qPrintable(r.motivo);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString leido = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(leido.contains("EMPRESA UNO")) << qPrintable(leido);
    EXPECT_FALSE(leido.contains("EMPRESA CINCO")) << qPrintable(leido);
    EXPECT_TRUE(leido.contains("No existe el empleado 999")) << qPrintable(leido);
    EXPECT_EQ(x.dm->QryGnEmpre->FieldByName("cod_empr")->AsInteger(), 5);
}

// The names the save dialogs propose: the flat file's base name, the company and the period
// (a whole month, or both days); the text export its own ".txt" name, never the name the flat
// file's dialog left.
TEST(FormaPlano, NombresPropuestosConEmpresaYPeriodo)
{
    const struct
    {
        const char* base;
        int empresa;
        QString desde, hasta;
        const char* extension;
        const char* esperado;
    } casos[] = {
        {"SSRETIRO", 1, D(2024, 3, 1), D(2024, 3, 31), "csv", "SSRETIRO-emp1-2024-03.csv"},
        {"SSRETIRO", 2, D(2024, 3, 1), D(2024, 3, 31), "csv", "SSRETIRO-emp2-2024-03.csv"},
        {"VARCAFAM", 1, D(2024, 2, 1), D(2024, 2, 29), "txt", "VARCAFAM-emp1-2024-02.txt"},
        {"VARCAFAM", 1, D(2024, 2, 1), D(2024, 2, 28), "txt",
         "VARCAFAM-emp1-2024-02-01_2024-02-28.txt"},
        {"SSRETIRO", 5, D(2024, 12, 1), D(2025, 1, 31), "csv",
         "SSRETIRO-emp5-2024-12-01_2025-01-31.csv"},
        {"SSRETIRO", 1, D(2024, 3, 15), D(2024, 3, 15), "csv",
         "SSRETIRO-emp1-2024-03-15_2024-03-15.csv"},
        {"Seleccion", 1, "0", D(2024, 3, 31), "txt", "Seleccion-emp1.txt"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TFrmNmRiret::NombrePropuesto(QString::fromLatin1(c.base), std::int16_t(c.empresa),
                                               c.desde, c.hasta, QString::fromLatin1(c.extension))
                      .toStdString(),
                  c.esperado);

    // In the form: a flat file chosen under another name, then "Exportar › Texto".
    FormaPlano x;
    x.f->ChkCabCierre->setChecked(false);
    x.elegir(x.dir.filePath(QStringLiteral("SSRETIRO-emp2.csv")));
    x.dialogos->clearAsked();
    x.f->BitBtnAcepta->click();
    ASSERT_EQ(x.dialogos->lastMessage(), "Proceso Terminado Exitosamente");
    EXPECT_EQ(x.dialogos->asked().front().text, "SSRETIRO-emp1-2024-03.csv");
    x.dialogos->pushCancel();
    x.f->Texto1->trigger();
    EXPECT_EQ(x.dialogos->lastSave().fileName, "Seleccion-emp1-2024-03.txt");
    EXPECT_EQ(x.dialogos->lastSave().defaultExt, "txt");
    // And back to the flat file, with "Cabeza y Cierre".
    x.f->ChkCabCierre->setChecked(true);
    x.dialogos->pushCancel();
    x.f->BitBtnAcepta->click();
    EXPECT_EQ(x.dialogos->lastSave().fileName, "VARCAFAM-emp1-2024-03.txt");
}

// A file of the chosen name is there: the form asks, through the dialog service, before it
// replaces it. No shows the save dialog again (cancelled here: nothing runs, the file stays);
// Sí writes the new file.
TEST(FormaPlano, ReemplazarUnArchivoSePreguntaAntes)
{
    FormaPlano x;
    const QString archivo = x.dir.filePath(QStringLiteral("SSRETIRO.csv"));
    escribir(archivo, "ANTERIOR");
    x.f->ChkCabCierre->setChecked(false);
    x.dialogos->pushFile(archivo);
    x.dialogos->pushButton(mbNo);
    x.dialogos->clearAsked();
    x.f->BitBtnAcepta->click();
    ASSERT_EQ(x.dialogos->asked().size(), 3u);
    const AskedDialog& pregunta = x.dialogos->asked()[1];
    EXPECT_EQ(pregunta.kind, AskedDialog::Kind::Message);
    EXPECT_EQ(pregunta.icon, MsgIcon::Warning);
    EXPECT_EQ(pregunta.buttons, mbYes | mbNo);
    EXPECT_EQ(
        pregunta.text,
        QStringLiteral("El archivo \"%1\" ya existe.\r\u00bfDesea reemplazarlo?").arg(archivo));
    EXPECT_EQ(x.dialogos->asked()[2].kind, AskedDialog::Kind::Save);
    EXPECT_EQ(leer(archivo), "ANTERIOR");
    EXPECT_EQ(x.dm->UltimoPlano().seleccionados, 0); // no run
    EXPECT_EQ(QDir(x.dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"SSRETIRO.csv"});

    x.dialogos->pushFile(archivo);
    x.dialogos->pushButton(mbYes);
    x.dialogos->clearAsked();
    x.f->BitBtnAcepta->click();
    EXPECT_EQ(x.dialogos->lastMessage(), "Proceso Terminado Exitosamente");
    EXPECT_EQ(leer(archivo).count('\n'), 5);
}

TEST(FormaPlano, UnaCorridaDetenidaNoSeDaPorTerminada)
{
    FormaPlano x;
    // Stopped after the first row: the message says how much of the selection the file holds.
    enElPrimerItem(*x.dm, [&x] { x.info.BDetenerProceso->click(); });
    EXPECT_EQ(x.aceptar(false, QStringLiteral("SSRETIRO.csv")),
              "Proceso Detenido por el Usuario. El archivo tiene 1 de 5 contratos.");
    EXPECT_FALSE(x.f->BbtErrores->isEnabled());
    EXPECT_EQ(leer(x.dir.filePath(QStringLiteral("SSRETIRO.csv"))).count('\n'), 1);
    EXPECT_EQ(x.dialogos->asked().back().icon, MsgIcon::Information);

    // Stopped after the row that fails (the employee without a record): the errors are
    // mentioned and can be seen; the fixed closing record counts the whole selection.
    cuando([&x] { return x.info.ErroresProducidos() > 0; },
           [&x] { x.info.BDetenerProceso->click(); });
    const QString m = x.aceptar(true, QStringLiteral("VARCAFAM.txt"));
    const TDtmNmRiret::ResultadoPlano r = x.dm->UltimoPlano();
    ASSERT_TRUE(r.detenido) << qPrintable(m);
    EXPECT_EQ(r.errores, 1);
    EXPECT_EQ(m, QStringLiteral("Proceso Detenido por el Usuario. El archivo tiene %1 de 5 "
                                "contratos. El registro de cierre cuenta toda la selección. Se "
                                "registró 1 error. Por Favor Verifique")
                     .arg(r.escritos));
    EXPECT_TRUE(x.f->BbtErrores->isEnabled());
    const QByteArray fijo = leer(x.dir.filePath(QStringLiteral("VARCAFAM.txt")));
    EXPECT_EQ(fijo.count('\n'), r.escritos + 2);
    EXPECT_TRUE(fijo.contains("\r\n9000000007"));

    // A stop seen during the last row leaves nothing out: a normal end.
    cuando([&x] { return x.info.ItemActual() == x.info.ItemsAProcesar(); },
           [&x] { x.info.BDetenerProceso->click(); });
    EXPECT_EQ(x.aceptar(false, QStringLiteral("SSRETIRO.csv")), "Proceso Terminado Exitosamente");
    EXPECT_FALSE(x.dm->UltimoPlano().detenido);
    EXPECT_EQ(leer(x.dir.filePath(QStringLiteral("SSRETIRO.csv"))).count('\n'), 5);
}

TEST(FormaPlano, UnaCorridaQueFallaDevuelveLaFormaYDejaElArchivo)
{
    FormaPlano x;
    const QString archivo = x.dir.filePath(QStringLiteral("VARCAFAM.txt"));
    escribir(archivo, "ANTERIOR");
    x.base.db->exec("DROP TABLE GN_DLOGE");
    x.f->ChkCabCierre->setChecked(true);
    x.elegir(archivo);
    x.dialogos->clearAsked();
    const QString error = mensaje([&x] { x.f->BitBtnAceptaClick(); });
    EXPECT_TRUE(error.startsWith("Error GrabarLog: ")) << qPrintable(error);
    // No end message; the form is usable again; the row's error was flagged before the log
    // failed, so "Errores" can show what the log holds.
    EXPECT_EQ(x.dialogos->asked().size(), 2u); // the save dialog and the question to replace
    EXPECT_TRUE(x.f->isEnabled());
    EXPECT_TRUE(x.f->BbtErrores->isEnabled());
    EXPECT_FALSE(x.dm->PlanoEnCurso());
    EXPECT_EQ(leer(archivo), "ANTERIOR");
}

// One run of the flat-file operation gives the form its message and the batch its exit code
// and summary; the form's own run of the same request says the same.
TEST(FormaPlano, LaFormaYElLoteLeenElMismoResultado)
{
    namespace Op = OperacionesNmRiret;
    FormaPlano x;
    const struct
    {
        const char* nombre;
        bool cabezaCierre;
        const char* archivo;
        bool ok;
        int salida;
        int escritos;
        int errores;
        const char* mensaje; // the form's end message, or the start of its error
    } casos[] = {
        {"separado", false, "SSRETIRO.csv", true, kBien, 5, 0, "Proceso Terminado Exitosamente"},
        // The employee without a record fails its row in the fixed layout.
        {"fijo con errores", true, "VARCAFAM.txt", true, kConErrores, 4, 1,
         "Proceso Terminado con Errores. Por Favor Verifique"},
        {"carpeta que no existe", false, "falta/SSRETIRO.csv", false, kFalla, 0, 0,
         "No se pudo crear el archivo "},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString archivo = x.dir.filePath(QLatin1String(c.archivo));
        const Op::ResultadoArchivoPlano r =
            Op::GenerarPlano(*x.dm, {c.cabezaCierre, archivo, &x.info});
        EXPECT_EQ(r.Ok(), c.ok) << qPrintable(r.motivo);
        EXPECT_EQ(SalidaPlano(r), c.salida);
        ResumenLote resumen;
        resumen.Plano(r);
        const QJsonObject json = resumen.Json();
        EXPECT_EQ(json.value("escritos").toInt(), c.escritos);
        EXPECT_EQ(json.value("errores").toInt(), c.errores);
        EXPECT_EQ(json.value("archivos").toArray().size(), c.ok ? 1 : 0);

        QString formaDice;
        if (c.ok) {
            EXPECT_EQ(Op::MensajeFinPlano(r, c.cabezaCierre), QString::fromUtf8(c.mensaje));
            formaDice = x.aceptar(c.cabezaCierre, QLatin1String(c.archivo));
        } else {
            EXPECT_TRUE(r.motivo.startsWith(QString::fromUtf8(c.mensaje))) << qPrintable(r.motivo);
            x.f->ChkCabCierre->setChecked(c.cabezaCierre);
            x.dialogos->pushFile(archivo);
            formaDice = mensaje([&x] { x.f->BitBtnAceptaClick(); });
            EXPECT_FALSE(QFile::exists(archivo));
        }
        EXPECT_EQ(formaDice, c.ok ? Op::MensajeFinPlano(r, c.cabezaCierre) : r.motivo);
    }
}

// Every file the form writes, on a disk that fails it: at the first byte (full), at the sync
// and at the rename. The form shows the reason as an error, the former file of the name stays
// as it was, and nothing is left beside it.
TEST(FormaPlano, UnDiscoQueFallaDejaCadaArchivoAnteriorYDiceLaRazon)
{
    FormaPlano x;
    // A run with errors first, so that "Errores" has a report to export.
    ASSERT_EQ(x.aceptar(true, QStringLiteral("con-errores.txt")),
              "Proceso Terminado con Errores. Por Favor Verifique");
    QFile::remove(x.dir.filePath(QStringLiteral("con-errores.txt")));

    PreviewWindow* ventana = nullptr;
    for (Report* r : x.dm->Reportes())
        r->setPreviewHook([&](PreviewWindow& w) { ventana = &w; });
    x.lib.RptErrores->setPreviewHook([&](PreviewWindow& w) { ventana = &w; });
    // Exports from the preview as the clerk makes them: the message it shows is the answer.
    auto desdeLaVista = [&](const QString& formato, const QString& archivo,
                            const std::function<void()>& abrir) {
        ScriptedDialogService::Answer a;
        a.onModal = [&, formato, archivo](QDialog*) {
            ventana->exportTo(formato, archivo);
            return int(QDialog::Accepted);
        };
        x.dialogos->push(a);
        x.dialogos->clearAsked();
        abrir();
        for (const AskedDialog& d : x.dialogos->asked())
            if (d.kind == AskedDialog::Kind::Message)
                return (d.icon == MsgIcon::Error ? QStringLiteral("[error] ")
                                                 : QStringLiteral("[aviso] ")) +
                       d.text;
        return QString();
    };
    auto reporte = [&](const char* formato) {
        return [&, formato](const QString& archivo) {
            x.f->DBQbe1->Seleccionar();
            return desdeLaVista(QLatin1String(formato), archivo, [&] { x.f->BtnReporteClick(); });
        };
    };
    const struct
    {
        const char* nombre;
        const char* archivo; // the former file the output would replace
        std::function<QString(const QString&)> escribir;
    } salidas[] = {
        {"plano", "SSRETIRO.csv",
         [&](const QString& archivo) {
             x.f->ChkCabCierre->setChecked(false);
             x.elegir(archivo);
             return QStringLiteral("[error] ") + mensaje([&] { x.f->BitBtnAceptaClick(); });
         }},
        {"texto", "grilla.txt",
         [&](const QString& archivo) {
             x.f->DBQbe1->Seleccionar();
             x.elegir(archivo);
             return QStringLiteral("[error] ") + mensaje([&] { x.f->Texto1Click(); });
         }},
        {"reporte pdf", "r.pdf", reporte("pdf")},
        {"reporte rtf", "r.rtf", reporte("rtf")},
        {"reporte xlsx", "r.xlsx", reporte("xlsx")},
        {"reporte bmp", "r_001.bmp", reporte("bmp")},
        {"reporte de errores", "errores.pdf",
         [&](const QString& archivo) {
             return desdeLaVista(QStringLiteral("pdf"), archivo, [&] { x.f->BbtErroresClick(); });
         }},
    };
    const struct
    {
        OutputFileFaults::Point punto;
        int error;
    } fallas[] = {
        {OutputFileFaults::Point::Write, ENOSPC},
        {OutputFileFaults::Point::Sync, EIO},
        {OutputFileFaults::Point::Rename, EIO},
    };
    for (const auto& s : salidas) {
        for (const auto& f : fallas) {
            SCOPED_TRACE(std::string(s.nombre) + " / " + std::to_string(int(f.punto)));
            const QString anterior = x.dir.filePath(QLatin1String(s.archivo));
            escribir(anterior, "ANTERIOR");
            // The name the clerk chose: the report's pages are named after it.
            QString elegido = anterior;
            elegido.replace(QStringLiteral("_001.bmp"), QStringLiteral(".bmp"));
            OutputFileFaults::arm(f.punto, 1, f.error);
            const QString dicho = s.escribir(elegido);
            const bool falloAlli = !OutputFileFaults::pending(f.punto);
            OutputFileFaults::disarm();
            EXPECT_TRUE(falloAlli);
            EXPECT_TRUE(dicho.startsWith(QStringLiteral("[error] No se pudo")))
                << qPrintable(dicho);
            if (f.punto == OutputFileFaults::Point::Write) {
                EXPECT_TRUE(dicho.contains(QStringLiteral("no queda espacio en el disco")))
                    << qPrintable(dicho);
            }
            EXPECT_EQ(leer(anterior), "ANTERIOR");
            EXPECT_EQ(QDir(x.dir.path()).entryList(QDir::Files | QDir::Hidden),
                      QStringList{QLatin1String(s.archivo)});
            QFile::remove(anterior);
        }
    }
}

// The child's side: a run that the process itself kills part way, as a crash or a power cut
// would end it.
int hijoQueMuere(const QString& carpeta)
{
    Plano x;
    x.carpeta = carpeta;
    int pasadas = 0;
    QTimer morir;
    QObject::connect(&morir, &QTimer::timeout, [&pasadas] {
        if (++pasadas == 8)
            ::raise(SIGKILL);
    });
    morir.start(0);
    x.generar(false, QStringLiteral("SSRETIRO.csv"));
    return 3; // the run ended: it should not have
}

TEST(ArchivoPlano, UnProcesoInterrumpidoDejaElArchivoAnterior)
{
    QTemporaryDir dir;
    const QString archivo = dir.filePath(QStringLiteral("SSRETIRO.csv"));
    escribir(archivo, "ANTERIOR");
    QProcess hijo;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QString::fromLatin1(kHijo), dir.path());
    hijo.setProcessEnvironment(entorno);
    hijo.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(hijo.waitForFinished(120000));
    ASSERT_EQ(hijo.exitStatus(), QProcess::CrashExit) << hijo.readAllStandardError().constData();
    EXPECT_EQ(leer(archivo), "ANTERIOR");
    // What the run had written stays under a temporary name of its own, never under the
    // chosen one.
    for (const QString& n :
         QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (n == QLatin1String("SSRETIRO.csv"))
            continue;
        EXPECT_TRUE(n.startsWith(QLatin1String("SSRETIRO.csv."))) << qPrintable(n);
        EXPECT_LT(leer(dir.filePath(n)).size(), esperado("SSRETIRO.csv").size());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (const QString carpeta = qEnvironmentVariable(kHijo); !carpeta.isEmpty())
        return hijoQueMuere(carpeta);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
