// The ancestor client form's remote function call.
#include "report_form/frmcliancestro.h"

#include "platform/remote/sdcomconnection.h"

// Runs one server function by name and gives its outcome back as an integer, an output value and
// an error text, so a caller need not catch an Exception.
TFrmCliAncestro::TFrmCliAncestro(QWidget* parent) : QWidget(parent) {}

int TFrmCliAncestro::EjecutarFuncionRemota(SDCOMConnection* connection, const QString& functionName,
                                           const Variant& dataIn, Variant& dataOut, QString& error)
{
    dataOut = Variant();
    error.clear();
    if (!connection) {
        error = QStringLiteral("Sin conexión al servidor de aplicaciones");
        return -1;
    }
    try {
        // Slot 0 carries the input; slots 1 and 2 go out empty and come back as output and error.
        VariantArray args{dataIn, Variant(), Variant()};
        const Variant result = connection->AppServerCall(functionName, args);
        dataOut = args.size() > 1 ? args[1] : Variant();
        error = args.size() > 2 ? VarToStr(args[2]) : QString();
        return result.isClear() ? 0 : result.toInteger();
    } catch (const Exception& e) {
        error = e.Message();
        return -1;
    }
}
