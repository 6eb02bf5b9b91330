// GuardaModal: the modal guard of a form. While a dialog of the application is up, the form's
// own controls and its data grids are disabled; when the last dialog closes, exactly those that
// were disabled by the guard are enabled again, so that a control the program had disabled stays
// disabled. Dialogs may nest.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class GuardaModal
{
public:
    explicit GuardaModal(QWidget* forma) : forma_(forma) {}

    // A dialog opens.
    void Comenzar();
    // A dialog closes.
    void Terminar();

private:
    QWidget* forma_;
    int profundidad_ = 0;
    QList<QPointer<QWidget>> desactivados_;
};
