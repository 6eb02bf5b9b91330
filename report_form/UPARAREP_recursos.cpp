// Drawing of the module's bitmaps, cursor and logo.
#include "report_form/UPARAREP_recursos.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QPainter>
#include <QUrl>

namespace {
// Paints the form's small pictures with QPainter at fixed pixel coordinates, which have to stay
// inside each pixmap's size. RecursoModulo picks the drawing by name, and each call paints a new
// pixmap. A QPixmap needs a running QGuiApplication, so the drawing functions cannot be called
// before one exists.
QPixmap nota(bool conNotas)
{
    QPixmap p(24, 24);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(Qt::darkGray, 1));
    g.setBrush(conNotas ? QColor(255, 230, 90) : QColor(245, 245, 245));
    g.drawRect(4, 2, 16, 20);
    g.setPen(QPen(conNotas ? QColor(160, 60, 0) : Qt::gray, 1));
    // y takes the values 7, 11 and 15, which gives three lines inside the sheet.
    for (int y = 7; y <= 17; y += 4)
        g.drawLine(7, y, 17, y);
    return p;
}

QPixmap fecha()
{
    QPixmap p(24, 24);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setPen(Qt::darkGray);
    g.setBrush(Qt::white);
    g.drawRect(3, 4, 18, 17);
    // Painted after the frame, so the red band covers the frame's top edge.
    g.fillRect(3, 4, 18, 5, QColor(180, 30, 30));
    g.setPen(Qt::black);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            g.drawPoint(6 + c * 4, 12 + r * 3);
    return p;
}
} // namespace

QPixmap RecursoModulo(const QString& nombre)
{
    // The comparison is case-sensitive: "notas" would give the null pixmap.
    if (nombre == QLatin1String("NOTAS"))
        return nota(false);
    if (nombre == QLatin1String("NOTASB"))
        return nota(true);
    if (nombre == QLatin1String("FECHA"))
        return fecha();
    return QPixmap();
}

QCursor CursorAyuda()
{
    return QCursor(Qt::WhatsThisCursor);
}

QPixmap LogoZentar()
{
    QPixmap p(185, 40);
    p.fill(QColor(0, 51, 102));
    QPainter g(&p);
    g.setRenderHint(QPainter::TextAntialiasing);
    QFont f(QStringLiteral("Liberation Sans"), 18, QFont::Bold);
    g.setFont(f);
    g.setPen(Qt::white);
    g.drawText(p.rect(), Qt::AlignCenter, QStringLiteral("ZENTAR HCM"));
    return p;
}

bool AbrirAyudaConEscritorio(const QString& archivo)
{
    // A relative path is first resolved against the current directory, since a file URL needs a
    // full path.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(archivo).absoluteFilePath()));
}
