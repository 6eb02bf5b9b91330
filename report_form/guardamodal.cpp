// The modal guard of a form.
#include "report_form/guardamodal.h"

#include <QAbstractItemView>
#include <QCoreApplication>

void GuardaModal::Comenzar()
{
    // Disabling the form widget itself would also disable the dialogs it parents, so its direct
    // children are disabled instead, and only those that were enabled.
    if (profundidad_++ == 0) {
        desactivados_.clear();
        auto guardar = [this](QWidget* w) {
            if (!w->isWindow() && w->window() == forma_->window() &&
                !w->testAttribute(Qt::WA_Disabled)) {
                w->setEnabled(false);
                desactivados_.append(w);
            }
        };
        for (QWidget* c : forma_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            guardar(c);
        for (QAbstractItemView* g : forma_->findChildren<QAbstractItemView*>())
            guardar(g);
    }
    QCoreApplication::processEvents();
}

void GuardaModal::Terminar()
{
    if (profundidad_ > 0 && --profundidad_ == 0) {
        for (const QPointer<QWidget>& w : std::as_const(desactivados_))
            if (w)
                w->setEnabled(true);
        desactivados_.clear();
    }
    QCoreApplication::processEvents();
}
