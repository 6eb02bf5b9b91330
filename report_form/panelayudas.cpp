// The hint panel of a form's status bar.
#include "report_form/panelayudas.h"

#include <QLabel>

// Switches one status label between a hint and a stored rest caption, which Salir puts back.
QString PanelAyudas::TextoReposo()
{
    return QStringLiteral("Copyright © Zentar Software");
}

void PanelAyudas::Mostrar(const QString& ayuda)
{
    panel_->setText(ayuda);
}

void PanelAyudas::Entrar(QWidget* control)
{
    // A control without a tool tip leaves the text shown so far.
    if (control && !control->toolTip().isEmpty())
        panel_->setText(control->toolTip());
}

void PanelAyudas::Salir()
{
    panel_->setText(reposo_);
}

void PanelAyudas::FijarReposo(const QString& texto)
{
    reposo_ = texto;
    panel_->setText(texto);
    panel_->setToolTip(texto);
}
