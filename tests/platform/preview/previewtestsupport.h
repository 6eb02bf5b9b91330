// The preview tests' application object: a widgets one, made before the report helpers would
// make a QtGui one.
#pragma once

#include "tests/platform/report/reporttestsupport.h"

#include <QApplication>

inline void ensureWidgetsApp()
{
    static int argc = 1;
    static char name[] = "preview-tests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: destroying it among the static destructors crashes.
    if (!QApplication::instance())
        new QApplication(argc, argv);
}
