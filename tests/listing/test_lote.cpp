// The batch command and the form give the same outputs from the same selection: the flat files
// byte by byte, and the standard report's PDF as pdftotext reads it (printing date and time
// masked). The form runs in this process over the fixture; znmriret-batch runs as a process
// over the same database file, logged in through its own profile.
#include "fixture_forma.h"
#include "library/UGnLibre.h"
#include "listing/DNmRiret.h"
#include "listing/UNmRiret.h"
#include "platform/core/dateformat.h"
#include "platform/preview/previewwindow.h"
#include "platform/report/report.h"
#include "platform/ui/dialogservice.h"
#include "platform/ui/zsdbqbe.h"
#include "progress/UINFOP50.h"
#include "report_form/aplicacion.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using fixture::D;

QByteArray leer(const QString& ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no existe>");
}

QString textoPdf(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext falló con %1>").arg(pdf);
    QString t = QString::fromUtf8(p.readAllStandardOutput());
    t.replace(QRegularExpression(QStringLiteral("Fecha: [0-9/.-]+")), QStringLiteral("Fecha: F"));
    t.replace(QRegularExpression(QStringLiteral("Hora: [0-9:]+( [apAP]\\.? ?[mM]\\.?)?")),
              QStringLiteral("Hora: H"));
    return t;
}

class Lote : public ::testing::Test, protected fixture::FormaListado
{
protected:
    void SetUp() override
    {
        // One installation for both: the fixture's database (the library's direct connection
        // writes the error log there too) and a private profile for the batch.
        qputenv("ZENTAR_HOME", QFile::encodeName(base.dir.path()));
        QDir().mkpath(base.dir.filePath("Version"));
        QFile ini(base.dir.filePath("Version/AppServer.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[BASEDATOS]\nArchivo=" + base.archivo.toUtf8() + "\n");
        ini.close();
        QFile conexion(base.dir.filePath("Version/Conexion.ini"));
        ASSERT_TRUE(conexion.open(QIODevice::WriteOnly));
        conexion.write("[DBGnLibre]\nBaseDatos=" + base.archivo.toUtf8() + "\n");
        conexion.close();
        perfil = base.dir.filePath("Version/perfil.ini");
        QFile p(perfil);
        ASSERT_TRUE(p.open(QIODevice::WriteOnly));
        p.write("[SESION]\nServidor=\nProtocolo=DCOM\nUsuario=" + fixture::kUsuario.toUtf8() +
                "\nCredencial=" + fixture::kClave.toUtf8() + "\nEmpresaTipo=1A\n");
        p.close();
        ::chmod(QFile::encodeName(perfil).constData(), 0600);

        Abrir(QStringLiteral("1A"), fixture::kClave, &progreso);
        f->EdtFecDesde->setText(D(2024, 3, 1));
        f->EdtFecHasta->setText(D(2024, 3, 31));
        f->DBQbe1->Aceptar({}, {});
        ASSERT_GT(dm->QryNmRiret->RecordCount(), 0);
    }
    // The form goes before the progress window it reports to.
    void TearDown() override { Cerrar(); }

    int lote(QStringList args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZENTAR_HOME", base.dir.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZENTAR_BIN_DIR "/znmriret-batch"),
                QStringList{"--perfil", perfil, "--empresa", "1", "--desde", "01/03/2024",
                            "--hasta", "31/03/2024", "--silencioso"} +
                    args);
        EXPECT_TRUE(p.waitForFinished(120000));
        errores = p.readAllStandardError();
        return p.exitCode();
    }
    void planoDeLaForma(bool cabezaCierre, const QString& ruta)
    {
        f->ChkGenerarPlano->setChecked(true);
        f->ChkGenerarPlanoClick();
        f->ChkCabCierre->setChecked(cabezaCierre);
        dialogos->pushFile(ruta);
        f->BitBtnAceptaClick();
    }

    QString perfil;
    QByteArray errores;
    TFrmInfoP50 progreso;
};

TEST_F(Lote, FlatFilesAreTheFormsByteByByte)
{
    for (bool cabezaCierre : {false, true}) {
        SCOPED_TRACE(cabezaCierre);
        const QString forma = base.dir.filePath(cabezaCierre ? "forma.txt" : "forma.csv");
        const QString lotes = base.dir.filePath(cabezaCierre ? "lote.txt" : "lote.csv");
        planoDeLaForma(cabezaCierre, forma);
        QStringList args{"--plano", lotes};
        if (cabezaCierre)
            args << "--cabeza-cierre";
        // A row that fails in the form fails in the batch too, which then exits with 1.
        EXPECT_EQ(lote(args), lib.gBoIndErro ? 1 : 0) << errores.toStdString();
        EXPECT_EQ(leer(lotes), leer(forma));
        EXPECT_GT(leer(forma).size(), 100);
    }
}

TEST_F(Lote, StandardReportReadsAsTheForms)
{
    const QString forma = base.dir.filePath("forma.pdf");
    bool exportado = false;
    dm->frxRptNmRiret->setPreviewHook(
        [&](PreviewWindow& w) { exportado = w.exportTo(QStringLiteral("pdf"), forma); });
    f->BtnReporteClick();
    ASSERT_TRUE(exportado);
    const QString lotes = base.dir.filePath("lote.pdf");
    EXPECT_EQ(lote({"--reporte", lotes}), 0) << errores.toStdString();
    const QString texto = textoPdf(forma);
    EXPECT_TRUE(texto.contains(QStringLiteral("Página")));
    EXPECT_EQ(textoPdf(lotes), texto);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
