// The selection dialog's widgets: condition rows, ordering rows and their editors.
#include "platform/ui/zsdbqbedialogo.h"

#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/core/formatsettings.h"
#include "platform/ui/datecalendar.h"
#include "platform/ui/dialogservice.h"
#include "platform/ui/errorguard.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Edits a selection in two tables whose cells hold live widgets, and reads it back from those
// widgets. In a condition row the field decides the operators and editors (campoCambiado), and the
// operator decides which editors are enabled (operadorCambiado). Dates go in and out as text in
// the session's format, so what Condiciones returns can be given to AgregarCondicion again.
// Accepting first runs the whole content through ConstruirSeleccion. The enumerators number the
// table columns, so their order must match the header labels set in the constructor.
enum ColumnaCondicion
{
    ccCampo,
    ccOperador,
    ccValor,
    ccValor2
};
enum ColumnaOrden
{
    coCampo,
    coSentido
};

// The session's date pattern in Qt's letters (d, M, y), with the session's separator.
QString formatoQt(const QString& formato)
{
    // Qt reads a small m as minutes, so months must become M. With "-" as the session's separator,
    // "dd/mm/yyyy" gives "dd-MM-yyyy"; characters other than d, m, y and "/" pass unchanged.
    QString r;
    for (QChar c : formato) {
        const QChar l = c.toLower();
        if (l == 'd')
            r += 'd';
        else if (l == 'm')
            r += 'M';
        else if (l == 'y')
            r += 'y';
        else if (c == '/')
            r += FormatSettings().DateSeparator;
        else
            r += c;
    }
    return r;
}

// Entries keep the order of campos, because campoCambiado uses the combo's index directly as an
// index into campos_. The field name travels as item data, so reading a row back does not depend
// on the label.
QComboBox* comboDeCampos(const QList<TQbeCampo>& campos, QWidget* parent)
{
    auto* cb = new QComboBox(parent);
    for (const TQbeCampo& c : campos)
        cb->addItem(c.Etiqueta, c.Nombre);
    return cb;
}

} // namespace

TZSDBQbeDialogo::TZSDBQbeDialogo(const QList<TQbeCampo>& campos, const QString& formatoFecha,
                                 QWidget* parent)
    : QDialog(parent), campos_(campos), formatoFecha_(formatoFecha)
{
    setObjectName(QStringLiteral("ZSDBQbeDialogo"));
    setWindowTitle(QStringLiteral("Selección y ordenamientos"));
    resize(720, 460);
    auto* root = new QVBoxLayout(this);

    auto* grupoCond = new QGroupBox(QStringLiteral("Condiciones"), this);
    auto* lc = new QVBoxLayout(grupoCond);
    condiciones_ = new QTableWidget(0, 4, grupoCond);
    condiciones_->setObjectName(QStringLiteral("TblCondiciones"));
    condiciones_->setHorizontalHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Condición"),
                                             QStringLiteral("Valor"), QStringLiteral("Hasta")});
    condiciones_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    condiciones_->verticalHeader()->setVisible(false);
    lc->addWidget(condiciones_);
    auto* bc = new QHBoxLayout;
    auto* agregarCond = new QPushButton(QStringLiteral("Agregar condición"), grupoCond);
    auto* quitarCond = new QPushButton(QStringLiteral("Quitar condición"), grupoCond);
    bc->addWidget(agregarCond);
    bc->addWidget(quitarCond);
    bc->addStretch(1);
    lc->addLayout(bc);
    // Spare height is shared 3 to 2 between the conditions and the ordering.
    root->addWidget(grupoCond, 3);

    auto* grupoOrden = new QGroupBox(QStringLiteral("Ordenamiento"), this);
    auto* lo = new QVBoxLayout(grupoOrden);
    ordenes_ = new QTableWidget(0, 2, grupoOrden);
    ordenes_->setObjectName(QStringLiteral("TblOrdenes"));
    ordenes_->setHorizontalHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Sentido")});
    ordenes_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ordenes_->verticalHeader()->setVisible(false);
    lo->addWidget(ordenes_);
    auto* bo = new QHBoxLayout;
    auto* agregarOrden = new QPushButton(QStringLiteral("Agregar campo"), grupoOrden);
    auto* quitarOrden = new QPushButton(QStringLiteral("Quitar campo"), grupoOrden);
    bo->addWidget(agregarOrden);
    bo->addWidget(quitarOrden);
    bo->addStretch(1);
    lo->addLayout(bo);
    root->addWidget(grupoOrden, 2);

    auto* botones = new QDialogButtonBox(this);
    botones->addButton(QStringLiteral("&Aceptar"), QDialogButtonBox::AcceptRole);
    botones->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    auto* limpiar = botones->addButton(QStringLiteral("&Limpiar"), QDialogButtonBox::ResetRole);
    root->addWidget(botones);

    // Both add handlers take campos_.first(), which needs a non-empty list, so without fields
    // their buttons stay disabled.
    const bool hayCampos = !campos_.isEmpty();
    agregarCond->setEnabled(hayCampos);
    agregarOrden->setEnabled(hayCampos);
    ErrorGuard::Connect(agregarCond, &QPushButton::clicked, this, [this] {
        AgregarCondicion({campos_.first().Nombre, TQbeOperador::Igual, {}, {}});
    });
    ErrorGuard::Connect(quitarCond, &QPushButton::clicked, this, [this] {
        // currentRow is -1 when no cell is current, for example in an empty table.
        if (condiciones_->currentRow() >= 0)
            condiciones_->removeRow(condiciones_->currentRow());
    });
    ErrorGuard::Connect(agregarOrden, &QPushButton::clicked, this, [this] {
        AgregarOrden({campos_.first().Nombre, false});
    });
    ErrorGuard::Connect(quitarOrden, &QPushButton::clicked, this, [this] {
        if (ordenes_->currentRow() >= 0)
            ordenes_->removeRow(ordenes_->currentRow());
    });
    ErrorGuard::Connect(limpiar, &QPushButton::clicked, this, [this] { Limpiar(); });
    // Calls the override below, which checks the values first; Cancel goes straight to reject
    // without a check.
    ErrorGuard::Connect(botones, &QDialogButtonBox::accepted, this, [this] { accept(); });
    connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Compares names without case and returns the first match, or -1, which the callers turn into an
// EConvertError.
int TZSDBQbeDialogo::indiceCampo(const QString& nombre) const
{
    for (int i = 0; i < campos_.size(); ++i)
        if (campos_[i].Nombre.compare(nombre, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The editor is made without a parent; setCellWidget in campoCambiado hands it to the table, which
// then owns it.
QWidget* TZSDBQbeDialogo::crearEditor(const TQbeCampo& campo)
{
    if (IsDateTimeType(campo.Tipo)) {
        auto* e = new QDateEdit(QDate::currentDate());
        e->setCalendarPopup(true);
        // The pickers' calendar: Page Up and Page Down keep a month's end there too.
        e->setCalendarWidget(new DateCalendar(e));
        const QString f =
            formatoFecha_.isEmpty() ? FormatSettings().ShortDateFormat : formatoFecha_;
        e->setDisplayFormat(formatoQt(f));
        return e;
    }
    // Numbers are read when the dialog is accepted, with a message naming the field.
    auto* e = new QLineEdit;
    // A text field of size 10 takes at most 10 characters; without a positive size no limit is set
    // here.
    if (IsStringType(campo.Tipo) && campo.Tamano > 0)
        e->setMaxLength(campo.Tamano);
    return e;
}

QWidget* TZSDBQbeDialogo::editor(int fila, int columna) const
{
    return condiciones_->cellWidget(fila, columna);
}

QString TZSDBQbeDialogo::textoEditor(QWidget* w) const
{
    // Read whatever the state: only the values the operator takes are used.
    if (!w)
        return {};
    if (auto* d = qobject_cast<QDateEdit*>(w)) {
        const QDate q = d->date();
        // This must be the format leerValor parses with, or the text written here could not be
        // read back when the selection is built.
        const QString f =
            formatoFecha_.isEmpty() ? FormatSettings().ShortDateFormat : formatoFecha_;
        return FormatDateTime(f, EncodeDate(q.year(), q.month(), q.day()));
    }
    if (auto* l = qobject_cast<QLineEdit*>(w))
        return l->text();
    return {};
}

void TZSDBQbeDialogo::ponerTextoEditor(QWidget* w, const QString& texto)
{
    if (auto* d = qobject_cast<QDateEdit*>(w)) {
        TFormatSettings fs = FormatSettings();
        if (!formatoFecha_.isEmpty())
            fs.ShortDateFormat = formatoFecha_;
        TDateTime f;
        // A text that TryStrToDate refuses leaves the editor's date as it is, which for a fresh
        // editor is today.
        if (TryStrToDate(texto, f, fs)) {
            int y = 0, m = 0, dd = 0;
            DecodeDate(f, y, m, dd);
            d->setDate(QDate(y, m, dd));
        }
    } else if (auto* l = qobject_cast<QLineEdit*>(w)) {
        l->setText(texto);
    }
}

// Rebuilds a row after its field changes. The former operator is kept if the new type admits it,
// and both editors are replaced, so typed values are lost. Going from a text field with "Contiene"
// to a number falls back to "Igual a", the first entry.
void TZSDBQbeDialogo::campoCambiado(int fila)
{
    auto* cb = qobject_cast<QComboBox*>(condiciones_->cellWidget(fila, ccCampo));
    auto* op = qobject_cast<QComboBox*>(condiciones_->cellWidget(fila, ccOperador));
    const int i = cb ? cb->currentIndex() : -1;
    if (i < 0 || !op)
        return;
    const TQbeCampo& campo = campos_[i];
    const QString antes = op->currentText();
    // Refilling the list would fire currentIndexChanged and run operadorCambiado on a half-built
    // row. It is called once at the end instead, when the new editors exist.
    op->blockSignals(true);
    op->clear();
    // The operator's number is stored as item data, since skipped operators make the list index
    // differ from it: without "Contiene" and "Empieza por", "Vacío" is entry 7 but operator 9.
    for (int o = 0; o <= int(TQbeOperador::NoVacio); ++o)
        if (OperadorAdmitido(TQbeOperador(o), campo.Tipo))
            op->addItem(TextoOperador(TQbeOperador(o)), o);
    const int k = op->findText(antes);
    // A type that admits no operator leaves the list empty and its index at -1; operadorCambiado
    // then returns early and Condiciones skips the row.
    op->setCurrentIndex(k >= 0 ? k : 0);
    op->blockSignals(false);
    condiciones_->setCellWidget(fila, ccValor, crearEditor(campo));
    condiciones_->setCellWidget(fila, ccValor2, crearEditor(campo));
    operadorCambiado(fila);
}

// Enables as many editors as the operator takes values: none for "Vacío", the first for "Igual a",
// both for "Entre".
void TZSDBQbeDialogo::operadorCambiado(int fila)
{
    auto* op = qobject_cast<QComboBox*>(condiciones_->cellWidget(fila, ccOperador));
    if (!op || op->currentIndex() < 0)
        return;
    const int valores = ValoresOperador(TQbeOperador(op->currentData().toInt()));
    if (QWidget* w = editor(fila, ccValor))
        w->setEnabled(valores >= 1);
    if (QWidget* w = editor(fila, ccValor2))
        w->setEnabled(valores >= 2);
}

// The order of steps matters. The field comes first, campoCambiado builds the operator list and
// editors from it, then the operator is picked, and the texts go in last, since campoCambiado
// would replace editors already filled. The signals are connected after that, so filling the row
// triggers no handler; hence the direct calls to campoCambiado and operadorCambiado.
void TZSDBQbeDialogo::AgregarCondicion(const TQbeCondicion& condicion)
{
    const int i = indiceCampo(condicion.Campo);
    if (i < 0)
        throw EConvertError(QStringLiteral("El campo \"%1\" no está disponible para la selección")
                                .arg(condicion.Campo));
    const int fila = condiciones_->rowCount();
    condiciones_->insertRow(fila);
    auto* cb = comboDeCampos(campos_, condiciones_);
    cb->setCurrentIndex(i);
    auto* op = new QComboBox(condiciones_);
    condiciones_->setCellWidget(fila, ccCampo, cb);
    condiciones_->setCellWidget(fila, ccOperador, op);
    campoCambiado(fila);
    // findData gives -1 when the field's type does not admit the operator, such as "Contiene" on a
    // date.
    const int k = op->findData(int(condicion.Operador));
    if (k < 0)
        throw EConvertError(QStringLiteral("La condición \"%1\" no se aplica al campo \"%2\"")
                                .arg(TextoOperador(condicion.Operador), campos_[i].Etiqueta));
    op->setCurrentIndex(k);
    operadorCambiado(fila);
    ponerTextoEditor(editor(fila, ccValor), condicion.Valor);
    ponerTextoEditor(editor(fila, ccValor2), condicion.Valor2);
    // Rows are found by their widgets, since rows above may be removed.
    ErrorGuard::Connect(cb, &QComboBox::currentIndexChanged, this, [this, cb] {
        for (int r = 0; r < condiciones_->rowCount(); ++r)
            if (condiciones_->cellWidget(r, ccCampo) == cb)
                campoCambiado(r);
    });
    ErrorGuard::Connect(op, &QComboBox::currentIndexChanged, this, [this, op] {
        for (int r = 0; r < condiciones_->rowCount(); ++r)
            if (condiciones_->cellWidget(r, ccOperador) == op)
                operadorCambiado(r);
    });
}

void TZSDBQbeDialogo::AgregarOrden(const TQbeOrden& orden)
{
    const int i = indiceCampo(orden.Campo);
    if (i < 0)
        throw EConvertError(QStringLiteral("El campo \"%1\" no está disponible para la selección")
                                .arg(orden.Campo));
    const int fila = ordenes_->rowCount();
    ordenes_->insertRow(fila);
    auto* cb = comboDeCampos(campos_, ordenes_);
    cb->setCurrentIndex(i);
    auto* sentido = new QComboBox(ordenes_);
    sentido->addItems({QStringLiteral("Ascendente"), QStringLiteral("Descendente")});
    // The index is the direction: Ordenes reads entry 1 as descending, so the two entries cannot
    // change places.
    sentido->setCurrentIndex(orden.Descendente ? 1 : 0);
    ordenes_->setCellWidget(fila, coCampo, cb);
    ordenes_->setCellWidget(fila, coSentido, sentido);
}

void TZSDBQbeDialogo::Limpiar()
{
    // The cell widgets go with their rows, so Condiciones and Ordenes then return empty lists.
    condiciones_->setRowCount(0);
    ordenes_->setRowCount(0);
}

QList<TQbeCondicion> TZSDBQbeDialogo::Condiciones() const
{
    QList<TQbeCondicion> r;
    // Rows are read from top to bottom, and that order decides how ConstruirSeleccion numbers the
    // parameters.
    for (int f = 0; f < condiciones_->rowCount(); ++f) {
        auto* cb = qobject_cast<QComboBox*>(condiciones_->cellWidget(f, ccCampo));
        auto* op = qobject_cast<QComboBox*>(condiciones_->cellWidget(f, ccOperador));
        if (!cb || !op || cb->currentIndex() < 0 || op->currentIndex() < 0)
            continue;
        TQbeCondicion c;
        c.Campo = cb->currentData().toString();
        c.Operador = TQbeOperador(op->currentData().toInt());
        // Both texts are taken even from disabled editors. ConstruirSeleccion uses as many as the
        // operator needs, so a leftover second value has no effect on "Igual a".
        c.Valor = textoEditor(editor(f, ccValor));
        c.Valor2 = textoEditor(editor(f, ccValor2));
        r.push_back(c);
    }
    return r;
}

QList<TQbeOrden> TZSDBQbeDialogo::Ordenes() const
{
    QList<TQbeOrden> r;
    // Row order is the precedence of the ordering: the first row becomes the first column after
    // ORDER BY.
    for (int f = 0; f < ordenes_->rowCount(); ++f) {
        auto* cb = qobject_cast<QComboBox*>(ordenes_->cellWidget(f, coCampo));
        auto* s = qobject_cast<QComboBox*>(ordenes_->cellWidget(f, coSentido));
        if (cb && s && cb->currentIndex() >= 0)
            r.push_back({cb->currentData().toString(), s->currentIndex() == 1});
    }
    return r;
}

void TZSDBQbeDialogo::accept()
{
    try {
        // The result is thrown away; the call is made for its exceptions, such as the one for
        // "abc" in a number field. On an error the return below keeps the dialog open with the
        // entries untouched. TZSDBQbe::Aceptar builds the text again from the same lists.
        ConstruirSeleccion(campos_, Condiciones(), Ordenes(), formatoFecha_);
    } catch (const Exception& e) {
        DialogService::instance().message(this, windowTitle(), e.Message(), MsgIcon::Error, mbOK);
        return;
    }
    QDialog::accept();
}
