// Row colouring of the data grid: a delegate fills each cell with its row's colour before the
// style paints the text, so the colours are exact whatever the platform style.
#include "platform/ui/zentardbgrid.h"

#include "platform/core/exceptions.h"
#include "platform/data/datasetmodel.h"
#include "platform/data/field.h"
#include "platform/os/inifile.h"
#include "platform/ui/colortext.h"

#include <QAbstractProxyModel>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <cmath>

namespace {
// The delegate keeps no colours of its own. It asks the grid for the row's colour each time a cell
// is painted, so a colour change needs no more than a repaint of the viewport.
class RowColourDelegate final : public QStyledItemDelegate
{
public:
    explicit RowColourDelegate(TZentarDBgrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // The row is the one of the view's model, after any filter or sort, so the stripes
        // alternate as shown and not as the dataset stores them.
        const QColor c = grid_->ColorDeFila(index.row());
        if (!c.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        painter->fillRect(opt.rect, c);
        // Without clearing this flag the style would draw its own selection highlight over the
        // fill, because selection covers whole rows. The current row is told apart by the focus
        // colour instead.
        opt.state &= ~QStyle::State_Selected;
        opt.backgroundBrush = QBrush(c);
        const QColor texto = TZentarDBgrid::TextoLegibleSobre(c);
        opt.palette.setColor(QPalette::Text, texto);
        opt.palette.setColor(QPalette::HighlightedText, texto);
        QStyledItemDelegate::paint(painter, opt, index);
    }

private:
    TZentarDBgrid* grid_;
};

// Text goes through StringToColor, any other value is taken as a number. The throw happens before
// the caller assigns, so a bad text leaves the grid's colours as they were.
QColor readColor(const Variant& v)
{
    if (v.isText()) {
        QColor c;
        if (!StringToColor(v.toString(), &c))
            throw EConvertError(QStringLiteral("'%1' no es un color válido").arg(v.toString()));
        return c;
    }
    return TColorToColor(std::uint32_t(v.toInt64()));
}
} // namespace

TZentarDBgrid::TZentarDBgrid(QWidget* parent) : QTableView(parent)
{
    // The view does not take ownership of a delegate; the grid is passed as its QObject parent,
    // and that is what deletes it.
    setItemDelegate(new RowColourDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab leaves the grid for the next control (the buttons below it); the arrows move between
    // cells.
    setTabKeyNavigation(false);
    setWordWrap(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have one fixed height, a text line of the grid's font plus 6 pixels, which is why word
    // wrap is off.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // A click on a column title sorts by it; a second click reverses the order.
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    // The order is the model's: the header flips its own indicator on a click before it
    // tells of the click, so the indicator cannot say what the rows are sorted by.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // The model is looked up at each click, as it may have been replaced since. For a model
        // that is not a sort proxy the cast gives null, and each click then asks for ascending
        // order.
        const auto* filtro = qobject_cast<const QSortFilterProxyModel*>(model());
        // Clicking column 2 of an unsorted grid sorts ascending, a second click descending, a
        // third ascending again; a click on another column starts ascending.
        const bool invertir =
            filtro && filtro->sortColumn() == column && filtro->sortOrder() == Qt::AscendingOrder;
        OrdenarPor(column, invertir ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
}

// The rows are sorted first and the header's arrow is then set to match. With column -1 the arrow
// is hidden.
void TZentarDBgrid::OrdenarPor(int column, Qt::SortOrder order)
{
    if (!model())
        return;
    model()->sort(column, order);
    horizontalHeader()->setSortIndicatorShown(column >= 0);
    horizontalHeader()->setSortIndicator(column, order);
}

namespace {
double luminancia(const QColor& c)
{
    // Undoes the sRGB gamma of one channel, 0 to 255, giving linear light from 0 to 1; the weights
    // below add up to 1, so white has luminance 1 and black 0.
    auto lineal = [](int v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lineal(c.red()) + 0.7152 * lineal(c.green()) + 0.0722 * lineal(c.blue());
}
} // namespace

double TZentarDBgrid::Contraste(const QColor& a, const QColor& b)
{
    // Taking the larger over the smaller makes the order of the arguments irrelevant. White on
    // black gives 1.05 / 0.05 = 21, two equal colours give 1.
    const double la = luminancia(a);
    const double lb = luminancia(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor TZentarDBgrid::TextoLegibleSobre(const QColor& fondo)
{
    // The text colour of higher contrast: blue takes white, yellow black.
    const QColor blanco(Qt::white);
    const QColor negro(Qt::black);
    // For pure blue the luminance is 0.0722: white gives 1.05 / 0.1222, about 8.6, and black
    // 0.1222 / 0.05, about 2.4, so white is taken. A tie also goes to white.
    return Contraste(fondo, blanco) >= Contraste(fondo, negro) ? blanco : negro;
}

TDataSetModel* TZentarDBgrid::ModeloDatos() const
{
    QAbstractItemModel* m = model();
    // Steps down through however many proxies are stacked. A null model ends the loop, and the
    // final cast then returns null.
    while (auto* proxy = qobject_cast<QAbstractProxyModel*>(m))
        m = proxy->sourceModel();
    return qobject_cast<TDataSetModel*>(m);
}

void TZentarDBgrid::SetSignificados(const QString& fieldName,
                                    const QHash<QString, QString>& significados,
                                    const QString& otro)
{
    // The key is lowercased here and in AyudaCelda, so both must change together. A second call
    // for the same field replaces its table.
    significados_.insert(fieldName.toLower(), Significados{significados, otro});
}

void TZentarDBgrid::nuevoContenido()
{
    // A new content shows from its first row and first column; the same records again (after
    // an export, say) keep the clerk's place and order.
    const auto* filtro = qobject_cast<const QSortFilterProxyModel*>(model());
    // The filter may have dropped its sort when the content was replaced, so the arrow is taken
    // again from the model after each reset.
    horizontalHeader()->setSortIndicatorShown(filtro && filtro->sortColumn() >= 0);
    if (!contenidoNuevo_)
        return;
    contenidoNuevo_ = false;
    horizontalScrollBar()->setValue(0);
    scrollToTop();
}

QString TZentarDBgrid::AyudaCelda(const QModelIndex& index) const
{
    if (!index.isValid())
        return QString();
    const QString texto = index.data().toString();
    QStringList partes;
    const QRect celda = visualRect(index);
    // The 8 pixels allow for the cell's margins: a text 95 wide in a column of 100 counts as cut,
    // since 103 > 100.
    if (!texto.isEmpty() && fontMetrics().horizontalAdvance(texto) + 8 > celda.width())
        partes << texto;
    const TDataSetModel* dm = ModeloDatos();
    const TField* f = dm ? dm->fieldForColumn(index.column()) : nullptr;
    const QString codigo = texto.trimmed();
    if (f && !codigo.isEmpty()) {
        const auto s = significados_.constFind(f->FieldName().toLower());
        if (s != significados_.constEnd()) {
            // Codes are matched trimmed but with regard to case. A meaning replaces the full text
            // put in above, since the line already begins with the code.
            const QString significado = s->codigos.value(codigo, s->otro);
            if (!significado.isEmpty())
                partes = QStringList{QStringLiteral("%1: %2").arg(codigo, significado)};
        }
    }
    return partes.join(u'\n');
}

bool TZentarDBgrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex i = indexAt(help->pos());
        const QString ayuda = AyudaCelda(i);
        if (!ayuda.isEmpty())
            QToolTip::showText(help->globalPos(), ayuda, viewport(), visualRect(i));
        else
            QToolTip::hideText();
        // The event ends here even with nothing to show, so the base view does not add a tooltip
        // of its own.
        return true;
    }
    return QTableView::viewportEvent(event);
}

void TZentarDBgrid::setModel(QAbstractItemModel* model)
{
    // The old connections must go before the base call, while ModeloDatos and model() still lead
    // to the old models; otherwise their resets would go on reaching this grid.
    if (TDataSetModel* dm = ModeloDatos())
        disconnect(dm, nullptr, this, nullptr);
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QTableView::setModel(model);
    if (!model)
        return;
    // Connected after the base class has made its own connections, so on a reset the view is reset
    // first, then the widths are set, and the scroll position last.
    connect(model, &QAbstractItemModel::modelReset, this, &TZentarDBgrid::AjustarColumnas);
    connect(model, &QAbstractItemModel::modelReset, this, &TZentarDBgrid::nuevoContenido);
    if (TDataSetModel* dm = ModeloDatos())
        connect(dm, &TDataSetModel::contentAboutToBeReplaced, this,
                [this] { contenidoNuevo_ = true; });
    connect(model, &QAbstractItemModel::headerDataChanged, this, &TZentarDBgrid::AjustarColumnas);
    connect(model, &QAbstractItemModel::columnsInserted, this, &TZentarDBgrid::AjustarColumnas);
    AjustarColumnas();
}

void TZentarDBgrid::AjustarColumnas()
{
    QAbstractItemModel* m = model();
    if (!m)
        return;
    const TDataSetModel* dm = ModeloDatos();
    const QFontMetrics cell(font());
    const QFontMetrics head(horizontalHeader()->font());
    for (int c = 0; c < m->columnCount(); ++c) {
        // This width in characters stands for columns with no dataset field behind them.
        int chars = 10;
        if (const TField* f = dm ? dm->fieldForColumn(c) : nullptr) {
            using enum TFieldType;
            switch (f->DataType()) {
            case ftSmallint:
            case ftShortint:
            case ftByte:
            case ftWord:
                chars = 6;
                break;
            case ftInteger:
            case ftLongWord:
            case ftLargeint:
                chars = 10;
                break;
            case ftFloat:
            case ftCurrency:
            case ftSingle:
                chars = 12;
                break;
            case ftDate:
            case ftTime:
            case ftDateTime:
                chars = 10;
                break;
            case ftBoolean:
                chars = 5;
                break;
            default:
                // A field of size 50 is held to 30 characters, one of size 12 gets 12, and one
                // without a size gets 20.
                chars = std::clamp(f->Size() > 0 ? f->Size() : 20, 1, 30);
                break;
            }
        }
        const QString title = m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        // The wider of title and content wins: with an average character of 7 pixels a date needs
        // 7 * 10 + 12 = 82, but a title of 90 pixels makes the column 106.
        const int width =
            std::max(head.horizontalAdvance(title) + 16, cell.averageCharWidth() * chars + 12);
        setColumnWidth(c, width);
    }
}

void TZentarDBgrid::EstablecerColores(bool reset, QChar which, const Variant& color)
{
    const QChar w = which.toUpper();
    if (w == 'G') {
        if (!color.isClear())
            return;
        filaA_ = DefaultColorFilaA();
        filaB_ = DefaultColorFilaB();
        foco_ = DefaultColorFoco();
        // The defaults are restored even when colouring is switched off, so a later single colour
        // starts from them.
        activos_ = !reset;
    } else if (w == 'A' || w == 'B' || w == 'F') {
        const QColor c = readColor(color);
        (w == 'A' ? filaA_ : w == 'B' ? filaB_ : foco_) = c;
        // Setting any one colour also switches the colouring back on, with the other two as they
        // stand.
        activos_ = true;
    } else {
        return;
    }
    viewport()->update();
}

void TZentarDBgrid::LeerColores(const QString& iniFile)
{
    const TIniFile ini(iniFile);
    struct Key
    {
        const char* name;
        QColor* target;
    };
    const Key keys[] = {{"ColorFilaA", &filaA_}, {"ColorFilaB", &filaB_}, {"ColorFoco", &foco_}};
    for (const Key& k : keys) {
        // Each text is read into a temporary, and the member changes only on success. Whether
        // colouring is active is not touched here.
        QColor c;
        if (StringToColor(ini.ReadString("GRILLA", k.name, QString()), &c))
            *k.target = c;
    }
    viewport()->update();
}

QColor TZentarDBgrid::ColorDeFila(int row) const
{
    if (!activos_)
        return QColor();
    // The current row is tested before parity, so it takes the focus colour on either stripe.
    // Otherwise row 0 takes colour A, row 1 colour B, row 2 colour A again.
    if (currentIndex().isValid() && currentIndex().row() == row)
        return foco_;
    return row % 2 == 0 ? filaA_ : filaB_;
}
