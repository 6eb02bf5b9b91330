// TFrmCliAncestro: the ancestor of the suite's client forms. It gives them the remote function
// call: a named function of the application server run with one input value, returning an
// integer result, an output value and an error text.
#pragma once

#include "platform/core/variant.h"

#include <QWidget>

class SDCOMConnection;

class TFrmCliAncestro : public QWidget
{
    Q_OBJECT

public:
    explicit TFrmCliAncestro(QWidget* parent = nullptr);

    // Calls functionName(dataIn, dataOut, error) on the server; dataOut and error receive the
    // server's values. A failure of the call itself is returned as -1 with its message.
    int EjecutarFuncionRemota(SDCOMConnection* connection, const QString& functionName,
                              const Variant& dataIn, Variant& dataOut, QString& error);
};
