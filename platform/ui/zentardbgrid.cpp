// Row colouring of the data grid: a delegate fills each cell with its row's colour before the
// style paints the text, so the colours are exact whatever the platform style.
#include "platform/ui/zentardbgrid.h"

#include "platform/core/exceptions.h"
#include "platform/data/datasetmodel.h"
#include "platform/data/field.h"
#include "platform/os/inifile.h"
#include "platform/ui/colortext.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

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
        opt.palette.setColor(QPalette::Text, c.lightness() < 128 ? Qt::white : Qt::black);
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
}

void TZentarDBgrid::setModel(QAbstractItemModel* model)
{
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QTableView::setModel(model);
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelReset, this, &TZentarDBgrid::AjustarColumnas);
    connect(model, &QAbstractItemModel::headerDataChanged, this, &TZentarDBgrid::AjustarColumnas);
    connect(model, &QAbstractItemModel::columnsInserted, this, &TZentarDBgrid::AjustarColumnas);
    AjustarColumnas();
}

void TZentarDBgrid::AjustarColumnas()
{
    QAbstractItemModel* m = model();
    if (!m)
        return;
    const auto* dm = qobject_cast<const TDataSetModel*>(m);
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
