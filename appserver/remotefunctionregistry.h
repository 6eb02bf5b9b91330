// The named remote functions the server offers besides its methods: FechaServidor and DiviPol
// built in, and those registered by name. A function is called with (data in, data out, error
// text) and answers 0 on success.
#pragma once

#include "platform/core/variant.h"

#include <QString>

#include <functional>

class AppServerSession;

class RemoteFunctionRegistry final
{
public:
    using RemoteFunction =
        std::function<int(AppServerSession&, const Variant&, Variant&, QString&)>;

    // Names are compared without case; registering a name again replaces its function.
    static void add(const QString& name, RemoteFunction fn);
    // Runs the function of that name; known is false (and the answer 1) when none has it. An
    // error the function raises becomes its error text.
    static int run(AppServerSession& session, const QString& name, const Variant& in, Variant& out,
                   QString& error, bool* known);
};
