// The program's Qt application with its last-resort net for errors.
#include "platform/ui/guardedapplication.h"

#include "platform/ui/errorguard.h"

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ErrorGuard::Report(std::current_exception());
    }
    return false;
}
