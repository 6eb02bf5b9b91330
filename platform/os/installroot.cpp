// Resolves the installation root and the suite's fixed paths under it.
#include "platform/os/installroot.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

// Turns the suite's Windows-style paths into local ones under one root folder. MapSuitePath strips
// the drive and the suite's own folder, ZentarPath joins the rest to ZentarRoot, and
// ResolveCaseInsensitive then fits the result to the names found on disk. Nothing is cached or
// created: the environment and the disk are consulted on each call.
QString ZentarRoot()
{
    const QString env = qEnvironmentVariable("ZENTAR_HOME");
    QString root =
        env.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/zentar"
            : env;
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    return root;
}

QString ZentarPath(const QString& relative)
{
    QString rel = relative;
    rel.replace('\\', '/');
    while (rel.startsWith('/'))
        rel.remove(0, 1);
    return rel.isEmpty() ? ZentarRoot() : ZentarRoot() + '/' + rel;
}

QString MapSuitePath(const QString& windowsPath)
{
    QString p = windowsPath.trimmed();
    if (p.startsWith('/'))
        return p;
    p.replace('\\', '/');
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    p.remove(drive);
    while (p.startsWith('/'))
        p.remove(0, 1);
    // The name must end at a slash or at the end of the text, so "zentar/a.ini" loses its first
    // part but "zentarold/a.ini" keeps it.
    static const QRegularExpression suiteRoot(QStringLiteral("^zentar(/|$)"),
                                              QRegularExpression::CaseInsensitiveOption);
    p.remove(suiteRoot);
    return ResolveCaseInsensitive(ZentarPath(p));
}

QString ResolveCaseInsensitive(const QString& path)
{
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    const QStringList parts = path.split('/');
    QString done = path.startsWith('/') ? QStringLiteral("/") : QString();
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty())
            continue;
        QString next = done.isEmpty() || done.endsWith('/') ? done + part : done + '/' + part;
        // The exact spelling wins; the folder is listed only when it is missing, and the first
        // entry that differs in case alone is taken.
        if (!QFileInfo::exists(next)) {
            const QDir dir(done.isEmpty() ? QStringLiteral(".") : done);
            for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                      QDir::Hidden | QDir::System)) {
                if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                    next = done.isEmpty() || done.endsWith('/') ? done + entry : done + '/' + entry;
                    break;
                }
            }
        }
        // After a part with no match the folder reached does not exist, so its listing is empty
        // and the remaining parts stay as written.
        done = next;
    }
    return done;
}
