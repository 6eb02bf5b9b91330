// The listing's operations without a form, over the fixture server: the selection by
// conditions and its failures as values, the report chosen for the selection and exported, the
// text export, and each failure's kind and reason.
#include "fixture_listado.h"
#include "listing/DNmRiret.h"
#include "listing/DNmRiret_operaciones.h"
#include "platform/remote/sclientdataset.h"
#include "report_form/sesionmodulo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace Op = OperacionesNmRiret;
using fixture::D;

// Company 1 of the fixture, logged in, no widget anywhere.
struct Operaciones
{
    Operaciones()
    {
        fixture::Conectar(con, sesion, 1);
        dm.SetConexion(&con);
        dm.QryGnEmpre->Params().Items(0)->SetAsSmallInt(1);
        dm.QryGnEmpre->Open();
    }
    Op::ResultadoSeleccion seleccionar(QList<TQbeCondicion> condiciones,
                                       QString desde = D(2024, 3, 1),
                                       QString hasta = D(2024, 3, 31))
    {
        Op::SolicitudSeleccion s;
        s.empresa = 1;
        s.desde = desde;
        s.hasta = hasta;
        s.condiciones = std::move(condiciones);
        return Op::Seleccionar(dm, s);
    }
    fixture::Base base;
    SDCOMConnection con;
    SesionModulo sesion;
    TDtmNmRiret dm{sesion};
    QTemporaryDir dir;
};

TQbeCondicion igual(const char* campo, const char* valor)
{
    TQbeCondicion c;
    c.Campo = QLatin1String(campo);
    c.Valor = QString::fromUtf8(valor);
    return c;
}

TEST(Operaciones, SeleccionYSusFallasComoValores)
{
    Operaciones x;
    const struct
    {
        const char* nombre;
        QList<TQbeCondicion> condiciones;
        QString desde, hasta;
        Op::Falla falla;
        int registros;
        const char* motivo; // the start of the reason
    } casos[] = {
        {"todo el mes", {}, D(2024, 3, 1), D(2024, 3, 31), Op::Falla::Ninguna, 5, ""},
        {"un contrato",
         {igual("nro_cont", "C1")},
         D(2024, 3, 1),
         D(2024, 3, 31),
         Op::Falla::Ninguna,
         1,
         ""},
        {"valor ilegible",
         {igual("cod_empl", "abc")},
         D(2024, 3, 1),
         D(2024, 3, 31),
         Op::Falla::Entrada,
         0,
         "El valor 'abc' no es válido para el campo"},
        {"campo que no se ofrece",
         {igual("fec_cont", "01/01/2024")},
         D(2024, 3, 1),
         D(2024, 3, 31),
         Op::Falla::Entrada,
         0,
         ""},
        {"fechas invertidas",
         {},
         D(2024, 3, 31),
         D(2024, 3, 1),
         Op::Falla::Otra,
         0,
         "Fecha Desde debe ser menor o igual que Fecha Hasta"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        x.dm.QryNmRiret->Close();
        const Op::ResultadoSeleccion r = x.seleccionar(c.condiciones, c.desde, c.hasta);
        EXPECT_EQ(r.falla, c.falla) << qPrintable(r.motivo);
        EXPECT_EQ(r.registros, c.registros);
        const QString motivo = QString::fromUtf8(c.motivo);
        EXPECT_EQ(r.motivo.left(motivo.size()), motivo);
        // A failure carries the error itself for the error display; a success none.
        EXPECT_EQ(bool(r.error), c.falla != Op::Falla::Ninguna);
        if (c.falla != Op::Falla::Ninguna) {
            EXPECT_ANY_THROW(r.Relanzar());
        }
    }
}

TEST(Operaciones, ReporteElegidoYExportado)
{
    Operaciones x;
    Op::SolicitudReporte s;
    s.desde = D(2024, 3, 1);
    s.hasta = D(2024, 3, 31);
    // Nothing to print before a selection: not an error, the kind the form tells as such.
    Op::ResultadoReporte r = Op::PrepararReporte(x.dm, s);
    EXPECT_EQ(r.falla, Op::Falla::SinRegistros);
    EXPECT_EQ(r.motivo, "No existen registros seleccionados para procesar");
    EXPECT_FALSE(r.error);

    ASSERT_TRUE(x.seleccionar({}).Ok());
    EXPECT_EQ(Op::PrepararReporte(x.dm, s).reporte, x.dm.frxRptNmRiret.get());
    s.tipoReporte = 1;
    EXPECT_EQ(Op::PrepararReporte(x.dm, s).reporte, x.dm.frxRptNmReretDivCc.get());
    s.desde = QStringLiteral("32/13/2024");
    r = Op::PrepararReporte(x.dm, s);
    EXPECT_EQ(r.falla, Op::Falla::Entrada);
    EXPECT_EQ(r.motivo, "Fecha Desde no se encuentra en formato válido");

    s.desde = D(2024, 3, 1);
    s.tipoReporte = 0;
    s.formato = QStringLiteral("pdf");
    s.archivo = x.dir.filePath(QStringLiteral("r.pdf"));
    r = Op::ExportarReporte(x.dm, s);
    ASSERT_TRUE(r.Ok()) << qPrintable(r.motivo);
    EXPECT_EQ(r.archivos, QStringList{s.archivo});
    EXPECT_GT(r.paginas, 0);
    EXPECT_TRUE(QFile(s.archivo).size() > 0);

    // An open selection without contracts: the form's report prints its headers; asked to
    // require contracts (the batch), nothing is prepared and nothing written.
    ASSERT_TRUE(x.seleccionar({igual("nro_cont", "NO-EXISTE")}).Ok());
    s.archivo = x.dir.filePath(QStringLiteral("vacio.pdf"));
    EXPECT_TRUE(Op::ExportarReporte(x.dm, s).Ok());
    EXPECT_TRUE(QFile::remove(s.archivo));
    s.exigirRegistros = true;
    r = Op::ExportarReporte(x.dm, s);
    EXPECT_EQ(r.falla, Op::Falla::SinRegistros);
    EXPECT_EQ(r.motivo, "No existen registros seleccionados para procesar");
    EXPECT_TRUE(r.archivos.isEmpty());
    EXPECT_FALSE(QFile::exists(s.archivo));
    s.exigirRegistros = false;
    ASSERT_TRUE(x.seleccionar({}).Ok());

    // A file that cannot be written is a failure with its reason, and nothing is left.
    s.archivo = x.dir.filePath(QStringLiteral("falta/r.pdf"));
    r = Op::ExportarReporte(x.dm, s);
    EXPECT_EQ(r.falla, Op::Falla::Archivo);
    EXPECT_FALSE(r.motivo.isEmpty());
    EXPECT_TRUE(r.archivos.isEmpty());
    EXPECT_FALSE(QFile::exists(s.archivo));
}

TEST(Operaciones, ExportacionDeTexto)
{
    Operaciones x;
    const QString archivo = x.dir.filePath(QStringLiteral("t.txt"));
    Op::ResultadoTexto r = Op::ExportarTexto(x.dm, {archivo, false});
    EXPECT_EQ(r.falla, Op::Falla::SinRegistros);
    EXPECT_FALSE(QFile::exists(archivo));

    ASSERT_TRUE(x.seleccionar({}).Ok());
    r = Op::ExportarTexto(x.dm, {archivo, false});
    ASSERT_TRUE(r.Ok()) << qPrintable(r.motivo);
    EXPECT_EQ(r.escritos, 5);
    EXPECT_EQ(r.archivos, QStringList{archivo});
    QFile f(archivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().count("\r\n"), 5);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
