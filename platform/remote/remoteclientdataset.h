// TRemoteClientDataSet: a client dataset whose records come from a provider of the application
// server. It names the provider (ProviderName), the connection (RemoteServer), an optional
// statement text (CommandText) and its typed parameters (Params). Opening sends
// ["Open", provider, commandText, params] and loads every row the provider answers into the
// declared fields; closing drops the rows, and opening again reads them afresh with the
// parameters' values of that moment. No record is ever sent back.
//
// Server columns are matched to the declared data fields by name without regard to case; a
// declared data field the provider does not return is an error naming field and provider;
// columns nobody declared are skipped. Each value is converted to its field's type; a value that
// cannot be converted is an error naming field and row, and the dataset stays closed. A dataset
// without declared fields makes its fields from the columns, and forgets them when it closes.
#pragma once

#include "platform/data/clientdataset.h"
#include "platform/remote/sdcomconnection.h"

#include <QPointer>
#include <QString>

class TRemoteClientDataSet : public TClientDataSet
{
public:
    TRemoteClientDataSet() = default;
    ~TRemoteClientDataSet() override;

    const QString& ProviderName() const { return providerName_; }
    void SetProviderName(const QString& name) { providerName_ = name; }
    SDCOMConnection* RemoteServer() const { return remoteServer_; }
    void SetRemoteServer(SDCOMConnection* connection) { remoteServer_ = connection; }
    const QString& CommandText() const { return commandText_; }
    void SetCommandText(const QString& text) { commandText_ = text; }

    // The parameters as they go on the wire: [name, dataType code, value] each.
    Variant ParamsAsVariant() const;

protected:
    void OpenCursor() override;
    void CloseCursor() override;

private:
    // Takes the answer: it is released as its rows are loaded.
    void loadRows(QByteArray bytes);

    QString providerName_;
    QPointer<SDCOMConnection> remoteServer_;
    QString commandText_;
    bool fieldsFromServer_ = false;
};
