// The dataset's visible order: the index order, the filter (its text and OnFilterRecord) and
// the field lists that name them (see dataset.h).
#include "platform/core/exceptions.h"
#include "platform/data/columnstore.h"
#include "platform/data/dataset.h"
#include "platform/data/datasetfilter.h"

#include <algorithm>

namespace {

QStringList splitFieldList(const QString& names)
{
    QStringList out;
    // Blank parts are dropped and names trimmed: "ID; ;Name" gives "ID" and "Name".
    for (const QString& part : names.split(u';')) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

} // namespace

// --- Order, filter ---

std::vector<int> TDataSet::fieldList(const QString& names) const
{
    // The indexes keep the order of the names, which callers match by position with their key
    // values.
    std::vector<int> out;
    for (const QString& n : splitFieldList(names))
        out.push_back(fields_.FieldByName(n)->Index());
    return out;
}

bool TDataSet::passesFilter(std::int64_t phys)
{
    if (!filtered_)
        return true;
    // The filter text is tried first, so the handler is asked only about records that passed it.
    if (filter_ && !filter_->accepts(*this, phys))
        return false;
    if (OnFilterRecord) {
        const RecordScope scope(*this, TDataSetState::dsFilter, phys);
        // A handler that leaves accept alone keeps the record.
        bool accept = true;
        OnFilterRecord(*this, accept);
        return accept;
    }
    return true;
}

int TDataSet::compareRows(std::int64_t a, std::int64_t b) const
{
    // The first field that differs decides. Rows equal in all index fields give 0, and the stable
    // sort then leaves them in order of arrival.
    for (int f : indexFields_) {
        if (const int r = store_->column(f).compare(a, b); r != 0)
            return r;
    }
    return 0;
}

void TDataSet::sortOrder()
{
    if (indexFields_.empty())
        return;
    for (int f : indexFields_) {
        // compareRows reads the columns directly and computes nothing, so calculated values must
        // be in place before sorting. ensureCalculated works on a whole record, so one pass serves
        // all the calculated index fields.
        if (fields_.items_[std::size_t(f)]->Calculated()) {
            for (std::int64_t r : order_)
                ensureCalculated(r);
            break;
        }
    }
    const auto before = [this](std::int64_t a, std::int64_t b) { return compareRows(a, b) < 0; };
    // Records often arrive in the index's order (a lookup read by its key): one pass tells, and
    // a stable sort of records already in order would leave them as they are.
    if (!std::is_sorted(order_.begin(), order_.end(), before))
        std::stable_sort(order_.begin(), order_.end(), before);
}

void TDataSet::rebuildOrder()
{
    // Taken before order_ is emptied, so that the cursor can be put back on the same record.
    const std::int64_t current = activePhysicalRow();
    ++version_;
    order_.clear();
    const std::int64_t n = store_->rowCount();
    order_.reserve(std::size_t(n));
    for (std::int64_t r = 0; r < n; ++r) {
        if (!store_->deleted(r) && passesFilter(r))
            order_.push_back(r);
    }
    sortOrder();
    // The cursor falls on the first record unless the former one is still visible. With the cursor
    // on physical row 2 and order_ going from {0,1,2,3} to {1,2,3}, it ends at position 1; with
    // nothing visible it is -1.
    cursor_ = order_.empty() ? -1 : 0;
    if (current >= 0) {
        for (std::size_t i = 0; i < order_.size(); ++i) {
            if (order_[i] == current) {
                cursor_ = int(i);
                break;
            }
        }
    }
}

void TDataSet::reorder()
{
    if (!Active())
        return;
    CheckBrowseMode();
    // Listeners must hear of the reset before order_ changes; rebuildOrderAndNotify sends only the
    // second half.
    notifyAbout(TDataSetChange::Reset);
    rebuildOrderAndNotify();
}

void TDataSet::rebuildOrderAndNotify()
{
    rebuildOrder();
    bof_ = cursor_ <= 0;
    eof_ = order_.empty();
    notify(TDataSetChange::Reset);
    if (cursor_ >= 0)
        ensureCalculated(order_[std::size_t(cursor_)]);
    notify(TDataSetChange::Scrolled, cursor_);
}

void TDataSet::SetIndexFieldNames(const QString& names)
{
    if (Active()) {
        std::vector<int> fields = fieldList(names); // raises on an unknown name first
        indexFieldNames_ = names;
        indexFields_ = std::move(fields);
        reorder();
        if (indexFields_.empty()) {
            // Back to the order of arrival.
            notifyAbout(TDataSetChange::Reset);
            std::sort(order_.begin(), order_.end());
            ++version_;
            notify(TDataSetChange::Reset);
        }
        return;
    }
    // While closed, only the text is kept: the names are not checked here and no index is active.
    indexFieldNames_ = names;
    indexFields_.clear();
}

void TDataSet::SetFilter(const QString& text)
{
    // Parsing and binding work on a local object, so an exception in either leaves the previous
    // filter in force. Blank text leaves no filter object, which passesFilter takes as accepting.
    auto parsed = std::make_unique<DataSetFilter>(text);
    if (Active() && filtered_)
        parsed->bind(*this);
    filter_ = text.trimmed().isEmpty() ? nullptr : std::move(parsed);
    filterText_ = text;
    if (filtered_)
        reorder();
}

void TDataSet::SetFiltered(bool filtered)
{
    if (filtered_ == filtered)
        return;
    // A filter set while filtering was off has not been bound by SetFilter, so it is bound here.
    // Doing it before the flag changes leaves filtering off if binding raises.
    if (filtered && Active() && filter_)
        filter_->bind(*this);
    filtered_ = filtered;
    reorder();
}
