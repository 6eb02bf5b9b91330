// TZLngDefi: the language definition of a form: the language its texts are written in, which
// the suite's components ask for. The suite's forms speak Spanish.
#pragma once

#include <QObject>
#include <QString>

class TZLngDefi final : public QObject
{
    Q_OBJECT

public:
    explicit TZLngDefi(QObject* owner = nullptr) : QObject(owner) {}

    const QString& Idioma() const { return idioma_; }
    void SetIdioma(const QString& idioma) { idioma_ = idioma; }

private:
    QString idioma_ = QStringLiteral("ES");
};
