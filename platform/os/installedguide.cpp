// Finding the installed user guide beside the programs.
#include "platform/os/installedguide.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString InstalledGuide()
{
    QString page;
    if (qEnvironmentVariableIsSet("ZENTAR_GUIA")) {
        page = qEnvironmentVariable("ZENTAR_GUIA");
    } else if (QCoreApplication::instance()) {
#ifdef ZENTAR_DATADIR_FROM_BIN
        // Relative to the program, so that an unpacked package finds its guide as an installed
        // one does.
        page = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                               QLatin1String("/" ZENTAR_DATADIR_FROM_BIN "/guia/index.html"));
#endif
    }
    if (page.isEmpty() || !QFileInfo(page).isFile())
        return QString();
    return QFileInfo(page).absoluteFilePath();
}
