// The date picker of the report forms: a small button beside a date box that opens a calendar
// through the dialog service and keeps the chosen date as text in the session's short date
// format (FormatSettings().ShortDateFormat at the moment of the choice). When the calendar is
// closed without a date the text becomes "Unknown", which the forms test for. OnClick runs
// after every use, whatever the outcome; the text starts empty (no date picked yet).
#pragma once

#include "platform/core/tdatetime.h"

#include <QToolButton>

#include <functional>

class TZsFecha final : public QToolButton
{
    Q_OBJECT

public:
    explicit TZsFecha(QWidget* parent = nullptr);

    static QString Desconocida() { return QStringLiteral("Unknown"); }

    // The date text of the last use: a short date, "Unknown", or empty before any use.
    const QString& Fecha() const { return fecha_; }
    void SetFecha(const QString& fecha) { fecha_ = fecha; }
    // The date the calendar opens on; when 0 it opens on the date of the box beside the picker
    // (CajaFecha), else on the date of Fecha, else on today.
    TDateTime FechaInicial() const { return inicial_; }
    void SetFechaInicial(TDateTime fecha) { inicial_ = fecha; }

    // Opens the calendar (a click does the same) and then runs OnClick.
    void Ejecutar();
    std::function<void()> OnClick;
    // The text of the date box the picker belongs to.
    std::function<QString()> CajaFecha;

private:
    QString fecha_;
    TDateTime inicial_;
};
