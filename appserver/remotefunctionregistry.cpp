// The registry of named remote functions, shared by every session of the process.
#include "appserver/remotefunctionregistry.h"

#include "appserver/appserversession.h"
#include "platform/core/exceptions.h"
#include "platform/core/tdatetime.h"

#include <QMap>
#include <QMutex>

namespace {

// Keeps a process-wide table of functions by upper-cased name and runs them on behalf of a
// session. The table and its mutex are function-local statics, built on first use, so code may
// register functions during static initialization. Running a name tries the two built-in functions
// first and then the table, and turns a raised Exception into an error text with answer 1.
QMutex& functionsLock()
{
    static QMutex m;
    return m;
}

QMap<QString, RemoteFunctionRegistry::RemoteFunction>& functions()
{
    static QMap<QString, RemoteFunctionRegistry::RemoteFunction> f;
    return f;
}

int fechaServidor(AppServerSession&, const Variant&, Variant& out, QString&)
{
    out = Variant::fromDate(Now());
    return 0;
}

int diviPol(AppServerSession& session, const Variant& in, Variant& out, QString& error)
{
    VariantArray a{in, Variant(), Variant()};
    // Goes back through the session's own DiviPol method, so the call is laid out as that method
    // expects: codes in a[0], names written to a[1], error text to a[2].
    const int result = session.callMethod("DiviPol", a).toInteger();
    out = a[1];
    error = VarToStr(a[2]);
    return result;
}

} // namespace

void RemoteFunctionRegistry::add(const QString& name, RemoteFunction fn)
{
    QMutexLocker locker(&functionsLock());
    functions().insert(name.toUpper(), std::move(fn));
}

int RemoteFunctionRegistry::run(AppServerSession& session, const QString& name, const Variant& in,
                                Variant& out, QString& error, bool* known)
{
    out = Variant();
    error.clear();
    *known = true;
    RemoteFunction fn;
    const QString key = name.toUpper();
    if (key == QLatin1String("FECHASERVIDOR")) {
        fn = fechaServidor;
    } else if (key == QLatin1String("DIVIPOL")) {
        fn = diviPol;
    } else {
        QMutexLocker locker(&functionsLock());
        // Copies the function out so that the lock is released before it runs; a function may then
        // call add or run itself without a deadlock.
        fn = functions().value(key);
    }
    if (!fn) {
        *known = false;
        error =
            QString("La función remota \"%1\" no existe en el servidor de aplicaciones.").arg(name);
        return 1;
    }
    try {
        return fn(session, in, out, error);
    } catch (const Exception& e) {
        error = e.Message();
        return 1;
    }
}
