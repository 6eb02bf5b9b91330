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
#include <QStyledItemDelegate>
#include <QToolTip>

#include <cmath>

namespace {
class RowColourDelegate final : public QStyledItemDelegate
{
public:
    explicit RowColourDelegate(TZentarDBgrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const QColor c = grid_->ColorDeFila(index.row());
        if (!c.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        painter->fillRect(opt.rect, c);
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
    setItemDelegate(new RowColourDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setWordWrap(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // A click on a column title sorts by it; a second click reverses the order.
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        QHeaderView* h = horizontalHeader();
        const bool invertir = h->isSortIndicatorShown() && h->sortIndicatorSection() == column &&
                              h->sortIndicatorOrder() == Qt::AscendingOrder;
        OrdenarPor(column, invertir ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
}

void TZentarDBgrid::OrdenarPor(int column, Qt::SortOrder order)
{
    if (!model())
        return;
    model()->sort(column, order);
    horizontalHeader()->setSortIndicatorShown(column >= 0);
    horizontalHeader()->setSortIndicator(column, order);
}

QColor TZentarDBgrid::TextoLegibleSobre(const QColor& fondo)
{
    // The text colour of higher contrast by relative luminance: blue takes white, yellow black.
    auto lineal = [](double c) {
        c /= 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double l = 0.2126 * lineal(fondo.red()) + 0.7152 * lineal(fondo.green()) +
                     0.0722 * lineal(fondo.blue());
    const double conBlanco = 1.05 / (l + 0.05);
    const double conNegro = (l + 0.05) / 0.05;
    return conBlanco >= conNegro ? QColor(Qt::white) : QColor(Qt::black);
}

void TZentarDBgrid::nuevoContenido()
{
    // A new content shows from its first row and first column, in its own order.
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalScrollBar()->setValue(0);
    scrollToTop();
}

bool TZentarDBgrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // The whole text of a cell too narrow to show it.
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex i = indexAt(help->pos());
        const QString texto = i.isValid() ? i.data().toString() : QString();
        const QRect celda = visualRect(i);
        if (!texto.isEmpty() && fontMetrics().horizontalAdvance(texto) + 8 > celda.width())
            QToolTip::showText(help->globalPos(), texto, viewport(), celda);
        else
            QToolTip::hideText();
        return true;
    }
    return QTableView::viewportEvent(event);
}

void TZentarDBgrid::setModel(QAbstractItemModel* model)
{
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QTableView::setModel(model);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelReset, this, &TZentarDBgrid::AjustarColumnas);
    connect(model, &QAbstractItemModel::modelReset, this, &TZentarDBgrid::nuevoContenido);
    connect(model, &QAbstractItemModel::headerDataChanged, this, &TZentarDBgrid::AjustarColumnas);
    connect(model, &QAbstractItemModel::columnsInserted, this, &TZentarDBgrid::AjustarColumnas);
    AjustarColumnas();
}

void TZentarDBgrid::AjustarColumnas()
{
    QAbstractItemModel* m = model();
    if (!m)
        return;
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(m);
    const auto* dm = qobject_cast<const TDataSetModel*>(proxy ? proxy->sourceModel() : m);
    const QFontMetrics cell(font());
    const QFontMetrics head(horizontalHeader()->font());
    for (int c = 0; c < m->columnCount(); ++c) {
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
                chars = std::clamp(f->Size() > 0 ? f->Size() : 20, 1, 30);
                break;
            }
        }
        const QString title = m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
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
        activos_ = !reset;
    } else if (w == 'A' || w == 'B' || w == 'F') {
        const QColor c = readColor(color);
        (w == 'A' ? filaA_ : w == 'B' ? filaB_ : foco_) = c;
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
    if (currentIndex().isValid() && currentIndex().row() == row)
        return foco_;
    return row % 2 == 0 ? filaA_ : filaB_;
}
