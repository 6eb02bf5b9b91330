// The company box: a drop-down list whose entries each carry a display text and a code text.
// The change handler runs when the user chooses an entry (not when the program selects one),
// and when the program calls it directly, as the report form does once at start-up. It changes
// only when the user means it: the wheel turns it only while it has the focus, and it takes the
// focus by click or Tab, not by the wheel.
#pragma once

#include <QComboBox>
#include <QStringList>

#include <functional>

class TZsCmbCodigo final : public QComboBox
{
    Q_OBJECT

public:
    explicit TZsCmbCodigo(QWidget* parent = nullptr);

    // Empties the display list and the code list.
    void Limpiar();
    void Agregar(const QString& texto, const QString& codigo);

    QStringList Items() const;
    const QStringList& Codigos() const { return codigos_; }
    int Count() const { return count(); }

    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int index);
    // Code of the selected entry; empty when none is selected.
    QString CodigoActual() const;
    // Selects the entry with this code (compared trimmed); false when none has it.
    bool SeleccionarCodigo(const QString& codigo);

    std::function<void(QObject* sender)> OnChange;

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    QStringList codigos_;
};
