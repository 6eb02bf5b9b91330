// The About box of the suite's programs: the program's title and code, the client's version
// and date, and the server's version and date. Filled by PGn_Acercade, shown modally.
#pragma once

#include <QDialog>

class QLabel;

class TFrmGnAcerc final : public QDialog
{
    Q_OBJECT

public:
    explicit TFrmGnAcerc(QWidget* owner = nullptr);

    void PGn_Acercade(const QString& titulo, const QString& programa, const QString& fechaCliente,
                      const QString& versionCliente, const QString& fechaServidor,
                      const QString& versionServidor);

    // The six values in the order they were given.
    QStringList Valores() const;

private:
    QLabel* values_[6];
};
