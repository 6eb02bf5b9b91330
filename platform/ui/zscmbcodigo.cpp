// The company box's two lists and its change handler.
#include "platform/ui/zscmbcodigo.h"

#include "platform/ui/errorguard.h"

#include <QWheelEvent>

// Keeps the combo's texts and a separate code list in step by position: Agregar appends to both
// and Limpiar empties both. Adding or removing entries through QComboBox's own calls would shift
// the codes against the texts.
TZsCmbCodigo::TZsCmbCodigo(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    setFocusPolicy(Qt::StrongFocus);
    ErrorGuard::Connect(this, &QComboBox::activated, this, [this](int) {
        if (OnChange)
            OnChange(this);
    });
}

void TZsCmbCodigo::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        // Ignoring the event passes it to the parent, so a surrounding scroll area can still
        // scroll.
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

void TZsCmbCodigo::Limpiar()
{
    clear();
    codigos_.clear();
}

void TZsCmbCodigo::Agregar(const QString& texto, const QString& codigo)
{
    addItem(texto);
    codigos_ << codigo;
}

QStringList TZsCmbCodigo::Items() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << itemText(i);
    return out;
}

void TZsCmbCodigo::SetItemIndex(int index)
{
    // Any index out of range clears the selection.
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

QString TZsCmbCodigo::CodigoActual() const
{
    const int i = currentIndex();
    return i >= 0 && i < codigos_.size() ? codigos_[i] : QString();
}

bool TZsCmbCodigo::SeleccionarCodigo(const QString& codigo)
{
    for (int i = 0; i < codigos_.size(); ++i) {
        // The first of duplicate codes wins; with no match the current selection stays.
        if (codigos_[i].trimmed() == codigo.trimmed()) {
            setCurrentIndex(i);
            return true;
        }
    }
    return false;
}
