// TZListComponents: the list of components a form creates at run time, kept by the form from
// its creation to its destruction so that they can be found by name. The list does not own them.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class TZListComponents final
{
public:
    void Add(QObject* component);
    int Count() const { return int(items_.size()); }
    // The component of that name (without case), or nullptr; one destroyed meanwhile is gone.
    QObject* Find(const QString& name) const;

private:
    QList<QPointer<QObject>> items_;
};
