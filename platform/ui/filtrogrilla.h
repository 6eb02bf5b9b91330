// TFiltroGrilla: what a data grid shows of its dataset's model: the rows whose shown texts hold
// every word of the search text (each in any column; without regard to case or accents, "pena"
// finds "Peña"), sorted by one column when the clerk clicks its title (numbers and dates by
// value, texts without case or accents), in the dataset's own order otherwise. It is a view
// only: the dataset, its cursor and its order are never touched, so what reads the dataset
// (reports, files, exports) reads the whole selection in its own order. A new content of the
// dataset (a new selection, or the selection closed) clears the search and the sort.
//
// The folded text of every row is built once, on the first search after a change of the
// content; while the clerk goes on typing the same words, each further key only looks again at
// the rows the previous key kept.
#pragma once

#include <QCollatorSortKey>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

#include <vector>

class TDataSetModel;

class TFiltroGrilla final : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TFiltroGrilla(TDataSetModel* source, QObject* parent = nullptr);

    void SetTexto(const QString& texto);
    const QString& Texto() const { return texto_; }
    // True while a search narrows the rows.
    bool Buscando() const { return !terminos_.isEmpty(); }
    // Rows of the dataset, whatever the search keeps.
    int Total() const;

    // The text without case or accents, as the search compares it.
    static QString Plegar(const QString& texto);

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // The search text changed, or the dataset's content did: the shown rows may be others.
    void BusquedaAplicada();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    struct Clave
    {
        bool nula = true;
        double valor = 0;
    };
    void olvidar();
    void contenidoNuevo();
    void construirTextos() const;
    void construirClaves() const;
    void recordarAceptadas();

    TDataSetModel* source_;
    QString texto_;        // as typed
    QStringList terminos_; // folded words, all of which a row must hold
    mutable std::vector<QString> textos_;
    mutable bool textosListos_ = false;
    // The rows the last search kept (by source row), and whether the present search can only
    // keep fewer of them (every former word lies inside one of the present words).
    std::vector<char> aceptadas_;
    bool estrechar_ = false;
    mutable std::vector<Clave> claves_;
    // Texts sort in Spanish order (ñ after n; case and accents only break ties).
    mutable std::vector<QCollatorSortKey> clavesTexto_;
    mutable bool porValor_ = false;
    mutable int columnaClaves_ = -1;
};
