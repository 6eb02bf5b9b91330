// The run-time component list of a form.
#include "platform/ui/zlistcomponents.h"

// Registers components once each and finds them by name through weak pointers, which turn null
// when their object is destroyed.
void TZListComponents::Add(QObject* component)
{
    if (component && !items_.contains(component))
        items_.append(component);
}

QObject* TZListComponents::Find(const QString& name) const
{
    for (const QPointer<QObject>& c : items_)
        if (c && c->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}
