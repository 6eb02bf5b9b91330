// The notes button and its dialog.
#include "platform/ui/znotas.h"

#include "platform/core/exceptions.h"
#include "platform/ui/dialogservice.h"
#include "platform/ui/errorguard.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

TZNotas::TZNotas(QWidget* parent) : QToolButton(parent)
{
    setFixedSize(28, 28);
    connect(this, &QToolButton::clicked, this, [this] {
        const std::function<void()> work = [this] {
            MostrarNotas();
            if (OnClick)
                OnClick();
        };
        if (Proteger) {
            Proteger(work);
            return;
        }
        ErrorGuard::Run(work);
    });
}

bool TZNotas::ExistenNotas() const
{
    if (!servidor_ || forma_.isEmpty())
        return false;
    try {
        return servidor_->Existen(forma_);
    } catch (const Exception&) {
        return false; // an unreachable store shows the plain glyph
    }
}

void TZNotas::MostrarNotas()
{
    if (!servidor_)
        return;
    const QStringList notas = servidor_->Leer(forma_);
    // Owned by the window, not the button: the modal guard disables the form's controls, and a
    // dialog parented to one of them would be disabled with it.
    QDialog dlg(window());
    dlg.setObjectName(QStringLiteral("DlgNotas"));
    dlg.setWindowTitle(QStringLiteral("Notas ") + tituloForma_);
    // Wide enough for its whole title; no minimise or maximise for a small dialog.
    dlg.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dlg.setMinimumWidth(
        std::max(420, dlg.fontMetrics().horizontalAdvance(dlg.windowTitle()) + 160));
    auto* layout = new QVBoxLayout(&dlg);
    auto* lista = new QPlainTextEdit(&dlg);
    lista->setObjectName(QStringLiteral("MemNotas"));
    lista->setReadOnly(true);
    lista->setPlainText(notas.join('\n'));
    auto* nueva = new QPlainTextEdit(&dlg);
    nueva->setObjectName(QStringLiteral("MemNueva"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    layout->addWidget(lista);
    layout->addWidget(new QLabel(QStringLiteral("Nueva nota:"), &dlg));
    layout->addWidget(nueva);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    if (DialogService::instance().exec(&dlg) != QDialog::Accepted)
        return;
    const QString texto = nueva->toPlainText().trimmed();
    if (!texto.isEmpty())
        servidor_->Agregar(forma_, usuario_, texto);
}
