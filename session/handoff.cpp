// The menu's hand-off text.
#include "session/handoff.h"

#include "platform/core/widestring.h"
#include "platform/os/library.h"
#include "platform/os/registry.h"
#include "suite/zopparams.h"

#include <QDateTime>
#include <QRandomGenerator>

// Makes one token and gives it first to the parameter library, then to the registry, so that both
// hold the same text. Each failure returns at once with its own message; when the registry fails,
// the library has already been given the token and it is not taken back.
bool LeaveHandOff(QString* error)
{
    // 64 random bits, then the current milliseconds, both in unpadded hexadecimal, so the length
    // varies.
    const QString token = QString::number(QRandomGenerator::system()->generate64(), 16) +
                          QString::number(QDateTime::currentMSecsSinceEpoch(), 16);
    TLibrary params;
    if (!params.Load(QStringLiteral("ZOpParams.dll"))) {
        *error = QStringLiteral("No se pudo cargar ZOpParams.dll: ") + params.ErrorString();
        return false;
    }
    auto set = reinterpret_cast<SetParamsProc>(params.Resolve("SetParams"));
    if (!set) {
        *error = QStringLiteral("ZOpParams.dll no tiene SetParams");
        return false;
    }
    const ZWideStrArg text(token);
    set(text.p);
    TRegistry reg;
    if (!reg.OpenKey(QStringLiteral("CoSymUndoAsq"), true) ||
        !reg.WriteString(QStringLiteral("CusVerK"), token)) {
        *error = QStringLiteral("No se pudo escribir el registro del usuario ") + reg.FileName();
        return false;
    }
    return true;
}
