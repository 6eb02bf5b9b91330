// GuardedApplication: the program's Qt application with a last-resort net: an error that a
// handler lets escape into the event loop is shown through ErrorGuard's display, and the event
// counts as not handled, instead of ending the process.
#pragma once

#include <QApplication>

class GuardedApplication : public QApplication
{
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
