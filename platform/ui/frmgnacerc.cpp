// The About box's layout.
#include "platform/ui/frmgnacerc.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

// Builds a two-column form of six fixed captions and initially empty value labels above an OK
// button that accepts the dialog. The constructor, PGn_Acercade and Valores all walk values_ from
// 0 to 5, so the captions, the arguments and the returned list must keep one order.
TFrmGnAcerc::TFrmGnAcerc(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmGnAcerc"));
    setWindowTitle(QStringLiteral("Acerca de Zentar"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const char* captions[6] = {"Programa:",        "Código:",         "Fecha Cliente:",
                               "Versión Cliente:", "Fecha Servidor:", "Versión Servidor:"};
    for (int i = 0; i < 6; ++i) {
        values_[i] = new QLabel(this);
        // Lets the user select a value with the mouse, to copy it.
        values_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(QString::fromUtf8(captions[i]), values_[i]);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

void TFrmGnAcerc::PGn_Acercade(const QString& titulo, const QString& programa,
                               const QString& fechaCliente, const QString& versionCliente,
                               const QString& fechaServidor, const QString& versionServidor)
{
    // Follows the captions' order: titulo lands beside "Programa:" and programa beside "Código:".
    const QString v[6] = {titulo,         programa,      fechaCliente,
                          versionCliente, fechaServidor, versionServidor};
    for (int i = 0; i < 6; ++i)
        values_[i]->setText(v[i]);
}

QStringList TFrmGnAcerc::Valores() const
{
    QStringList out;
    for (const QLabel* l : values_)
        out << l->text();
    return out;
}
