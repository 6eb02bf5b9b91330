// The listing's three reports from the form's preview button over the fixture server: which
// report each company and report type shows, the summaries behind the division report, the
// selection closed and the buttons disabled afterwards, a report asked for on a closed
// selection, and golden checks of the printed text (PDF read back with pdftotext -layout,
// printing date and time masked; page count and orientation with pdfinfo) with the edge cases
// that show in print. The workbooks of the reports as LibreOffice reads them: the division's
// data sheet sums to the printed totals and filters to the printed city figures, its titles and
// names whole, the company-wide rows on their own sheet, dates as dates.
// Set ZENTAR_ESCRIBIR_ESPERADOS=1 to write the expected texts afresh.
#include "fixture_forma.h"
#include "library/UGnLibre.h"
#include "listing/DNmRiret.h"
#include "listing/UNmRiret.h"
#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/data/clientdataset.h"
#include "platform/preview/previewwindow.h"
#include "platform/remote/sclientdataset.h"
#include "platform/report/reportexport.h"
#include "platform/ui/dialogservice.h"
#include "platform/ui/zsdbqbe.h"
#include "report_form/aplicacion.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

namespace {

using fixture::D;

QString Ejecutar(const QString& programa, const QStringList& args, const QString& carpeta = {})
{
    QProcess p;
    if (!carpeta.isEmpty())
        p.setWorkingDirectory(carpeta);
    p.start(programa, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 falló: %2>")
            .arg(programa, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

QByteArray Logo()
{
    QImage img(120, 90, QImage::Format_RGB32);
    img.fill(QColor(30, 70, 140));
    QPainter p(&img);
    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 28, QFont::Bold));
    p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("Z"));
    p.end();
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

// The fixture with what the reports need on top: contract types of every kind, contract dates,
// a contract in force that has a leaving date, a temporary leave ("R") and the company logos.
void Completar(fixture::Base& base)
{
    ServerDatabase& b = *base.db;
    b.exec("UPDATE NM_CONTR SET FEC_CONT = FEC_INGR WHERE NRO_CONT <> 'C8'");
    b.exec("UPDATE NM_CONTR SET TIP_CONT = 'F' WHERE NRO_CONT = 'C1'");
    b.exec("UPDATE NM_CONTR SET TIP_CONT = 'S' WHERE NRO_CONT = 'C2'");
    b.exec("UPDATE NM_CONTR SET TIP_CONT = 'X' WHERE NRO_CONT = 'C7'");
    b.exec("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, COD_CCOS, FEC_INGR, FEC_DEJA, "
           "TIP_CONT, IND_ACTI, SUE_BASI, FEC_CONT) VALUES "
           "(1, 105, 'C9', 20, ?, ?, 'F', 'A', 1500000, ?), "
           "(1, 106, 'C10', 10, ?, ?, 'I', 'R', 1500000, ?)",
           {fixture::fecha(2024, 3, 12), fixture::fecha(2024, 3, 25), fixture::fecha(2024, 3, 12),
            fixture::fecha(2022, 1, 3), fixture::fecha(2024, 3, 18), fixture::fecha(2022, 1, 3)});
    b.exec("UPDATE GN_EMPRE SET BMP_REPO = ?", {Logo()});
}

struct Forma : fixture::FormaListado
{
    // mas: data put in before the form opens.
    explicit Forma(int empresa, const std::function<void(ServerDatabase&)>& mas = {})
    {
        Completar(base);
        if (mas)
            mas(*base.db);
        Abrir(QString::number(empresa) + QStringLiteral("A"));
    }
    QString botones() const
    {
        return QString(f->BitBtnPrelimin->isEnabled() ? 'E' : '-') +
               (f->BitBtnImprimir->isEnabled() ? 'E' : '-');
    }
    void seleccionar(int tipo, const QString& desde, const QString& hasta)
    {
        f->SetTipoReporte(tipo);
        f->RGReporteClick();
        f->EdtFecDesde->setText(desde);
        f->EdtFecHasta->setText(hasta);
        ScriptedDialogService::Answer a;
        a.onModal = [](QDialog*) { return int(QDialog::Accepted); };
        dialogos->push(a);
        f->DBQbe1->Ejecutar();
        // The preview that the report button opens next is looked at and closed.
        ScriptedDialogService::Answer p;
        p.onModal = [this](QDialog* d) {
            if (auto* w = qobject_cast<PreviewWindow*>(d)) {
                mostrado = w->prepared();
                titulo = w->windowTitle();
            }
            return int(QDialog::Rejected);
        };
        dialogos->push(p);
    }
    std::optional<PreparedReport> mostrado;
    QString titulo;
};

// The rows of a summary dataset as "code:INGR/RETI/RETM/RETT/ACTI" texts, in dataset order.
QStringList Filas(TClientDataSet& ds, const QStringList& codigos)
{
    QStringList l;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        QStringList c;
        for (const QString& n : codigos)
            c << ds.FieldByName(n)->AsString();
        QStringList v;
        for (const char* n : {"CAN_INGR", "CAN_RETI", "CAN_RETM", "CAN_RETT", "CAN_ACTI"})
            v << ds.FieldByName(QString::fromLatin1(n))->AsString();
        l << c.join(QLatin1Char('.')) + QLatin1Char(':') + v.join(QLatin1Char('/'));
    }
    return l;
}

// The printed text of a prepared report as pdftotext reads its PDF, with the printing date and
// time masked and trailing blanks dropped.
QString TextoImpreso(const PreparedReport& r, const QString& pdf)
{
    try {
        exportPdf(r, pdf);
    } catch (const Exception& e) {
        return QStringLiteral("<exportación fallida: %1>").arg(e.Message());
    }
    QString t = Ejecutar(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, "-"});
    t.replace(QRegularExpression(QStringLiteral("Fecha: [0-9/.-]+")), QStringLiteral("Fecha: F"));
    t.replace(QRegularExpression(QStringLiteral("Hora: [0-9:]+( [apAP]\\.? ?[mM]\\.?)?")),
              QStringLiteral("Hora: H"));
    t.replace(QRegularExpression(QStringLiteral("[ \\t]+\\n")), QStringLiteral("\n"));
    return t;
}

QString Esperado(const QString& nombre, const QString& actual)
{
    // The source folder comes from the build: __FILE__ is relative when ccache rewrites paths.
    const QString ruta = QDir(QStringLiteral(REPORTES_ESPERADOS)).filePath(nombre);
    if (qEnvironmentVariableIsSet("ZENTAR_ESCRIBIR_ESPERADOS")) {
        QDir().mkpath(QFileInfo(ruta).path());
        QFile f(ruta);
        if (f.open(QIODevice::WriteOnly))
            f.write(actual.toUtf8());
    }
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<falta %1>").arg(ruta);
    return QString::fromUtf8(f.readAll());
}

QString Info(const QString& pdf, const QString& clave)
{
    const QString info = Ejecutar(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpression re(QStringLiteral("^") + clave + QStringLiteral(":\\s*(.*)$"),
                                QRegularExpression::MultilineOption);
    const auto m = re.match(info);
    return m.hasMatch() ? m.captured(1).trimmed() : info;
}

struct CasoImpreso
{
    const char* nombre; // expected text file
    int empresa;
    int tipo;
    QString desde, hasta;
    const char* titulo; // the report's title in the preview's document name
    int paginas;
    const char* tamano; // pdfinfo page size
    QStringList contiene;
};

TEST(ReportesListado, CadaReporteImprimeLoEsperado)
{
    const CasoImpreso casos[] = {
        // C3 began before the range (Retiros only), C7 began and ended in it (both), C9 is in
        // force with a leaving date (no Fecha Retiro), C7's type "X" prints no Tipo Contrato.
        {"estandar.txt",
         1,
         0,
         D(2024, 3, 1),
         D(2024, 3, 31),
         "Listado de Ingresos y Retiros",
         1,
         "612 x 792",
         {"Ingresos: 5", "Retiros: 2", "Número de Registros de Detalle: 6"}},
        {"estandar_vacio.txt",
         1,
         0,
         D(2010, 1, 1),
         D(2010, 1, 31),
         "Listado de Ingresos y Retiros",
         1,
         "612 x 792",
         {"Ingresos: 0", "Retiros: 0", "Número de Registros de Detalle: 0"}},
        // Department 8 has one municipality: its two footers print the same sums.
        {"division.txt",
         1,
         1,
         D(2024, 3, 1),
         D(2024, 3, 31),
         "Estadísticas por Indicador de Actividad",
         2,
         "792 x 612",
         {"TOTAL POR EMPRESAS"}},
        {"division_vacio.txt",
         1,
         1,
         D(2010, 1, 1),
         D(2010, 1, 31),
         "Estadísticas por Indicador de Actividad",
         2,
         "792 x 612",
         {"TOTAL POR EMPRESAS", "Total General"}},
        // December: the hires counted are January's (D2), whatever the report type.
        {"periodo.txt",
         5,
         1,
         D(2024, 12, 1),
         D(2024, 12, 31),
         "Movimiento de Personal",
         1,
         "612 x 792",
         {"RUC: 800500", "Total Personal 12-2024", "Ceses 12-2024"}},
    };
    QTemporaryDir dir;
    // ZENTAR_GUARDAR_PDF=<folder>: the PDFs are left there to be looked at.
    const QString guardar = qEnvironmentVariable("ZENTAR_GUARDAR_PDF");
    for (const CasoImpreso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Forma x(c.empresa);
        x.seleccionar(c.tipo, c.desde, c.hasta);
        ASSERT_EQ(x.botones(), "EE");
        x.f->BtnReporteClick();
        ASSERT_TRUE(x.mostrado.has_value());
        EXPECT_EQ(x.mostrado->title().toStdString(), c.titulo);
        // The base form's preview set-up gives the window the application's title.
        EXPECT_EQ(x.titulo, Application().Title);
        // Afterwards the selection is closed and a new report needs a new selection.
        EXPECT_FALSE(x.dm->QryNmRiret->Active());
        EXPECT_EQ(x.botones(), "--");

        const QString pdf = QDir(guardar.isEmpty() ? dir.path() : guardar)
                                .filePath(QString::fromLatin1(c.nombre) + QStringLiteral(".pdf"));
        const QString texto = TextoImpreso(*x.mostrado, pdf);
        EXPECT_EQ(texto.toStdString(),
                  Esperado(QString::fromLatin1(c.nombre), texto).toStdString());
        EXPECT_EQ(Info(pdf, QStringLiteral("Pages")).toInt(), c.paginas);
        EXPECT_TRUE(
            Info(pdf, QStringLiteral("Page size")).startsWith(QString::fromLatin1(c.tamano)))
            << Info(pdf, QStringLiteral("Page size")).toStdString();
        QString plano = texto;
        plano.replace(QRegularExpression(QStringLiteral(" {3,}")), QStringLiteral(" "));
        for (const QString& s : c.contiene)
            EXPECT_TRUE(texto.contains(s) || plano.contains(s)) << s.toStdString();
        if (c.tipo == 1 && c.empresa == 1) {
            // The period line keeps its double blanks (pdftotext shows them as one).
            const QString periodo =
                QStringLiteral("Periodo Generado  ") +
                FormatDateTime(QStringLiteral("dd mmmm yyyy"), StrToDate(c.desde)) +
                QStringLiteral("  al  ") +
                FormatDateTime(QStringLiteral("dd mmmm yyyy"), StrToDate(c.hasta));
            EXPECT_TRUE(preparedPageText(x.mostrado->page(0)).contains(periodo))
                << periodo.toStdString();
        }
    }
}

// A text's box on a page, in points, with its text.
struct Caja
{
    QString texto;
    double x0, y0, x1, y1;
};

// The boxes that overprint one another: side by side on the same line (more than half of the
// lower one's height in common) with more than half a point in common across.
QStringList Encimadas(const std::vector<Caja>& cajas)
{
    QStringList l;
    for (std::size_t i = 0; i < cajas.size(); ++i)
        for (std::size_t j = i + 1; j < cajas.size(); ++j) {
            const Caja &a = cajas[i], &b = cajas[j];
            const double ancho = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
            const double alto = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
            if (ancho > 0.5 && alto > 0.5 * std::min(a.y1 - a.y0, b.y1 - b.y0))
                l << QStringLiteral("«%1» sobre «%2»").arg(a.texto, b.texto);
        }
    return l;
}

// The words of each page of a PDF, with their boxes, as pdftotext -bbox reads them.
std::vector<std::vector<Caja>> PalabrasDelPdf(const QString& pdf)
{
    const QString html = Ejecutar(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, "-"});
    std::vector<std::vector<Caja>> paginas;
    const QRegularExpression palabra(
        QStringLiteral("<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                       "yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (auto it = palabra.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0) == QLatin1String("<page ")) {
            paginas.emplace_back();
            continue;
        }
        if (paginas.empty())
            continue;
        paginas.back().push_back({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                                  m.captured(3).toDouble(), m.captured(4).toDouble()});
    }
    return paginas;
}

// A cost-centre name of 90 characters (its whole width), a 15-digit identification and a name
// with a tab in it, printed in the standard and the division report: no text runs out of its
// box or over another (the prepared texts and the words of the PDF), the long name is cut with
// "…" inside its box, the identification prints whole (smaller) and the tab as a blank.
TEST(ReportesListado, LosTextosCabenEnSusCajasYNoTapanLasCifras)
{
    const QString largo = QStringLiteral("CENTRO DE COSTOS DE LA GERENCIA ADMINISTRATIVA Y "
                                         "FINANCIERA DE LA REGIONAL NORTE, SEDE 102");
    ASSERT_EQ(largo.size(), 90);
    auto datos = [&largo](ServerDatabase& b) {
        b.exec("UPDATE GN_CCOST SET NOM_CCOS = ? WHERE COD_EMPR = 1 AND COD_CCOS = 10", {largo});
        b.exec("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, PAI_RESI, DTO_RESI, "
               "MPI_RESI) VALUES (1, 123456789012345, 'ANA\tMARIA', 'LOPEZ', 1, 5, 1)");
        b.exec("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, COD_CCOS, FEC_INGR, "
               "FEC_CONT, TIP_CONT, IND_ACTI, SUE_BASI) VALUES (1, 123456789012345, 'C20', 10, "
               "?, ?, 'I', 'A', 1500000)",
               {fixture::fecha(2024, 3, 6), fixture::fecha(2024, 3, 6)});
    };
    QTemporaryDir dir;
    const QString guardar = qEnvironmentVariable("ZENTAR_GUARDAR_PDF");
    for (const int tipo : {0, 1}) {
        SCOPED_TRACE(tipo);
        Forma x(1, datos);
        x.seleccionar(tipo, D(2024, 3, 1), D(2024, 3, 31));
        x.f->BtnReporteClick();
        ASSERT_TRUE(x.mostrado.has_value());
        const PreparedReport& r = *x.mostrado;
        QStringList textos;
        for (int p = 0; p < r.pageCount(); ++p) {
            std::vector<Caja> cajas;
            for (const PreparedItem& it : r.page(p).items) {
                if (it.kind != PreparedKind::Text)
                    continue;
                textos << it.text;
                EXPECT_GE(it.x, it.boxX - 0.01) << it.text.toStdString();
                EXPECT_LE(it.x + it.w, it.boxX + it.boxW + 0.01) << it.text.toStdString();
                cajas.push_back({it.text, it.x, it.y, it.x + it.w, it.y + it.h});
            }
            EXPECT_EQ(Encimadas(cajas).join('\n').toStdString(), "") << "página " << p + 1;
        }
        const QString pdf = QDir(guardar.isEmpty() ? dir.path() : guardar)
                                .filePath(QStringLiteral("cajas%1.pdf").arg(tipo));
        exportPdf(r, pdf);
        const auto paginas = PalabrasDelPdf(pdf);
        ASSERT_EQ(int(paginas.size()), r.pageCount());
        for (std::size_t p = 0; p < paginas.size(); ++p)
            EXPECT_EQ(Encimadas(paginas[p]).join('\n').toStdString(), "") << "página " << p + 1;
        const QString impreso = TextoImpreso(r, pdf);

        // The name is cut inside its box with the mark that says so.
        const QString corto = tipo == 0 ? QStringLiteral("10 ") + largo : largo;
        const auto cortado = std::find_if(textos.begin(), textos.end(), [&](const QString& t) {
            return t.endsWith(QChar(0x2026)) && corto.contains(t.chopped(1).trimmed());
        });
        EXPECT_NE(cortado, textos.end()) << textos.join('|').toStdString();
        EXPECT_FALSE(textos.contains(largo));
        if (tipo == 0) {
            EXPECT_TRUE(textos.contains(QStringLiteral("123456789012345")))
                << textos.join('|').toStdString();
            EXPECT_TRUE(textos.contains(QStringLiteral("LOPEZ ANA MARIA")))
                << textos.join('|').toStdString();
            EXPECT_TRUE(impreso.contains(QStringLiteral("123456789012345")))
                << impreso.toStdString();
            EXPECT_TRUE(impreso.contains(QStringLiteral("LOPEZ ANA MARIA")))
                << impreso.toStdString();
        }
    }
}

TEST(ReportesListado, ResumenPorDivisionYCentroDeCosto)
{
    Forma x(1);
    x.seleccionar(1, D(2024, 3, 1), D(2024, 3, 31));
    TDtmNmRiret& d = *x.dm;
    d.gDtFecDesde = EncodeDate(2024, 3, 1);
    d.gDtFecHasta = EncodeDate(2024, 3, 31);
    d.QryNmRiret->Last(); // the result does not depend on the current row
    d.ProcesarDptoyCcostos();
    d.ProcesarCcostos();
    EXPECT_TRUE(d.QryNmRiret->Eof());
    // C7 (no employee) and C8 (empty residence) under department 0; C8 has no contract date:
    // in force before the range.
    EXPECT_EQ(Filas(*d.CdsNmRiret, {"COD_DPTO", "COD_MPIO", "COD_CCOS"}).join(' ').toStdString(),
              "0.0.10:0/0/1/0/0 0.0.99:0/0/0/0/1 5.1.10:1/0/0/1/1 5.1.20:2/0/0/0/0 "
              "8.3.10:0/1/0/0/0");
    // Cost centres in the order they first appear in the selection.
    EXPECT_EQ(Filas(*d.CdsCCostos, {"COD_CCOS"}).join(' ').toStdString(),
              "10:1/1/1/1/1 99:0/0/0/0/1 20:2/0/0/0/0");
    // A second run with another range starts from empty summaries; a cost centre where nothing
    // counted keeps its row of zeros, a division where nothing counted has none (C8, without
    // a contract date, is in force before any range).
    d.gDtFecDesde = EncodeDate(2000, 1, 1);
    d.gDtFecHasta = EncodeDate(2000, 1, 31);
    d.ProcesarDptoyCcostos();
    d.ProcesarCcostos();
    EXPECT_EQ(Filas(*d.CdsNmRiret, {"COD_DPTO", "COD_MPIO", "COD_CCOS"}).join(' ').toStdString(),
              "0.0.99:0/0/0/0/1");
    EXPECT_EQ(Filas(*d.CdsCCostos, {"COD_CCOS"}).join(' ').toStdString(),
              "10:0/0/0/0/0 99:0/0/0/0/1 20:0/0/0/0/0");
}

TEST(ReportesListado, ReporteSobreSeleccionCerrada)
{
    Forma x(1);
    x.seleccionar(0, D(2024, 3, 1), D(2024, 3, 31));
    x.dm->QryNmRiret->Close(); // as a date pick does
    x.f->ChkGenerarPlano->setChecked(true);
    x.f->ChkGenerarPlanoClick();
    x.f->ChkGenerarPlano->setChecked(false);
    x.f->ChkGenerarPlanoClick();
    x.f->BtnReporteClick();
    EXPECT_FALSE(x.mostrado.has_value());
    EXPECT_EQ(x.dialogos->lastMessage().toStdString(),
              "No existen registros seleccionados para procesar");
    EXPECT_EQ(x.botones(), "--");
}

TEST(ReportesListado, ExportacionesLeidasPorSusLectores)
{
    Forma x(1);
    x.seleccionar(0, D(2024, 3, 1), D(2024, 3, 31));
    x.f->BtnReporteClick();
    ASSERT_TRUE(x.mostrado.has_value());
    QTemporaryDir dir;
    const QString rtf = dir.filePath(QStringLiteral("r.rtf"));
    ASSERT_EQ(exportRtf(*x.mostrado, rtf), QStringList{rtf});
    const QString textoRtf =
        Ejecutar(QStringLiteral("unrtf"), {QStringLiteral("--text"), rtf}, dir.path());
    EXPECT_TRUE(textoRtf.contains(QStringLiteral("Registros de Detalle")))
        << textoRtf.toStdString();
    const QString xlsx = dir.filePath(QStringLiteral("r.xlsx"));
    ASSERT_EQ(exportXlsx(*x.mostrado, xlsx), QStringList{xlsx});
    const QString cadenas =
        Ejecutar(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, "xl/sharedStrings.xml"});
    EXPECT_TRUE(cadenas.contains(QStringLiteral("PEREZ GOMEZ ANA"))) << cadenas.toStdString();
    const QString bmp = dir.filePath(QStringLiteral("r.bmp"));
    const QStringList nombres = exportBmp(*x.mostrado, bmp);
    EXPECT_EQ(nombres, bmpExportFileNames(bmp, x.mostrado->pageCount()));
    ASSERT_FALSE(nombres.isEmpty());
    const QImage pagina(nombres.first());
    EXPECT_EQ(pagina.size(), QSize(816, 1056));
}

// A workbook as LibreOffice reads it: converted to its flat XML form, each sheet's cells by row
// with the kind LibreOffice gave them ("float", "date", "string"; empty for a blank cell).
struct CeldaLeida
{
    QString tipo, texto, valor; // valor: the number or the ISO date LibreOffice read
};
struct HojaLeida
{
    QString nombre;
    std::vector<std::vector<CeldaLeida>> filas;
    // The cells of the column titled `titulo` in the first row, below it.
    std::vector<CeldaLeida> columna(const QString& titulo) const
    {
        std::vector<CeldaLeida> out;
        if (filas.empty())
            return out;
        for (std::size_t c = 0; c < filas[0].size(); ++c) {
            if (filas[0][c].texto != titulo)
                continue;
            for (std::size_t r = 1; r < filas.size(); ++r)
                out.push_back(c < filas[r].size() ? filas[r][c] : CeldaLeida{});
            break;
        }
        return out;
    }
    QStringList titulos() const
    {
        QStringList l;
        for (const CeldaLeida& c : filas.empty() ? std::vector<CeldaLeida>{} : filas[0])
            l << c.texto;
        return l;
    }
};

std::vector<HojaLeida> LeidoPorLibreOffice(const QString& xlsx, const QString& carpeta)
{
    // ZENTAR_GUARDAR_PDF=<folder>: the workbooks are left there too, to be looked at.
    const QString guardar = qEnvironmentVariable("ZENTAR_GUARDAR_PDF");
    if (!guardar.isEmpty()) {
        const QString copia = QDir(guardar).filePath(QFileInfo(xlsx).fileName());
        QFile::remove(copia);
        QFile::copy(xlsx, copia);
    }
    QProcess lo;
    lo.start(QStringLiteral("soffice"),
             {"--headless", "--norestore", "-env:UserInstallation=file://" + carpeta + "/perfil",
              "--convert-to", "fods", "--outdir", carpeta + "/lo", xlsx});
    if (!lo.waitForFinished(180000) || lo.exitCode() != 0) {
        ADD_FAILURE() << "soffice: " << lo.readAllStandardError().toStdString();
        return {};
    }
    QFile f(carpeta + "/lo/" + QFileInfo(xlsx).completeBaseName() + ".fods");
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "sin " << f.fileName().toStdString();
        return {};
    }
    std::vector<HojaLeida> hojas;
    QXmlStreamReader x(&f);
    CeldaLeida celda;
    int repetidas = 1;
    bool enCelda = false;
    int enParrafo = 0; // the cell's text is in its paragraphs (text:p), one a line
    while (!x.atEnd()) {
        x.readNext();
        const auto a = x.attributes();
        if (x.isStartElement() && x.name() == QLatin1String("table")) {
            hojas.push_back({a.value("table:name").toString(), {}});
        } else if (x.isStartElement() && x.name() == QLatin1String("table-row") && !hojas.empty()) {
            hojas.back().filas.emplace_back();
        } else if (x.isStartElement() && (x.name() == QLatin1String("table-cell") ||
                                          x.name() == QLatin1String("covered-table-cell"))) {
            enCelda = true;
            celda = {a.value("office:value-type").toString(),
                     {},
                     a.hasAttribute("office:date-value") ? a.value("office:date-value").toString()
                                                         : a.value("office:value").toString()};
            repetidas = std::max(1, a.value("table:number-columns-repeated").toInt());
        } else if (x.isCharacters() && enCelda && enParrafo) {
            celda.texto += x.text();
        } else if (x.isStartElement() && enCelda && x.name() == QLatin1String("p")) {
            if (!celda.texto.isEmpty())
                celda.texto += QLatin1Char('\n');
            ++enParrafo;
        } else if (x.isEndElement() && enCelda && x.name() == QLatin1String("p")) {
            --enParrafo;
        } else if (x.isStartElement() && enParrafo && x.name() == QLatin1String("s")) {
            celda.texto += QString(std::max(1, a.value("text:c").toInt()), QLatin1Char(' '));
        } else if (x.isEndElement() && (x.name() == QLatin1String("table-cell") ||
                                        x.name() == QLatin1String("covered-table-cell"))) {
            enCelda = false;
            // The empty tail of a row is one cell repeated to the sheet's edge.
            const bool vacia = celda.tipo.isEmpty() && celda.texto.isEmpty();
            for (int i = 0; i < (vacia ? std::min(repetidas, 64) : repetidas); ++i)
                hojas.back().filas.back().push_back(celda);
        }
    }
    // Empty cells at the end of a row and rows left empty (the sheet's tail) are dropped.
    auto vacia = [](const CeldaLeida& c) { return c.tipo.isEmpty() && c.texto.isEmpty(); };
    for (HojaLeida& h : hojas) {
        for (auto& fila : h.filas) {
            while (!fila.empty() && vacia(fila.back()))
                fila.pop_back();
        }
        while (!h.filas.empty() && h.filas.back().empty())
            h.filas.pop_back();
    }
    return hojas;
}

const HojaLeida* Hoja(const std::vector<HojaLeida>& hojas, const QString& nombre)
{
    for (const HojaLeida& h : hojas) {
        if (h.nombre == nombre)
            return &h;
    }
    return nullptr;
}

double Suma(const std::vector<CeldaLeida>& celdas, const std::vector<bool>& cuales = {})
{
    double s = 0;
    for (std::size_t i = 0; i < celdas.size(); ++i) {
        if ((cuales.empty() || cuales[i]) && celdas[i].tipo == QLatin1String("float"))
            s += celdas[i].valor.toDouble();
    }
    return s;
}

// The figures the report printed on the line of the first text starting with `etiqueta` that
// comes after a text starting with `despues` (any, when empty), by the left edge of their box.
std::map<int, double> CifrasImpresas(const PreparedReport& r, const QString& etiqueta,
                                     const QString& despues = {})
{
    bool visto = despues.isEmpty();
    for (int p = 0; p < r.pageCount(); ++p) {
        const PreparedPage pagina = r.page(p);
        for (const PreparedItem& it : pagina.items) {
            if (it.kind != PreparedKind::Text)
                continue;
            if (!visto && it.text.startsWith(despues))
                visto = true;
            if (!visto || !it.text.startsWith(etiqueta))
                continue;
            std::map<int, double> cifras;
            for (const PreparedItem& n : pagina.items) {
                if (n.kind == PreparedKind::Text && n.isNumber && std::abs(n.y - it.y) < 1)
                    cifras[qRound(n.boxX)] = n.number;
            }
            return cifras;
        }
    }
    return {};
}

// A 90-character cost-centre name: more than the division's name box and more than the two
// lines of the standard report's cost-centre box.
const QString kCentroLargo = QStringLiteral(
    "CENTRO DE COSTO REGIONAL DE ADMINISTRACION, VENTAS Y DISTRIBUCION DEL VALLE Y EL EJE ZONAS");

TEST(ReportesListado, LibroDeLaDivisionLeidoPorLibreOffice)
{
    ASSERT_EQ(kCentroLargo.size(), 90);
    Forma x(1);
    x.base.db->exec("UPDATE GN_CCOST SET NOM_CCOS = ? WHERE COD_EMPR = 1 AND COD_CCOS = 20",
                    {kCentroLargo});
    x.seleccionar(1, D(2024, 3, 1), D(2024, 3, 31));
    x.f->BtnReporteClick();
    ASSERT_TRUE(x.mostrado.has_value());
    for (int p = 0; p < x.mostrado->pageCount(); ++p)
        ASSERT_FALSE(preparedPageText(x.mostrado->page(p)).contains(kCentroLargo))
            << "the name prints cut in its box";
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(QStringLiteral("division.xlsx"));
    ASSERT_EQ(exportXlsx(*x.mostrado, xlsx), QStringList{xlsx});
    const std::vector<HojaLeida> hojas = LeidoPorLibreOffice(xlsx, dir.path());
    QStringList nombres;
    for (const HojaLeida& h : hojas)
        nombres << h.nombre;
    EXPECT_EQ(nombres.join('|').toStdString(), "Reporte|Datos|Total por empresas");
    ASSERT_TRUE(Hoja(hojas, QStringLiteral("Datos")));
    const HojaLeida& datos = *Hoja(hojas, QStringLiteral("Datos"));
    const HojaLeida vacia;
    const HojaLeida* hojaEmpresa = Hoja(hojas, QStringLiteral("Total por empresas"));
    const HojaLeida& empresa = hojaEmpresa ? *hojaEmpresa : vacia;

    // Whole titles, the two-line ones included; the company-wide rows have no place columns.
    const QStringList cuentas = {"INGRESOS", "RETIROS",       "RETIROS MES",  "RETIROS TEMPORALES",
                                 "ACTIVOS",  "TOTAL ACTIVOS", "TOTAL RETIROS"};
    EXPECT_EQ(
        datos.titulos().join('|').toStdString(),
        (QStringList({"DEPARTAMENTO", "CIUDAD", QString::fromUtf8("CÓDIGO"), "NOMBRE EMPRESA"}) +
         cuentas)
            .join('|')
            .toStdString());
    EXPECT_EQ(empresa.titulos().join('|').toStdString(),
              (QStringList({QString::fromUtf8("CÓDIGO"), "NOMBRE EMPRESA"}) + cuentas)
                  .join('|')
                  .toStdString());
    // One row per division and cost centre; one per cost centre of the company.
    EXPECT_EQ(datos.filas.size(), 1u + 5u);
    EXPECT_EQ(empresa.filas.size(), 1u + 3u);

    // Each count column of the detail, and of the company-wide rows, sums to the Total General
    // printed under them (its figures in the order of the columns).
    const std::map<int, double> general =
        CifrasImpresas(*x.mostrado, QStringLiteral("Total General"));
    ASSERT_EQ(general.size(), std::size_t(cuentas.size()));
    std::map<int, QString> tituloEn; // the column under each left edge of the printed figures
    {
        auto t = cuentas.begin();
        for (const auto& [borde, cifra] : general)
            tituloEn[borde] = *t++;
    }
    for (const auto& [borde, cifra] : general) {
        SCOPED_TRACE(tituloEn[borde].toStdString());
        EXPECT_EQ(Suma(datos.columna(tituloEn[borde])), cifra);
        EXPECT_EQ(Suma(empresa.columna(tituloEn[borde])), cifra);
        for (const CeldaLeida& c : datos.columna(tituloEn[borde]))
            EXPECT_TRUE(c.tipo.isEmpty() || c.tipo == QLatin1String("float"))
                << c.texto.toStdString();
    }

    // A filter on a city gives the figures printed for it.
    const std::vector<CeldaLeida> ciudades = datos.columna(QStringLiteral("CIUDAD"));
    std::vector<bool> medellin;
    for (const CeldaLeida& c : ciudades)
        medellin.push_back(c.texto == QLatin1String("MEDELLIN"));
    EXPECT_EQ(std::count(medellin.begin(), medellin.end(), true), 2);
    const std::map<int, double> ciudad = CifrasImpresas(
        *x.mostrado, QStringLiteral("Total por Ciudad"), QStringLiteral("CIUDAD : MEDELLIN"));
    ASSERT_FALSE(ciudad.empty());
    for (const auto& [borde, titulo] : tituloEn) {
        SCOPED_TRACE(titulo.toStdString());
        const auto impresa = ciudad.find(borde);
        EXPECT_EQ(Suma(datos.columna(titulo), medellin),
                  impresa == ciudad.end() ? 0.0 : impresa->second);
    }

    // The long name whole in both tables.
    const auto nombresDatos = datos.columna(QStringLiteral("NOMBRE EMPRESA"));
    const auto nombresEmpresa = empresa.columna(QStringLiteral("NOMBRE EMPRESA"));
    EXPECT_TRUE(std::any_of(nombresDatos.begin(), nombresDatos.end(),
                            [](const CeldaLeida& c) { return c.texto == kCentroLargo; }));
    EXPECT_TRUE(std::any_of(nombresEmpresa.begin(), nombresEmpresa.end(),
                            [](const CeldaLeida& c) { return c.texto == kCentroLargo; }));
}

// The standard report's dates are dates in both sheets, and its cost centre, cut after the two
// lines of its box in print, is whole in the data sheet.
TEST(ReportesListado, LibroDelEstandarConFechasYValoresEnteros)
{
    Forma x(1);
    x.base.db->exec("UPDATE GN_CCOST SET NOM_CCOS = ? WHERE COD_EMPR = 1 AND COD_CCOS = 20",
                    {kCentroLargo});
    x.seleccionar(0, D(2024, 3, 1), D(2024, 3, 31));
    x.f->BtnReporteClick();
    ASSERT_TRUE(x.mostrado.has_value());
    QString impreso;
    for (int p = 0; p < x.mostrado->pageCount(); ++p)
        impreso +=
            preparedPageText(x.mostrado->page(p)).replace(QLatin1Char('\n'), QLatin1Char(' '));
    ASSERT_TRUE(impreso.contains(kCentroLargo.left(30)));
    ASSERT_FALSE(impreso.contains(kCentroLargo.right(12))) << "the name prints cut";

    QTemporaryDir dir;
    const QString xlsx = dir.filePath(QStringLiteral("estandar.xlsx"));
    ASSERT_EQ(exportXlsx(*x.mostrado, xlsx), QStringList{xlsx});
    const std::vector<HojaLeida> hojas = LeidoPorLibreOffice(xlsx, dir.path());
    ASSERT_EQ(hojas.size(), 2u);
    const HojaLeida& datos = *Hoja(hojas, QStringLiteral("Datos"));
    EXPECT_EQ(datos.titulos().join('|').toStdString(),
              "Identificación|Nombres|Nro. Contrato|Tipo Contrato|Fecha Ingreso|Fecha Retiro|"
              "Centro Costo|Motivo del Movimiento");
    const auto centros = datos.columna(QStringLiteral("Centro Costo"));
    EXPECT_TRUE(std::any_of(centros.begin(), centros.end(), [](const CeldaLeida& c) {
        return c.texto == QStringLiteral("20 ") + kCentroLargo;
    }));

    // Every date of the data sheet is a date, with the day it printed; sorting on the column
    // orders by date.
    const auto ingresos = datos.columna(QStringLiteral("Fecha Ingreso"));
    ASSERT_EQ(ingresos.size(), datos.filas.size() - 1);
    QStringList dias;
    for (const CeldaLeida& c : ingresos) {
        EXPECT_EQ(c.tipo.toStdString(), "date") << c.texto.toStdString();
        EXPECT_EQ(c.texto.toStdString(), QDate::fromString(c.valor.left(10), Qt::ISODate)
                                             .toString(QStringLiteral("dd/MM/yyyy"))
                                             .toStdString());
        dias << c.valor.left(10);
    }
    EXPECT_TRUE(dias.contains(QStringLiteral("2024-03-31")) &&
                dias.contains(QStringLiteral("2024-02-29")))
        << dias.join(' ').toStdString();
    for (const CeldaLeida& c : datos.columna(QStringLiteral("Fecha Retiro")))
        EXPECT_TRUE(c.tipo.isEmpty() || c.tipo == QLatin1String("date")) << c.texto.toStdString();

    // The printed sheet's dates are dates too.
    const HojaLeida& reporte = *Hoja(hojas, QStringLiteral("Reporte"));
    int fechas = 0;
    for (const auto& fila : reporte.filas) {
        for (const CeldaLeida& c : fila) {
            if (QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}$"))
                    .match(c.texto)
                    .hasMatch()) {
                EXPECT_EQ(c.tipo.toStdString(), "date") << c.texto.toStdString();
                ++fechas;
            }
        }
    }
    EXPECT_GE(fechas, int(ingresos.size()));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
