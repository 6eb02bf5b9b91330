// The library's log services through the application server: GenerarRptError reads the run's
// log rows with "DtsPGnDloge" and shows the client's list and the log under the company's
// letterhead (the rows, their shading, the title rule and the bold codes are checked in the
// prepared pages and in the exported PDF's text and fonts); CopiarErrores takes a server's
// packet of error rows; LimpiarLogErrores and LimpiarRegistroProc delete a run's rows with
// "EjecutarSQL".
#include "appserver/appserverconfig.h"
#include "appserver/embeddedserver.h"
#include "appserver/passwordhash.h"
#include "appserver/serverdatabase.h"
#include "impresion.h"
#include "library/UGnLibre.h"
#include "platform/core/exceptions.h"
#include "platform/data/clientdataset.h"
#include "platform/data/xmlpacket.h"
#include "platform/db/sdatabase.h"
#include "platform/db/squery.h"
#include "platform/preview/previewwindow.h"
#include "platform/remote/sclientdataset.h"
#include "platform/remote/sdcomconnection.h"
#include "platform/report/reportexport.h"
#include "platform/ui/dialogservice.h"
#include "sesionadmin.h"
#include "tests/platform/preview/previewtestsupport.h"

#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Drives one TDtmGnLibre against an embedded application server that works on a temporary
// database. The fixture fills that database, starts the server, logs in and opens the company
// dataset, in that order, because each step uses what the one before it left. Tests add rows
// directly through ServerDatabase, call the library, and judge the result from prepared pages,
// exported PDF text, client datasets or row counts. Report tests go through generar, which answers
// the modal preview from a script and hands back the pages it held.
QByteArray logotipo()
{
    QImage img(120, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setBrush(QColor(30, 90, 160));
    p.drawEllipse(10, 10, 100, 80);
    // The painter must end before the image is saved, so that the drawing is complete and the
    // image is no longer in use as a paint device.
    p.end();
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return png;
}

// GoogleTest builds a new fixture for each test, so every test gets its own directory, database,
// password, connection and library object, and rows one test deletes are back for the next.
class RptErrores : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs the application object before any widget is created, and GenerarRptError builds
        // a preview window.
        ensureWidgetsApp();
        ASSERT_TRUE(raiz.isValid());
        qputenv("ZENTAR_HOME", raiz.path().toUtf8());
        config.databaseFile = raiz.filePath(QStringLiteral("Datos/zentar.db"));
        // The database receives only the hash of this password while the login sends the text
        // itself, so both must come from this one member.
        clave = PasswordHash::randomPassword(12);
        {
            // The inner block destroys this connection before the embedded server is registered on
            // the same file.
            ServerDatabase db(config.databaseFile);
            auto x = [&](const QString& sql, const QVariantList& v = {}) { db.exec(sql, v); };
            x(QStringLiteral("INSERT INTO GN_PROGR (COD_PROG, NOM_PROG) VALUES ('ZNmRiret', 'L')"));
            x(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR, INI_EMPR, "
                             "PAI_EMPR, BMP_REPO) VALUES (1, 'Industrias Andinas S.A.', "
                             "900123456, 'AND', 1, ?)"),
              {logotipo()});
            x(QStringLiteral("INSERT INTO SV_USUAR (COD_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ, "
                             "CAN_FALL) VALUES ('ADMIN', ?, 'S', 'N', 0)"),
              {PasswordHash::make(clave, PasswordHash::kMinIterations)});
            // ADMIN is granted company 1 and no other. The tests that expect a refusal count on
            // this when they use companies 2 and 3.
            x(QStringLiteral("INSERT INTO SV_USEMP VALUES ('ADMIN', 1, 'A')"));
            // Each entry holds run, user, thread and text. The second differs from the first in
            // its user and the third in its run, so a report for run 42 and ADMIN that lost either
            // filter would show a foreign row.
            const char* const log[][4] = {
                {"42", "ADMIN", "1",
                 "<b>1001</b>  Falta la variable REC_SBOE del contrato 2024000001\r\n"
                 "<b>1002</b>  El empleado no tiene centro de costo"},
                {"42", "OTRO", "2", "<b>9</b>  de otro usuario"},
                {"41", "ADMIN", "3", "<b>8</b>  de otro proceso"}};
            for (const auto& l : log)
                x(QStringLiteral("INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, "
                                 "RMT_THRD, TXT_ERRO) VALUES (1, ?, ?, 'ZNmRiret', ?, ?)"),
                  {QString::fromLatin1(l[0]).toInt(), QString::fromLatin1(l[1]),
                   QString::fromLatin1(l[2]).toInt(), QString::fromUtf8(l[3])});
        }
        RegisterEmbeddedAppServer(config);
        // An ASSERT inside a helper only leaves the helper. This wrapper also stops SetUp, so the
        // dataset is not opened over a failed login.
        ASSERT_NO_FATAL_FAILURE(IniciarSesionAdmin(conexion, clave));

        empresa.SetName(QStringLiteral("QryGnEmpre"));
        empresa.SetProviderName(QStringLiteral("DtsGnEmpre"));
        empresa.SetRemoteServer(&conexion);
        empresa.AddField(QStringLiteral("COD_EMPR"), TFieldType::ftSmallint);
        empresa.AddField(QStringLiteral("NOM_EMPR"), TFieldType::ftString, 80);
        empresa.AddField(QStringLiteral("NIT_EMPR"), TFieldType::ftFloat);
        empresa.AddField(QStringLiteral("PAI_EMPR"), TFieldType::ftSmallint);
        empresa.AddField(QStringLiteral("BMP_REPO"), TFieldType::ftBlob);
        // The company parameter has to be set before Open, which sends the request to the server
        // provider.
        empresa.Params()
            .CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR"),
                         TParamType::ptInput)
            ->SetAsSmallInt(1);
        empresa.Open();

        // These values both select and print: user and run pick the log rows, a company without a
        // grant makes the call fail, and the user, program and definition reappear in the page's
        // letterhead and footer.
        lib.gStCodUsua = QStringLiteral("ADMIN");
        lib.gStCodProg = QStringLiteral("ZNmRiret");
        lib.gSmCodigoEmpresa = 1;
        lib.gStRptDefinicion = QStringLiteral("Proceso 42 del 31/05/2024");
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the connection, the dataset
        // and the library still exist when the server is unregistered.
        UnregisterEmbeddedAppServer();
        // The directory is removed with the fixture, so the variable must not go on naming it.
        qunsetenv("ZENTAR_HOME");
    }

    // GenerarRptError with the preview answered at once; gives the pages it showed.
    PreparedReport generar(std::int32_t proceso)
    {
        PreparedReport mostrado;
        int vistas = 0;
        PreviewWindow* ventana = nullptr;
        // The hook runs before the dialog is shown and keeps the window's address, which lets the
        // scripted answer reach the pages and check that the modal dialog is this very window.
        lib.RptErrores->setPreviewHook([&](PreviewWindow& w) { ventana = &w; });
        ScopedScriptedDialogs dialogos;
        ScriptedDialogService::Answer respuesta;
        respuesta.onModal = [&](QDialog* d) {
            ++vistas;
            EXPECT_EQ(d, ventana);
            // The pages are copied while the preview is open, so the returned report does not
            // depend on the window's lifetime.
            mostrado = ventana->prepared();
            // Setting this variable to a file name saves a picture of the preview; without it the
            // window is not shown here.
            const QString imagen = qEnvironmentVariable("ZENTAR_GUARDAR_VISTA_PREVIA");
            if (!imagen.isEmpty()) {
                ventana->resize(1000, 760);
                ventana->show();
                QApplication::processEvents();
                ventana->grab().save(imagen);
            }
            return int(QDialog::Accepted);
        };
        // The answer must be queued before the call, because the dialog opens and closes inside
        // GenerarRptError.
        dialogos->push(respuesta);
        lib.GenerarRptError(proceso, &empresa, true);
        // Exactly one preview is expected. With none, the returned report would be the empty
        // default and not a real result.
        EXPECT_EQ(1, vistas);
        return mostrado;
    }

    // Members are destroyed in reverse order, so the directory goes last, after the library, the
    // dataset and the connection. The dataset points to the connection and therefore has to stay
    // declared after it.
    QTemporaryDir raiz;
    AppServerConfig config;
    QString clave;
    SDCOMConnection conexion;
    SClientDataSet empresa;
    TDtmGnLibre lib;
};

QStringList textosDelCuerpo(const PreparedReport& r)
{
    QStringList out;
    for (const QString& t : bodyTexts(r))
        out << t;
    return out;
}

} // namespace

TEST_F(RptErrores, ListaDelClienteYLogDelProceso)
{
    // The client list gets a numeric code, a text code and a message without a code, which covers
    // the forms a row can take.
    lib.InicLog();
    lib.GrabarLogCli(Variant(1001), QStringLiteral("Primer error del cliente"));
    lib.GrabarLogCli(Variant(QStringLiteral("A-7")), QStringLiteral("Segundo error"));
    lib.GrabarLogQ2Cli(QStringLiteral("Tercero, sin código"));
    lib.gStTituloRpt = QStringLiteral(" ");
    const PreparedReport r = generar(42);
    ASSERT_EQ(1, r.pageCount());

    // Three client rows, then the one log row of this user and run with both its lines; the
    // codes print in bold without their tags.
    const std::vector<TextAt> todos = texts(r);
    QStringList cuerpo;
    QStringList negritas;
    // Only the body area counts, so bold text in the letterhead cannot enter the list of codes.
    for (const TextAt& t : todos) {
        if (t.area != PreparedArea::Body)
            continue;
        cuerpo << t.text;
        if (t.bold)
            negritas << t.text.trimmed();
    }
    const QString unido = cuerpo.join(QLatin1Char('|'));
    EXPECT_FALSE(unido.contains(QStringLiteral("<b>"))) << unido.toStdString();
    const QStringList esperados{
        QStringLiteral("Primer error del cliente"), QStringLiteral("Segundo error"),
        QStringLiteral("Tercero, sin código"), QStringLiteral("Falta la variable REC_SBOE"),
        QStringLiteral("El empleado no tiene centro de costo")};
    // Starting at -1 makes a missing text fail even in first place, since indexOf also gives -1.
    // Each later text must begin after the previous one, which proves the order as well as the
    // presence.
    int anterior = -1;
    for (const QString& e : esperados) {
        const int pos = unido.indexOf(e);
        EXPECT_GT(pos, anterior) << e.toStdString() << " in " << unido.toStdString();
        anterior = pos;
    }
    EXPECT_FALSE(unido.contains(QStringLiteral("de otro usuario")));
    EXPECT_FALSE(unido.contains(QStringLiteral("de otro proceso")));
    // The first two codes come from the client list and the last two from the single log row. The
    // client message without a code adds nothing, and 1001 appears twice because both sources use
    // it.
    EXPECT_EQ(QStringList({QStringLiteral("1001"), QStringLiteral("A-7"), QStringLiteral("1001"),
                           QStringLiteral("1002")}),
              negritas);

    // Alternate shading: rows 1 and 3 of the client list and row 1 of the log.
    int sombreadas = 0;
    const PreparedPage pagina = r.page(0);
    for (const PreparedItem& it : pagina.items)
        if (it.kind == PreparedKind::Rect && qRed(it.fill) == 233 && qGreen(it.fill) == 233 &&
            qBlue(it.fill) == 233 && qAlpha(it.fill) != 0)
            ++sombreadas;
    // Shading restarts with the log: two of the three client rows plus the first log row give 3.
    // One count running over all four rows would shade only rows 1 and 3 and give 2.
    EXPECT_EQ(3, sombreadas);

    // The letterhead and footer.
    const QString todo = preparedPageText(pagina);
    for (const char* t :
         {"Industrias Andinas S.A.", "NIT: 900123456", "Reporte Errores",
          "Proceso 42 del 31/05/2024", "Página: 1", "Zentar: ZNmRiret", "Usuario: ADMIN"})
        EXPECT_TRUE(todo.contains(QString::fromUtf8(t))) << t;
    bool logo = false;
    for (const PreparedItem& it : pagina.items)
        logo = logo || it.kind == PreparedKind::Picture;
    EXPECT_TRUE(logo);

    // The same through the PDF: text without tags, a bold face among the fonts.
    QTemporaryDir salida;
    const QString pdf = salida.filePath(QStringLiteral("errores.pdf"));
    ASSERT_EQ(exportPdf(r, pdf), QStringList{pdf});
    // The layout option keeps code and message on one line as printed, and the patterns below
    // accept any number of spaces between them. The final dash sends the text to standard output.
    const QString texto =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(
        texto.contains(QRegularExpression(QStringLiteral("1001 +Primer error del cliente"))))
        << texto.toStdString();
    EXPECT_TRUE(
        texto.contains(QRegularExpression(QStringLiteral("1002 +El empleado no tiene centro"))));
    EXPECT_FALSE(texto.contains(QStringLiteral("<b>")));
    const QString fuentes = run(QStringLiteral("pdffonts"), {pdf});
    EXPECT_TRUE(fuentes.contains(QStringLiteral("Bold"))) << fuentes.toStdString();
    // The PDF's directory disappears when the test ends, so this variable names a place to keep a
    // copy. QFile::copy does not overwrite an existing file.
    if (qEnvironmentVariableIsSet("ZENTAR_GUARDAR_RPTERRORES"))
        QFile::copy(pdf, qEnvironmentVariable("ZENTAR_GUARDAR_RPTERRORES"));
}

TEST_F(RptErrores, TituloYVariables)
{
    struct Caso
    {
        const char* titulo;
        const char* impreso;
    };
    // Only a title of exactly one space is replaced by the default. An empty title and one of two
    // spaces come back unchanged.
    const Caso casos[] = {{" ", "Reporte Errores"},
                          {"Reporte de Errores", "Reporte de Errores"},
                          {"", ""},
                          {"  ", "  "}};
    for (const Caso& c : casos) {
        lib.gStTituloRpt = QString::fromLatin1(c.titulo);
        Variant v;
        // The return value tells whether the name is known to the report; the value itself comes
        // back in the variant.
        ASSERT_TRUE(lib.RptErroresGetValue(QStringLiteral("gStTituloReporte"), v));
        EXPECT_EQ(QString::fromLatin1(c.impreso), VarToStr(v)) << c.titulo;
    }
    Variant v;
    ASSERT_TRUE(lib.RptErroresGetValue(QStringLiteral("gStNomProg"), v));
    EXPECT_EQ(QStringLiteral("ZNmRiret"), VarToStr(v));
    ASSERT_TRUE(lib.RptErroresGetValue(QStringLiteral("gStCodUsua"), v));
    EXPECT_EQ(QStringLiteral("ADMIN"), VarToStr(v));
    ASSERT_TRUE(lib.RptErroresGetValue(QStringLiteral("gStRptDefinicion"), v));
    EXPECT_EQ(QStringLiteral("Proceso 42 del 31/05/2024"), VarToStr(v));
    EXPECT_FALSE(lib.RptErroresGetValue(QStringLiteral("gststituloreporte"), v)); // exact names
    EXPECT_FALSE(lib.RptErroresGetValue(QStringLiteral("gSmCodEmpr"), v));

    // The listing's title prints as it is; an empty list and log still give the page.
    lib.gStTituloRpt = QStringLiteral("Reporte de Errores");
    // No row has run 999 and this test adds no client messages, so the body has nothing to print.
    const PreparedReport r = generar(999);
    ASSERT_EQ(1, r.pageCount());
    const QString todo = preparedPageText(r.page(0));
    EXPECT_TRUE(todo.contains(QStringLiteral("Reporte de Errores")));
    EXPECT_TRUE(todo.contains(QStringLiteral("Usuario: ADMIN")));
    EXPECT_TRUE(textosDelCuerpo(r).isEmpty());
}

TEST_F(RptErrores, ErrorDelServidorAntesDeMostrar)
{
    lib.gSmCodigoEmpresa = 3; // not granted to the user
    // No answer is queued here. The empty list of asked dialogs shows that the refusal arrived as
    // an exception before any preview opened.
    ScopedScriptedDialogs dialogos;
    EXPECT_THROW(lib.GenerarRptError(42, &empresa, false), Exception);
    EXPECT_TRUE(dialogos->asked().empty());
}

namespace {

// Opens its own connection to the file for each call, so it reads what is stored in the database
// and not what the library or its connection holds. The query must return a row, as a COUNT does
// even when nothing matches.
int contar(const QString& archivo, const QString& sql)
{
    SDatabase db(QStringLiteral("Cuenta"));
    db.Database = archivo;
    db.Open();
    SQuery q(&db);
    q.SetSQLText(sql);
    q.Open();
    return q.Fields().Fields(0)->AsInteger();
}

} // namespace

TEST_F(RptErrores, CopiarErroresDelPaqueteDelServidor)
{
    TClientDataSet servidor;
    // The packet names its column TEX_EROR while the library's list uses TXT_ERRO, so
    // CopiarErrores has to carry the text from one name to the other.
    servidor.AddField(QStringLiteral("TEX_EROR"), TFieldType::ftMemo);
    servidor.CreateDataSet();
    servidor.AppendRecord({Variant(QStringLiteral("<b>7</b>  Error del servidor"))});
    servidor.AppendRecord({Variant(QString(1500, QLatin1Char('z')))});
    const QString paquete = QString::fromUtf8(DataSetToXmlPacket(servidor));

    lib.InicLog();
    lib.GrabarLogQ2Cli(QStringLiteral("del cliente"));
    lib.CopiarErrores(paquete);
    // One client message plus two rows from the packet. The copied rows follow the existing one,
    // which is why the checks below step past the first record.
    ASSERT_EQ(3, lib.CdsRptErrores->RecordCount());
    lib.CdsRptErrores->First();
    lib.CdsRptErrores->Next();
    TField* texto = lib.CdsRptErrores->FieldByName(QStringLiteral("TXT_ERRO"));
    EXPECT_EQ(QStringLiteral("<b>7</b>  Error del servidor"), texto->AsString());
    lib.CdsRptErrores->Next();
    // The packet's second text has 1500 characters and is cut to 1024 in the list.
    EXPECT_EQ(1024, texto->AsString().size());
    // The auxiliary dataset holds only the packet's two rows, without the client message.
    EXPECT_EQ(2, lib.CdsRptErrorAux->RecordCount());

    // A malformed packet adds nothing and says so.
    EXPECT_THROW(lib.CopiarErrores(paquete.left(paquete.size() / 2)), EDatabaseError);
    EXPECT_EQ(3, lib.CdsRptErrores->RecordCount());
}

TEST_F(RptErrores, LimpiarLogYRegistroDelProceso)
{
    const QString archivo = config.databaseFile;
    {
        ServerDatabase db(archivo);
        // Both companies get the same run, user and program, so only the company tells their rows
        // apart and a delete that ignored it would show in the counts.
        for (int empresa : {1, 2}) {
            db.exec(QStringLiteral("INSERT INTO GN_LOGPR (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG) "
                                   "VALUES (?, 42, 'ADMIN', 'ZNmRiret')"),
                    {empresa});
            db.exec(QStringLiteral("INSERT INTO GN_RGPRO (COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG) "
                                   "VALUES (?, 42, 'ADMIN', 'ZNmRiret')"),
                    {empresa});
            // Company 1 already has its log detail from SetUp.
            if (empresa == 2)
                db.exec(QStringLiteral("INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, "
                                       "COD_PROG, RMT_THRD, TXT_ERRO) VALUES (2, 42, 'ADMIN', "
                                       "'ZNmRiret', 1, 'x')"));
        }
    }
    // Company 2 is not granted: the first call fails and the header stays.
    try {
        lib.LimpiarLogErrores(&conexion, 2, 42, QStringLiteral(" admin "),
                              QStringLiteral("znmriret "));
        // FAIL records the failure and returns from the test; it throws nothing that the handler
        // below could catch.
        FAIL() << "sin error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("Error al Borrar el Detalle del Log de Errores: ")))
            << e.what();
        // The prefix is 47 characters long, so a size above 48 demands at least two characters of
        // cause after it.
        EXPECT_GT(e.Message().size(), 48);
    }
    EXPECT_EQ(1,
              contar(archivo, QStringLiteral("SELECT COUNT(*) FROM GN_LOGPR WHERE COD_EMPR = 2")));
    EXPECT_EQ(1,
              contar(archivo, QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE COD_EMPR = 2")));

    // The padded, lower-case user and program still match the rows stored as ADMIN and ZNmRiret.
    lib.LimpiarLogErrores(&conexion, 1, 42, QStringLiteral(" admin "), QStringLiteral("znmriret "));
    // The count is limited to run 42 and ADMIN because SetUp also stored rows of run 41 and of
    // another user for this company, and those are not to be deleted.
    EXPECT_EQ(0, contar(archivo, QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE COD_EMPR = 1 "
                                                "AND RMT_LOGP = 42 AND COD_USUA = 'ADMIN'")));
    EXPECT_EQ(0,
              contar(archivo, QStringLiteral("SELECT COUNT(*) FROM GN_LOGPR WHERE COD_EMPR = 1")));
    // Other users' rows of the run stay.
    EXPECT_EQ(1, contar(archivo, QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE COD_EMPR = 1 "
                                                "AND COD_USUA = 'OTRO'")));

    try {
        lib.LimpiarRegistroProc(&conexion, 2, 42, QStringLiteral("ADMIN"),
                                QStringLiteral("ZNmRiret"));
        FAIL() << "sin error";
    } catch (const Exception& e) {
        EXPECT_TRUE(
            e.Message().startsWith(QStringLiteral("Error al Borrar el Registro del Proceso: ")))
            << e.what();
    }
    lib.LimpiarRegistroProc(&conexion, 1, 42, QStringLiteral("ADMIN"), QStringLiteral("ZNmRiret"));
    EXPECT_EQ(0,
              contar(archivo, QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE COD_EMPR = 1")));
    // Company 2's row survives both the refused call and the successful delete for company 1.
    EXPECT_EQ(1,
              contar(archivo, QStringLiteral("SELECT COUNT(*) FROM GN_RGPRO WHERE COD_EMPR = 2")));
}

TEST_F(RptErrores, TextoLargoSeParteEntrePaginas)
{
    QStringList lineas;
    for (int i = 1; i <= 150; ++i)
        lineas << QStringLiteral("<b>%1</b>  línea del error número %1").arg(i);
    {
        ServerDatabase db(config.databaseFile);
        // All 150 lines go into a single row, so the page break has to fall inside one record and
        // not between two. Run 43 keeps it apart from the rows of SetUp.
        db.exec(QStringLiteral("INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, "
                               "RMT_THRD, TXT_ERRO) VALUES (1, 43, 'ADMIN', 'ZNmRiret', 1, ?)"),
                {lineas.join(QStringLiteral("\r\n"))});
    }
    lib.InicLog();
    const PreparedReport r = generar(43);
    ASSERT_GE(r.pageCount(), 2);
    QString todo;
    for (int p = 0; p < r.pageCount(); ++p)
        todo += preparedPageText(r.page(p));
    // Lines from the start, middle and end are looked for in the joined text of all pages.
    for (int i : {1, 75, 150})
        EXPECT_TRUE(todo.contains(QStringLiteral("línea del error número %1").arg(i))) << i;
    EXPECT_FALSE(todo.contains(QStringLiteral("<b>")));
    // Every page keeps its letterhead and footer.
    for (int p = 0; p < r.pageCount(); ++p)
        EXPECT_TRUE(preparedPageText(r.page(p)).contains(QStringLiteral("Usuario: ADMIN"))) << p;
}
