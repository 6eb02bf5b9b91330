// TFiltroGrilla: what a data grid shows of its dataset's model: the rows whose shown texts hold
// the search text (any column; without regard to case or accents, "pena" finds "Peña"), sorted
// by one column when the clerk clicks its title (numbers and dates by value, texts without case
// or accents), in the dataset's own order otherwise. A new content of the dataset (a new
// selection) clears the sort.
//
// The folded text of every row is built once, on the first search after a change of the
// content, so that each further key of the search only scans those texts.
#pragma once

#include <QSortFilterProxyModel>
#include <QString>

#include <vector>

class TDataSetModel;

class TFiltroGrilla final : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TFiltroGrilla(TDataSetModel* source, QObject* parent = nullptr);

    void SetTexto(const QString& texto);
    const QString& Texto() const { return texto_; }

    // The text without case or accents, as the search compares it.
    static QString Plegar(const QString& texto);

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    struct Clave
    {
        bool nula = true;
        bool numero = false;
        double valor = 0;
        QString texto;
    };
    void olvidar();
    void construirTextos() const;

    TDataSetModel* source_;
    QString texto_; // as typed
    QString aguja_; // folded
    mutable std::vector<QString> textos_;
    mutable bool textosListos_ = false;
    std::vector<Clave> claves_;
};
