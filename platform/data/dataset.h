// The dataset: an ordered set of records with typed fields, a cursor on one of them, editing
// of the current record, client-side index order, keyed search, Locate, a client-side filter,
// calculated and lookup fields, events and change notification for the controls bound to it.
//
// Storage is columnar (see columnstore.h): one typed vector per field and a null bitmap; no
// per-cell variants. Records have a fixed physical number for the life of an open dataset;
// the visible order (index order, filter) is a vector of physical numbers, so a bookmark is a
// physical number and stays valid while its record exists and passes the filter.
//
// TDataSet is the base of every dataset kind: a kind that fetches its records elsewhere (the
// application server's remote datasets, direct queries) overrides OpenCursor and fills the
// records with the bulk load calls (BeginLoad / LoadRow / Load... / EndLoad), which raise no
// events per record. The in-memory kind is TClientDataSet.
//
// Calculated fields of a record are computed (OnCalcFields, in state dsCalcFields) when the
// record is first read - the cursor moves to it, or a control or the code reads one of them -
// and kept; they are computed again after the record is posted. So the visible result is as if
// they were computed on every read, at the cost of one computation per record. Opening computes
// none: the first row's wait for their first read, and a selection written out without them
// (a text export of its stored fields) never computes them.
#pragma once

#include "platform/core/variant.h"
#include "platform/data/field.h"
#include "platform/data/params.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

class ColumnStore;
class DataSetFilter;
struct DataSetKey;
struct FindKeyCache;
struct LocateCache;

enum class TDataSetState : int
{
    dsInactive = 0,
    dsBrowse = 1,
    dsEdit = 2,
    dsInsert = 3,
    dsCalcFields = 4,
    dsFilter = 5, // OnFilterRecord is deciding on a record
};

enum TLocateOption : unsigned
{
    loCaseInsensitive = 1,
    loPartialKey = 2
};
using TLocateOptions = unsigned; // a combination of TLocateOption, 0 for exact match

// A remembered record; valid while that record exists in the same opening of the dataset.
struct TBookmark
{
    std::int64_t Row = -1;
    std::uint64_t Epoch = 0;
    bool isNull() const { return Row < 0; }
    friend bool operator==(const TBookmark&, const TBookmark&) = default;
};

// What changed in a dataset, for the controls bound to it. Rows are visible positions (from
// 0) in the dataset's current order.
struct TDataSetChange
{
    enum Kind
    {
        Opened,       // structure and all records are new
        Closed,       // no records any more
        Reset,        // records reordered, filtered, emptied or loaded: read everything again
        RowsInserted, // visible rows First..Last are new
        RowsRemoved,  // visible rows First..Last are gone
        RowChanged,   // the values of visible row First changed
        Scrolled,     // the cursor moved to visible row First (-1: no current row)
        StateChanged, // browse / edit / insert
        LayoutChanged // field labels or visibility changed
    };
    Kind kind = Reset;
    int First = -1;
    int Last = -1;
};

// A control bound to a dataset. For Opened, Closed, Reset, RowsInserted and RowsRemoved the
// dataset calls dataSetAboutToChange before the change and dataSetChanged after it; for the
// others only dataSetChanged. Nothing is sent while the controls are disabled; EnableControls
// then sends one Reset.
class TDataSetListener
{
public:
    virtual ~TDataSetListener() = default;
    virtual void dataSetAboutToChange(const TDataSetChange& change) {}
    virtual void dataSetChanged(const TDataSetChange& change) = 0;
    // The dataset is being destroyed; the listener must forget it.
    virtual void dataSetDestroyed() {}
};

class TDataSet
{
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
    using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    // Component name, used in messages ("QryNmRiret: ...").
    const QString& Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }

    // --- Fields (declared while the dataset is closed) ---
    TField* AddField(const QString& name, TFieldType type, int size = 0,
                     TFieldKind kind = TFieldKind::fkData);
    TField* AddCalcField(const QString& name, TFieldType type, int size = 0)
    {
        return AddField(name, type, size, TFieldKind::fkCalculated);
    }
    TField* AddLookupField(const QString& name, TFieldType type, int size, const QString& keyFields,
                           TDataSet* lookupDataSet, const QString& lookupKeyFields,
                           const QString& lookupResultField);
    // Removes every field (closed dataset only).
    void ClearFields();
    const TFields& Fields() const { return fields_; }
    int FieldCount() const { return fields_.Count(); }
    TField* FindField(const QString& name) const { return fields_.FindField(name); }
    TField* FieldByName(const QString& name) const { return fields_.FieldByName(name); }
    TFieldDefs& FieldDefs() { return fieldDefs_; }
    const TFieldDefs& FieldDefs() const { return fieldDefs_; }
    // Makes the fields from FieldDefs when no field is declared (closed dataset only).
    void CreateFieldsFromDefs();

    // --- Parameters of the statement (used by the kinds that fetch records) ---
    TParams& Params() { return params_; }
    const TParams& Params() const { return params_; }
    TParam* ParamByName(const QString& name) const { return params_.ParamByName(name); }

    // --- Opening and state ---
    void Open();
    void Close();
    bool Active() const { return state_ != TDataSetState::dsInactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    TDataSetState State() const { return state_; }
    // The current record has changes that Post has not saved yet.
    bool Modified() const { return modified_; }

    // --- Cursor ---
    void First();
    void Last();
    void Next();
    void Prior();
    // Moves by distance records; returns how many it moved (negative backwards).
    int MoveBy(int distance);
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    // Position of the current record from 1; 0 with no current record (and in insert mode).
    int RecNo() const;
    void SetRecNo(int recNo);
    int RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }

    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark& bookmark); // raises when not valid
    bool BookmarkValid(const TBookmark& bookmark) const;

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }
    void AddListener(TDataSetListener* listener);
    void RemoveListener(TDataSetListener* listener);

    // --- Search ---
    // keyFields "A;B"; keyValues one value for one field, an array for several. Moves to the
    // first matching record in the current order and returns true; false leaves the cursor.
    bool Locate(const QString& keyFields, const Variant& keyValues, TLocateOptions options = 0);
    // Exact search that does not move the cursor; the value (an array for several result
    // fields) of the first matching record, Null when none matches.
    Variant Lookup(const QString& keyFields, const Variant& keyValues, const QString& resultFields);

    // Index order on a field list "A;B;C" (ascending, nulls first, equal keys in the order
    // the records were added); empty for the order of arrival.
    const QString& IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const QString& names);
    // Exact keyed search over the leading index fields (as many as values given), in
    // O(log n); moves to the first matching record. Raises when there is no index.
    bool FindKey(const VariantArray& keyValues);
    bool FindKey(std::initializer_list<Variant> keyValues)
    {
        return FindKey(VariantArray(keyValues));
    }
    // FindKey with numbers for values, without a Variant each (a lookup searched once per row of
    // a large selection); values for a text, binary or boolean index field go through FindKey.
    bool FindNumericKey(std::initializer_list<double> keyValues);
    // Moves to the first record whose key is greater than or equal to the values.
    void FindNearest(const VariantArray& keyValues);

    // --- Filter ---
    // Simple comparisons of fields with constants combined with AND, OR, NOT and brackets:
    // "cod_pais > 0", "A = 'x' and (B <> 2 or C is null)". A malformed text raises at once.
    const QString& Filter() const { return filterText_; }
    void SetFilter(const QString& text);
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool filtered);

    // --- Editing ---
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Removes every record (the dataset stays open).
    void EmptyDataSet();
    // Append / Insert, set the fields in order (Empty values leave a field as it is), Post.
    void AppendRecord(const VariantArray& values);
    void InsertRecord(const VariantArray& values);
    // Posts pending changes of edit or insert mode (Cancel for an unmodified insert).
    void CheckBrowseMode();

    // --- Reading by position without moving the cursor (grids, reports) ---
    // row: visible position from 0. Calculated fields of that record are computed first
    // when needed; lookup fields are looked up.
    Variant ValueAt(int row, int field);
    bool IsNullAt(int row, int field);
    // The value ValueAt gives, without making a Variant (exports and grids of large selections):
    // a number as a double (a date-time as its days), a whole number as such; 0 for a null.
    double NumberAt(int row, int field);
    std::int64_t IntegerAt(int row, int field);
    // The same for the rows first .. first + count - 1 at once: values[i] as NumberAt,
    // IntegerAt and TextAt give them, and nulls[i] whether it is a null (when nulls is given).
    void NumbersAt(int field, int first, int count, double* values, bool* nulls = nullptr);
    void IntegersAt(int field, int first, int count, std::int64_t* values, bool* nulls = nullptr);
    void TextsAt(int field, int first, int count, std::string_view* values);
    QString DisplayTextAt(int row, int field);
    // The UTF-8 bytes of a text field at a row, without making a QString (exports and grids of
    // large selections); empty for a null, a non-text or a lookup field. Valid until the record
    // or the dataset changes.
    std::string_view TextAt(int row, int field);

    // --- Bulk load of records, for the kinds that fetch them ---
    // Allowed while opening (inside OpenCursor) or in browse mode; no events per record.
    // Fields are addressed by index; fields a record does not set stay null.
    void BeginLoad(int expectedRows = 0);
    void LoadRow();
    void LoadNull(int field);
    void LoadInt(int field, std::int64_t value);
    void LoadDouble(int field, double value);
    void LoadDate(int field, TDateTime value);
    void LoadBool(int field, bool value);
    void LoadString(int field, const QString& value);
    void LoadLatin1(int field, const char* data, int length);
    void LoadUtf8(int field, const char* data, int length);
    void LoadBytes(int field, const QByteArray& value);
    void LoadValue(int field, const Variant& value);
    void EndLoad();

    // Bytes held by the records, for the figures of memory use.
    std::size_t MemoryUse() const;
    // Changes with every change of the records, their order or the filter: what was read from
    // them stays good while it is the same.
    std::uint64_t ContentVersion() const { return version_; }

    // --- Events ---
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;
    TFilterRecordEvent OnFilterRecord;

protected:
    // Fills the records when the dataset opens (state still dsInactive); the base keeps none.
    // A kind that fetches records overrides it and uses the bulk load calls.
    virtual void OpenCursor() {}
    // Called after the records are dropped on Close.
    virtual void CloseCursor() {}
    // Prefix for messages: "Name: " or "".
    QString MessagePrefix() const;
    [[noreturn]] void DatabaseError(const QString& message) const;

private:
    friend class TField;
    friend class DataSetFilter;

    // The dataset on one record in a passing state (computing the record's calculated fields,
    // deciding on it for the filter); the state and record before come back when the scope
    // ends, also when an event raises.
    class RecordScope
    {
    public:
        RecordScope(TDataSet& ds, TDataSetState state, std::int64_t row)
            : ds_(ds), savedState_(ds.state_), savedRow_(ds.calcRow_)
        {
            ds.state_ = state;
            ds.calcRow_ = row;
        }
        ~RecordScope()
        {
            ds_.state_ = savedState_;
            ds_.calcRow_ = savedRow_;
        }
        RecordScope(const RecordScope&) = delete;
        RecordScope& operator=(const RecordScope&) = delete;

    private:
        TDataSet& ds_;
        TDataSetState savedState_;
        std::int64_t savedRow_;
    };

    // Field access for TField.
    bool editing() const;
    std::int64_t activePhysicalRow() const;
    // Reading a calculated field may compute the calculated fields of its record first.
    bool fieldIsNull(const TField& f);
    Variant fieldValue(const TField& f);
    QString fieldString(const TField& f);
    double fieldDouble(const TField& f);
    std::int64_t fieldInt(const TField& f);
    void setFieldValue(TField& f, const Variant& value);
    void setFieldString(TField& f, const QString& value);
    void setFieldUtf8(TField& f, std::string_view text);
    // A whole number into a calculated whole-number field while its record is computed, straight
    // to the column when the type holds it; false: it must go as a Variant.
    bool setCalculatedInt(TField& f, std::int64_t value);
    std::string_view fieldUtf8(const TField& f);
    void assignFieldText(TField& f, const TField& from);
    Variant lookupResult(const TField& f, const Variant& keys) const;
    Variant lookupValueForRow(const TField& f, std::int64_t phys);
    Variant lookupValueForBuffer(const TField& f) const;
    void onFieldLayoutChanged();

    Variant storedValue(std::int64_t phys, int field) const;
    // The record of a visible row whose field is read from its column (calculated fields
    // computed first); -1 when ValueAt must make the value (lookup field, record being edited,
    // no such row or field).
    std::int64_t columnRowAt(int row, int field);
    // Whether a field at the rows first .. first + count - 1 is read from its column (their
    // calculated fields computed first): the rows exist, no record is being edited, not a
    // lookup field.
    bool columnRowsAt(int field, int first, int count);
    void storeValue(std::int64_t phys, int field, const Variant& v);
    Variant filterValue(std::int64_t phys, int field);
    void ensureCalculated(std::int64_t phys);
    void computeCalculated(std::int64_t phys);
    void checkActive() const;
    void checkInactive() const;
    // Drops every row and the order over them; the cursor goes before the first row.
    void dropRows();

    int compareRows(std::int64_t a, std::int64_t b) const;
    void sortOrder();
    void rebuildOrder();
    // Rebuilds the order and tells the views: a reset, then the cursor's row.
    void rebuildOrderAndNotify();
    void reorder();
    bool passesFilter(std::int64_t phys);
    std::vector<int> fieldList(const QString& names) const;
    int visiblePosition(std::int64_t phys) const;

    bool rowMatches(std::int64_t phys, const std::vector<int>& fields,
                    const std::vector<DataSetKey>& keys, TLocateOptions options);
    std::uint64_t rowHash(std::int64_t phys, const std::vector<int>& fields) const;
    int findRow(const std::vector<int>& fields, const VariantArray& values, TLocateOptions options);
    std::vector<DataSetKey> indexKeys(const VariantArray& values) const;
    int compareRowToKeys(std::int64_t phys, const std::vector<DataSetKey>& keys) const;
    int lowerBound(const std::vector<DataSetKey>& keys) const;

    void land(int pos);
    void moveTo(int pos);
    void beginInsertAppend(bool append);
    void placePosted(std::int64_t phys, bool inserting);
    void setRecordValues(const VariantArray& values);
    void checkLoad(int field) const;
    void notify(TDataSetChange::Kind kind, int first = -1, int last = -1);
    void notifyAbout(TDataSetChange::Kind kind, int first = -1, int last = -1);
    void tell(void (TDataSetListener::*what)(const TDataSetChange&), TDataSetChange::Kind kind,
              int first, int last);
    void fire(const TDataSetNotifyEvent& event);

    QString name_;
    std::vector<std::unique_ptr<TField>> ownedFields_;
    TFields fields_;
    TFieldDefs fieldDefs_;
    TParams params_;
    std::unique_ptr<ColumnStore> store_;

    TDataSetState state_ = TDataSetState::dsInactive;
    bool opening_ = false;
    bool loading_ = false;
    std::vector<int> calcFields_; // the calculated fields, in field order
    std::int64_t loadRow_ = -1;
    std::uint64_t version_ = 0; // changes with every change of records or order
    bool modified_ = false;
    bool bof_ = true;
    bool eof_ = true;
    std::uint64_t epoch_ = 0;

    std::vector<std::int64_t> order_; // visible position -> physical record
    int cursor_ = -1;                 // visible position of the current record
    std::int64_t calcRow_ = -1;       // record whose calculated fields are being computed

    std::vector<Variant> editBuffer_; // one value per field while editing or inserting
    std::int64_t editRow_ = -1;       // physical record being edited; -1 when inserting
    int insertPos_ = -1;              // visible position a new record goes to (no index)

    QString indexFieldNames_;
    std::vector<int> indexFields_;

    QString filterText_;
    bool filtered_ = false;
    std::unique_ptr<DataSetFilter> filter_;
    std::map<QString, std::unique_ptr<LocateCache>> locateCaches_;
    std::unique_ptr<FindKeyCache> findKeyCache_;
    int findKeyPosition(const std::vector<DataSetKey>& keys);
    // The hash of the whole index key, built when the records, order or filter changed.
    const FindKeyCache& wholeKeyHash();

    int disableCount_ = 0;
    bool changedWhileDisabled_ = false;
    std::vector<TDataSetListener*> listeners_;
};
