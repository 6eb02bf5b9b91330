// PanelAyudas: the status bar's hint panel of a form. It shows the application's current hint,
// the hint of the control under the mouse, and its rest caption otherwise.
#pragma once

#include <QString>

class QLabel;
class QWidget;

class PanelAyudas
{
public:
    explicit PanelAyudas(QLabel* panel) : panel_(panel) {}

    // The caption shown when no hint is, unless one was set.
    static QString TextoReposo();
    // A caption that stays in place of the rest caption (why the form has no session); shown
    // at once.
    void FijarReposo(const QString& texto);

    void Mostrar(const QString& ayuda);
    // The mouse entered a control: its hint, when it has one.
    void Entrar(QWidget* control);
    // The mouse left the control.
    void Salir();

private:
    QLabel* panel_;
    QString reposo_ = TextoReposo();
};
