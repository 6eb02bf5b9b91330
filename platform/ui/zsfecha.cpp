// The date picker's calendar and the text it hands back.
#include "platform/ui/zsfecha.h"

#include "platform/core/dateformat.h"
#include "platform/ui/dialogservice.h"
#include "platform/ui/errorguard.h"

// A click picks a starting date, asks the dialog service for a day, stores the answer as text and
// then runs the handler, which can therefore read the new text.
TZsFecha::TZsFecha(QWidget* parent) : QToolButton(parent)
{
    setText(QStringLiteral("..."));
    setToolTip(QStringLiteral("Fecha"));
    setFocusPolicy(Qt::StrongFocus);
    ErrorGuard::Connect(this, &QToolButton::clicked, this, [this] { Ejecutar(); });
}

void TZsFecha::Ejecutar()
{
    TDateTime inicial = inicial_;
    if (inicial.Value == 0) {
        // Text that does not parse, such as the Unknown left by a cancel, falls through to the
        // next source and in the end to today.
        TDateTime leida;
        if (CajaFecha && TryStrToDate(CajaFecha(), leida, FormatSettings()))
            inicial = leida;
        else
            inicial = TryStrToDate(fecha_, leida, FormatSettings()) ? leida : Date();
    }
    TDateTime elegida;
    if (DialogService::instance().pickDate(window(), inicial, &elegida))
        fecha_ = FormatDateTime(FormatSettings().ShortDateFormat, elegida);
    else
        fecha_ = Desconocida();
    if (OnClick)
        OnClick();
}
