// zentar-ancla-pdf: the anchor of the report benchmarks in bench/side_by_side.sh, not a part of
// the product. It draws the rows of one SQL statement straight onto a QPdfWriter at the report
// engine's resolution, a fixed number of rows a page: on every page the company's logo (decoded
// once; the writer stores it once), a header of texts, a column header under a rectangle, the
// rows and a footer of texts. A row prints its first `--por-linea` columns on one line and the
// rest on a second, under a rectangle when it has two lines, as the listing's standard report
// does; a landscape page with one line a row stands for the division report. Nothing is laid
// out or measured: each text is drawn where it goes, which is the least any report must do.
//   zentar-ancla-pdf --archivo DB --sql STATEMENT --salida PDF [--filas-pagina N]
//                    [--por-linea N] [--apaisado]
// The logo is the BMP_REPO of company 1. Prints the pages written to the standard output.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kPt = 72.0 / 25.4; // points per millimetre

struct Options
{
    std::string archivo, sql, salida;
    int filasPagina = 17;
    int porLinea = 6;
    bool apaisado = false;
};

bool leer(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--apaisado") {
            o.apaisado = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const char* v = argv[++i];
        if (a == "--archivo")
            o.archivo = v;
        else if (a == "--sql")
            o.sql = v;
        else if (a == "--salida")
            o.salida = v;
        else if (a == "--filas-pagina")
            o.filasPagina = std::max(1, std::atoi(v));
        else if (a == "--por-linea")
            o.porLinea = std::max(1, std::atoi(v));
        else
            return false;
    }
    return !o.archivo.empty() && !o.sql.empty() && !o.salida.empty();
}

QString texto(sqlite3_stmt* s, int c)
{
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
    return t ? QString::fromUtf8(t, sqlite3_column_bytes(s, c)) : QString();
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!leer(argc, argv, o)) {
        std::fprintf(stderr, "uso: zentar-ancla-pdf --archivo DB --sql SENTENCIA --salida PDF "
                             "[--filas-pagina N] [--por-linea N] [--apaisado]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(o.archivo.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "zentar-ancla-pdf: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    QImage logo;
    QString empresa, nit;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT BMP_REPO, NOM_EMPR, NIT_EMPR FROM GN_EMPRE WHERE COD_EMPR = 1",
                           -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
        logo = QImage::fromData(static_cast<const uchar*>(sqlite3_column_blob(s, 0)),
                                sqlite3_column_bytes(s, 0));
        empresa = texto(s, 1);
        nit = texto(s, 2);
    }
    sqlite3_finalize(s);
    if (sqlite3_prepare_v2(db, o.sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "zentar-ancla-pdf: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    const int columnas = sqlite3_column_count(s);

    QPdfWriter writer(QString::fromLocal8Bit(o.salida.c_str()));
    writer.setResolution(1200);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter),
                                     o.apaisado ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0)));
    QPainter p(&writer);
    p.setRenderHint(QPainter::LosslessImageRendering, true);
    p.scale(1200.0 / 72.0, 1200.0 / 72.0);
    const double fontScale = 72.0 / writer.logicalDpiY();
    auto fuente = [&](double puntos, bool negrita) {
        QFont f(QStringLiteral("Liberation Sans"));
        f.setPointSizeF(puntos * fontScale);
        f.setBold(negrita);
        f.setKerning(false);
        f.setHintingPreference(QFont::PreferNoHinting);
        return f;
    };
    const QFont titulo = fuente(10, true), normal = fuente(8, false), pequena = fuente(6, true);
    const double ancho = (o.apaisado ? 259.4 : 195.9) * kPt;
    const double alto = (o.apaisado ? 215.9 : 279.4) * kPt;
    const double x0 = 10 * kPt, y0 = 10 * kPt;
    const int dosLineas = columnas > o.porLinea;
    const double altoFila = (dosLineas ? 12.5 : 4.8) * kPt;
    const double columna = ancho / o.porLinea;

    int pagina = 0, enPagina = 0;
    double y = 0;
    auto empezar = [&] {
        if (pagina > 0)
            writer.newPage();
        ++pagina;
        enPagina = 0;
        if (!logo.isNull())
            p.drawImage(QRectF(x0, y0, 24 * kPt, 18 * kPt), logo);
        p.setPen(Qt::black);
        p.setFont(titulo);
        p.drawText(QPointF(x0 + 26 * kPt, y0 + 4 * kPt), empresa);
        p.setFont(normal);
        p.drawText(QPointF(x0 + 26 * kPt, y0 + 8 * kPt), QStringLiteral("NIT: ") + nit);
        p.drawText(QPointF(x0 + 26 * kPt, y0 + 12 * kPt),
                   QStringLiteral("NOMINA - Listado de Ingresos y Retiros"));
        p.drawText(QPointF(x0 + 26 * kPt, y0 + 16 * kPt), QStringLiteral("Listado"));
        p.drawText(QPointF(x0 + 26 * kPt, y0 + 20 * kPt), QStringLiteral("Del rango de fechas"));
        p.setFont(pequena);
        p.drawText(QPointF(x0 + ancho - 38 * kPt, y0 + 3 * kPt),
                   QStringLiteral("Página: %1").arg(pagina));
        p.drawText(QPointF(x0 + ancho - 38 * kPt, y0 + 6 * kPt),
                   QStringLiteral("Fecha: 04/01/2027"));
        p.drawText(QPointF(x0 + ancho - 38 * kPt, y0 + 9 * kPt), QStringLiteral("Hora: 08:00:00"));
        y = y0 + 23 * kPt;
        p.setPen(QPen(Qt::black, 0.5));
        p.drawRect(QRectF(x0, y + 0.5 * kPt, ancho, 6 * kPt));
        p.setFont(normal);
        for (int c = 0; c < o.porLinea; ++c)
            p.drawText(QPointF(x0 + c * columna + 1 * kPt, y + 4.5 * kPt),
                       QStringLiteral("Columna %1").arg(c + 1));
        y += 7 * kPt;
    };
    auto terminar = [&] {
        const double pie = y0 + alto - 20 * kPt - 7 * kPt;
        p.setPen(QPen(Qt::black, 0.5));
        p.drawLine(QPointF(x0, pie + 1 * kPt), QPointF(x0 + ancho, pie + 1 * kPt));
        p.setFont(normal);
        p.drawText(QPointF(x0, pie + 5 * kPt), QStringLiteral("Zentar: ZNmRiret"));
        p.drawText(QPointF(x0 + 42 * kPt, pie + 5 * kPt), QStringLiteral("Usuario: DEMO"));
        p.drawText(QPointF(x0 + 96 * kPt, pie + 5 * kPt),
                   QStringLiteral("Gestión humana y nómina"));
        p.drawText(QPointF(x0 + ancho - 50 * kPt, pie + 5 * kPt),
                   QStringLiteral("Zentar Software"));
    };
    long filas = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        if (pagina == 0 || enPagina == o.filasPagina) {
            if (pagina > 0)
                terminar();
            empezar();
        }
        if (dosLineas) {
            p.setPen(QPen(Qt::black, 0.5));
            p.drawRect(QRectF(x0, y + 0.3 * kPt, ancho, 11.9 * kPt));
        }
        p.setPen(Qt::black);
        for (int c = 0; c < columnas; ++c) {
            const int linea = c < o.porLinea ? 0 : 1;
            const int enLinea = linea == 0 ? c : c - o.porLinea;
            p.drawText(QPointF(x0 + enLinea * columna + 1 * kPt, y + (3.8 + 4.1 * linea) * kPt),
                       texto(s, c));
        }
        y += altoFila;
        ++enPagina;
        ++filas;
    }
    if (pagina == 0)
        empezar();
    terminar();
    p.drawText(QPointF(x0, y + 4 * kPt),
               QStringLiteral("Número de Registros de Detalle: %1").arg(filas));
    sqlite3_finalize(s);
    sqlite3_close(db);
    if (!p.end()) {
        std::fprintf(stderr, "zentar-ancla-pdf: no se pudo escribir %s\n", o.salida.c_str());
        return 1;
    }
    std::printf("%d\n", pagina);
    return 0;
}
