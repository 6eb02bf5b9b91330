// Editing the records of a dataset: Edit, Append, Insert, Post, Cancel, Delete, emptying and
// whole records (see dataset.h).
#include "platform/core/exceptions.h"
#include "platform/data/columnstore.h"
#include "platform/data/dataset.h"

#include <algorithm>

// --- Editing ---

void TDataSet::CheckBrowseMode()
{
    checkActive();
    if (!editing())
        return;
    // Only a changed record is worth storing, so an untouched insert is dropped here without
    // leaving a row. Post can throw, for instance on an empty required field, and the dataset then
    // stays in its editing state.
    if (modified_)
        Post();
    else
        Cancel();
}

void TDataSet::Edit()
{
    checkActive();
    if (editing())
        return;
    if (state_ != TDataSetState::dsBrowse)
        DatabaseError(QStringLiteral("El conjunto de datos no está en modo de consulta"));
    // With no visible row there is nothing to copy into the buffer, so editing an empty dataset
    // becomes an insert.
    if (order_.empty()) {
        Insert();
        return;
    }
    fire(BeforeEdit);
    const std::int64_t phys = order_[std::size_t(cursor_)];
    // Calculated values are copied into the buffer with the rest, so they must be up to date
    // first. Lookup fields are left Null there.
    ensureCalculated(phys);
    editBuffer_.assign(std::size_t(fields_.Count()), Variant::Null());
    for (TField* f : fields_.items_) {
        if (!f->IsLookup())
            editBuffer_[std::size_t(f->index_)] = storedValue(phys, f->index_);
    }
    editRow_ = phys;
    state_ = TDataSetState::dsEdit;
    modified_ = false;
    notify(TDataSetChange::StateChanged);
    fire(AfterEdit);
}

void TDataSet::beginInsertAppend(bool append)
{
    checkActive();
    CheckBrowseMode();
    fire(BeforeInsert);
    fire(BeforeScroll);
    editBuffer_.assign(std::size_t(fields_.Count()), Variant::Null());
    editRow_ = -1;
    // The position is in visible rows. With 5 rows and the cursor on 2, Insert gives 2 and Append
    // gives 5; without a current row both give the end.
    insertPos_ = append || cursor_ < 0 ? int(order_.size()) : cursor_;
    state_ = TDataSetState::dsInsert;
    bof_ = eof_ = false;
    // The state is already dsInsert, so the handler can fill in defaults. If it throws, the insert
    // is abandoned and the exception passes on.
    try {
        fire(OnNewRecord);
    } catch (...) {
        state_ = TDataSetState::dsBrowse;
        editBuffer_.clear();
        throw;
    }
    // Cleared after OnNewRecord so that defaults set by the handler don't count as a change:
    // CheckBrowseMode then cancels a record in which nothing else was entered.
    modified_ = false;
    notify(TDataSetChange::StateChanged);
    fire(AfterInsert);
    fire(AfterScroll);
}

void TDataSet::Append()
{
    beginInsertAppend(true);
}
void TDataSet::Insert()
{
    beginInsertAppend(false);
}

void TDataSet::Post()
{
    checkActive();
    if (!editing())
        DatabaseError(QStringLiteral("El conjunto de datos no está en modo de edición o "
                                     "inserción"));
    // Runs ahead of the required check, so a handler can still supply missing values.
    fire(BeforePost);
    // Nothing has been stored yet: a failure here keeps the buffer and the state, and the record
    // can be corrected and posted again.
    for (TField* f : fields_.items_) {
        if (f->required_ && f->kind_ == TFieldKind::fkData &&
            editBuffer_[std::size_t(f->index_)].isClear())
            DatabaseError(QStringLiteral("El campo '%1' debe tener un valor").arg(f->name_));
    }
    const bool inserting = state_ == TDataSetState::dsInsert;
    std::int64_t phys = editRow_;
    if (inserting)
        phys = store_->appendRow();
    for (TField* f : fields_.items_) {
        if (f->kind_ == TFieldKind::fkData)
            storeValue(phys, f->index_, editBuffer_[std::size_t(f->index_)]);
    }
    // The stored data has changed, so the calculated values must be worked out again at the next
    // ensureCalculated.
    store_->setCalculated(phys, false);
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    editBuffer_.clear();
    editRow_ = -1;
    ++version_;
    placePosted(phys, inserting);
    notify(TDataSetChange::StateChanged);
    fire(AfterPost);
}

// Puts a stored row in its place in order_, which lists physical row numbers in visible order, and
// moves the cursor to suit.
void TDataSet::placePosted(std::int64_t phys, bool inserting)
{
    const bool visible = passesFilter(phys);
    if (inserting) {
        // The new row is stored but the filter hides it, so order_ and the cursor stay as they
        // were.
        if (!visible) {
            if (cursor_ >= 0)
                ensureCalculated(order_[std::size_t(cursor_)]);
            return;
        }
        int pos = insertPos_;
        if (!indexFields_.empty()) {
            ensureCalculated(phys);
            // upper_bound puts the new row behind those with an equal key: with keys 10, 20, 20,
            // 30 a new 20 goes to position 3.
            auto it = std::upper_bound(
                order_.begin(), order_.end(), phys,
                [this](std::int64_t a, std::int64_t b) { return compareRows(a, b) < 0; });
            pos = int(it - order_.begin());
        }
        pos = std::clamp(pos, 0, int(order_.size()));
        notifyAbout(TDataSetChange::RowsInserted, pos, pos);
        order_.insert(order_.begin() + pos, phys);
        notify(TDataSetChange::RowsInserted, pos, pos);
        land(pos);
        return;
    }
    const int old = cursor_;
    // The edited row no longer passes the filter and leaves the view. The next row slides into its
    // place; if it was the last of 4 (old = 3), the cursor goes to 2.
    if (!visible) {
        notifyAbout(TDataSetChange::RowsRemoved, old, old);
        order_.erase(order_.begin() + old);
        notify(TDataSetChange::RowsRemoved, old, old);
        land(order_.empty() ? -1 : std::min(old, int(order_.size()) - 1));
        return;
    }
    if (!indexFields_.empty()) {
        ensureCalculated(phys);
        // The row is taken out before the search because its key may have changed, and a binary
        // search needs the remaining rows in order.
        order_.erase(order_.begin() + old);
        auto it = std::lower_bound(order_.begin(), order_.end(), phys,
                                   [this](std::int64_t a, std::int64_t b) {
                                       const int c = compareRows(a, b);
                                       // Equal keys are ordered by physical row number, so an edit
                                       // that leaves the key alone doesn't shuffle the row among
                                       // its equals.
                                       return c < 0 || (c == 0 && a < b);
                                   });
        const int pos = int(it - order_.begin());
        order_.insert(it, phys);
        if (pos != old) {
            notifyAbout(TDataSetChange::Reset);
            notify(TDataSetChange::Reset);
        } else {
            notify(TDataSetChange::RowChanged, pos, pos);
        }
        land(pos);
        return;
    }
    ensureCalculated(phys);
    notify(TDataSetChange::RowChanged, old, old);
}

void TDataSet::Cancel()
{
    checkActive();
    if (!editing())
        return;
    fire(BeforeCancel);
    const bool inserting = state_ == TDataSetState::dsInsert;
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    editBuffer_.clear();
    editRow_ = -1;
    notify(TDataSetChange::StateChanged);
    // beginInsertAppend cleared both flags, so they are worked out again from the cursor, which
    // the insert had not moved.
    if (inserting) {
        bof_ = cursor_ <= 0;
        eof_ = order_.empty();
    }
    fire(AfterCancel);
}

void TDataSet::Delete()
{
    checkActive();
    if (state_ == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (order_.empty())
        DatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de "
                                     "datos vacío"));
    if (state_ == TDataSetState::dsEdit)
        Cancel();
    fire(BeforeDelete);
    fire(BeforeScroll);
    const int pos = cursor_;
    notifyAbout(TDataSetChange::RowsRemoved, pos, pos);
    // Must come before the erase, which makes order_[pos] a different row or none.
    store_->setDeleted(order_[std::size_t(pos)]);
    order_.erase(order_.begin() + pos);
    ++version_;
    notify(TDataSetChange::RowsRemoved, pos, pos);
    land(order_.empty() ? -1 : std::min(pos, int(order_.size()) - 1));
    // Set after land so that these values stand. Deleting the last of 3 rows (pos 2) lands on 1
    // with eof_ true; deleting the first lands on 0 with eof_ false.
    eof_ = order_.empty() || pos >= int(order_.size());
    bof_ = order_.empty();
    fire(AfterDelete);
    fire(AfterScroll);
}

void TDataSet::EmptyDataSet()
{
    checkActive();
    if (editing())
        Cancel();
    notifyAbout(TDataSetChange::Reset);
    dropRows();
    notify(TDataSetChange::Reset);
    notify(TDataSetChange::Scrolled, -1);
}

void TDataSet::setRecordValues(const VariantArray& values)
{
    // Surplus values are ignored, and fields beyond the list keep what they have.
    const int n = std::min(int(values.size()), fields_.Count());
    for (int i = 0; i < n; ++i) {
        TField* f = fields_.items_[std::size_t(i)];
        // Values match fields by position, and fields that hold no data still take up a place: if
        // the second of three fields is calculated, the third value goes to the third field.
        if (values[std::size_t(i)].isEmpty() || f->kind_ != TFieldKind::fkData)
            continue;
        f->SetAsVariant(values[std::size_t(i)]);
    }
}

void TDataSet::AppendRecord(const VariantArray& values)
{
    // If a value or the Post fails, the exception leaves the dataset in dsInsert with the buffer
    // filled.
    Append();
    setRecordValues(values);
    Post();
}

void TDataSet::InsertRecord(const VariantArray& values)
{
    Insert();
    setRecordValues(values);
    Post();
}
