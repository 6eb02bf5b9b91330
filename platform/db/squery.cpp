// The direct query: parameters from the statement text, fetching rows into the dataset with
// their column types, running statements, and the cache of pending inserts.
#include "platform/db/squery.h"

#include "platform/core/exceptions.h"
#include "platform/db/conditionaltext.h"
#include "platform/db/sdatabase.h"
#include "platform/db/sqlitecolumntype.h"
#include "platform/db/sqlitestatement.h"
#include "platform/db/statementtext.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

#include <optional>
#include <vector>

namespace {

using ColumnType = SqliteColumnType;

// The type a value read from the driver suggests, for columns without a declared type.
ColumnType fromDriverValue(const QVariant& v, int length)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return {TFieldType::ftBoolean, 0};
    case QMetaType::Short:
    case QMetaType::UShort:
        return {TFieldType::ftSmallint, 0};
    case QMetaType::Int:
    case QMetaType::UInt:
        return {TFieldType::ftInteger, 0};
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        // SQLite hands over whole numbers as 64 bits whatever their size, so the value decides:
        // 2147483647 gives Integer, 2147483648 gives Largeint. A null gives Integer.
        const qlonglong x = v.toLongLong();
        if (v.isNull() || (x >= INT32_MIN && x <= INT32_MAX))
            return {TFieldType::ftInteger, 0};
        return {TFieldType::ftLargeint, 0};
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return {TFieldType::ftFloat, 0};
    case QMetaType::QDate:
        return {TFieldType::ftDate, 0};
    case QMetaType::QTime:
        return {TFieldType::ftTime, 0};
    case QMetaType::QDateTime:
        return {TFieldType::ftDateTime, 0};
    case QMetaType::QByteArray:
        return {TFieldType::ftBlob, 0};
    default:
        break;
    }
    // What remains is treated as text. A reported length of 25 gives String 25; an unknown length,
    // or one of 32768 and more, gives Memo.
    if (length > 0 && length < 32768)
        return {TFieldType::ftString, length};
    return {TFieldType::ftMemo, 0};
}

// Declared types of a SQLite statement's result columns, read from the engine itself.
QList<QByteArray> sqliteDeclaredTypes(const QSqlDatabase& db, const QString& text)
{
    QList<QByteArray> out;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid())
        return out;
    sqlite3* sqlite = *static_cast<sqlite3* const*>(handle.data());
    if (!sqlite)
        return out;
    // The text is prepared a second time on the same connection, but never stepped, so nothing
    // runs twice. The declared types are known as soon as it is prepared.
    const SqliteStatement stmt(sqlite, text.toUtf8());
    if (!stmt.ok())
        return out;
    const int n = sqlite3_column_count(stmt.get());
    // An expression has no declared type: SQLite returns null, which becomes an empty name here
    // and keeps the list aligned with the columns.
    for (int i = 0; i < n; ++i)
        out.append(QByteArray(sqlite3_column_decltype(stmt.get(), i)));
    return out;
}

// Brings the driver's different forms of a date to one. A floating-point number is taken as the
// date value itself; anything outside the listed types is read from its text. An empty result
// means the value is no date, and OpenCursor reports it.
std::optional<TDateTime> driverDate(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::QDateTime:
        return QDateTimeToDateTime(v.toDateTime());
    case QMetaType::QDate:
        return QDateToDateTime(v.toDate());
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        return EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return TDateTime(v.toDouble());
    default:
        return ParseSqliteDate(v.toString());
    }
}

} // namespace

SQuery::SQuery(SDatabase* connection, const QString& name) : connection_(connection)
{
    SetName(name);
}

SQuery::~SQuery() = default;

// Always throws. Callers rely on that: requireConnection uses the pointer, and OpenCursor the
// date, straight after the test that calls it.
void SQuery::fail(const QString& message) const
{
    throw EDatabaseError(MessagePrefix() + message);
}

void SQuery::SetConnection(SDatabase* connection)
{
    if (Active())
        Close();
    connection_ = connection;
    // Another connection may mean another engine kind, and so other conditional sections and
    // parameters.
    prepared_ = false;
}

void SQuery::SetSQL(const QStringList& lines)
{
    if (Active())
        Close();
    sql_ = lines;
    prepared_ = false;
    // The parameters are rebuilt at once so that their values can be set before Prepare or
    // opening. When the text cannot be expanded, the earlier list stays.
    try {
        syncParams(NamedToPositional(ExpandedSQL()).names);
    } catch (const EDatabaseError&) {
        // A malformed conditional text is reported when the statement is prepared.
    }
}

QString SQuery::SQLText() const
{
    return sql_.join(QLatin1Char('\n'));
}

void SQuery::SetSQLText(const QString& text)
{
    SetSQL(text.split(QLatin1Char('\n')));
}

QString SQuery::ExpandedSQL() const
{
    // Without a connection the kind is empty, so sections written for a named engine are left out.
    // Prepare expands again once there is a connection.
    return ExpandConditionalText(SQLText(), connection_ ? connection_->DriverID() : QString());
}

// Makes the parameter list match the statement's names, in order, because bindAndRun finds
// parameters by position. A list that already matches, ignoring case, is left untouched with its
// values.
void SQuery::syncParams(const QStringList& names)
{
    bool same = Params().Count() == names.size();
    for (int i = 0; same && i < names.size(); ++i)
        same = Params().Items(i)->Name().compare(names.at(i), Qt::CaseInsensitive) == 0;
    if (same)
        return;
    TParams rebuilt;
    for (const QString& name : names) {
        TParam* p = rebuilt.CreateParam(TFieldType::ftUnknown, name, TParamType::ptInput);
        // A parameter that was there before keeps its type and value: going from A, B to B, C
        // preserves B and creates C without a type. An unnamed marker has nothing to be found by
        // and starts afresh. SetName follows Assign so that the new statement's spelling stands.
        if (const TParam* old = name.isEmpty() ? nullptr : Params().FindParam(name)) {
            p->Assign(*old);
            p->SetName(name);
        }
    }
    Params().Assign(rebuilt);
}

void SQuery::Prepare()
{
    // Nothing is sent to the database here; only the parameters are brought up to date. The driver
    // identifier is compared too, because it can change on the same connection and select other
    // sections.
    if (prepared_ && preparedConnection_ == connection_ &&
        (!connection_ || preparedDriverId_ == connection_->DriverID()))
        return;
    syncParams(NamedToPositional(ExpandedSQL()).names);
    prepared_ = true;
    preparedConnection_ = connection_;
    preparedDriverId_ = connection_ ? connection_->DriverID() : QString();
}

SDatabase* SQuery::requireConnection()
{
    // A closed connection is opened on demand, so its connect hooks may run from within opening or
    // running a query.
    if (!connection_)
        fail(QStringLiteral("La consulta no tiene conexión de base de datos"));
    if (!connection_->Connected())
        connection_->Open();
    return connection_;
}

namespace {

// Prepares and binds a statement of a query; raises with the database's message.
void bindAndRun(QSqlQuery& q, const PositionalStatement& st, const TParams& params,
                const SDatabase& db, const QString& prefix)
{
    if (!q.prepare(st.text))
        throw EDatabaseError(prefix + db.SafeMessage(q.lastError()));
    for (const int index : st.markerIndex) {
        // The parameter list follows the statement's names in order (syncParams).
        const TParam* p = index < params.Count() ? params.Items(index) : nullptr;
        // A marker with no parameter behind it is bound as NULL.
        Variant value = p ? p->Value() : Variant::Null();
        // A typed parameter sends its value in its own type, so a text "12" on an integer
        // parameter goes as a number. Without a type the value goes as it was given.
        if (p && !value.isClear() && p->DataType() != TFieldType::ftUnknown)
            value = ConvertToDataType(value, p->DataType());
        // A date parameter drops the time of day, which would otherwise spoil comparisons for
        // equality: 13:45 on 1 May is sent as 1 May.
        if (p && p->DataType() == TFieldType::ftDate && !value.isClear())
            value = Variant::fromDate(DateOf(value.toDate()));
        q.addBindValue(db.ToDriverValue(value));
    }
    if (!q.exec())
        throw EDatabaseError(prefix + db.SafeMessage(q.lastError()));
}

} // namespace

void SQuery::OpenCursor()
{
    // The whole answer is read into memory before any field exists, because the type of a column
    // without a declaration depends on its values.
    SDatabase* db = requireConnection();
    const PositionalStatement st = NamedToPositional(ExpandedSQL());
    syncParams(st.names);
    QSqlDatabase handle = db->Handle();
    QSqlQuery q(handle);
    // Each row is read once, in order, so the driver need not keep earlier ones. Qt wants this set
    // before the statement is prepared.
    q.setForwardOnly(true);
    // Counted before running, so a statement the database refuses counts as well.
    ++statementsSent_;
    bindAndRun(q, st, Params(), *db, MessagePrefix());

    const QSqlRecord rec = q.record();
    const int columns = rec.count();
    std::vector<std::vector<QVariant>> rows;
    while (q.next()) {
        std::vector<QVariant> row(columns);
        for (int c = 0; c < columns; ++c)
            row[c] = q.value(c);
        rows.push_back(std::move(row));
    }
    // A read that fails part way (a damaged page) ends the loop as the last row would: it is an
    // error, never a shorter answer.
    if (q.lastError().isValid())
        throw EDatabaseError(MessagePrefix() + db->SafeMessage(q.lastError()));
    // Ends the finished statement before the same text is prepared again for its declared types.
    q.finish();

    std::vector<ColumnType> types(columns);
    const QList<QByteArray> declared = db->EngineKind() == QLatin1String("SQLITE")
                                           ? sqliteDeclaredTypes(handle, st.text)
                                           : QList<QByteArray>();
    for (int c = 0; c < columns; ++c) {
        // The declared type wins; the steps below serve only columns that have none, or one that
        // is not recognised.
        if (c < declared.size())
            types[c] = SqliteColumnTypeOf(declared.at(c));
        if (types[c].type != TFieldType::ftUnknown)
            continue;
        // The first value that is not null decides the type. If all are null, or there are no
        // rows, the record's own empty value still carries the type the driver reports.
        QVariant sample = rec.value(c);
        for (const auto& row : rows) {
            if (!row[c].isNull()) {
                sample = row[c];
                break;
            }
        }
        types[c] = fromDriverValue(sample, rec.field(c).length());
    }

    // Fields set up beforehand are kept. The flag marks those made here, so that CloseCursor drops
    // them and the next statement can bring other columns.
    if (FieldCount() == 0) {
        FieldDefs().Clear();
        for (int c = 0; c < columns; ++c)
            FieldDefs().Add(rec.fieldName(c), types[c].type, types[c].size);
        CreateFieldsFromDefs();
        fieldsFromDefs_ = true;
    }
    // Maps each result column to its field by name. A column without a data field of that name
    // keeps -1 and is skipped while loading.
    std::vector<int> target(columns, -1);
    for (int c = 0; c < columns; ++c) {
        if (TField* f = FindField(rec.fieldName(c)); f && f->FieldKind() == TFieldKind::fkData)
            target[c] = f->Index();
    }

    BeginLoad(int(rows.size()));
    for (const auto& row : rows) {
        LoadRow();
        for (int c = 0; c < columns; ++c) {
            const int f = target[c];
            if (f < 0)
                continue;
            const QVariant& v = row[c];
            if (v.isNull()) {
                LoadNull(f);
                continue;
            }
            const TFieldType ft = Fields().Fields(f)->DataType();
            const bool numeric = v.metaType().id() == QMetaType::LongLong ||
                                 v.metaType().id() == QMetaType::Int ||
                                 v.metaType().id() == QMetaType::Double;
            if (IsIntegerType(ft) || ft == TFieldType::ftFloat || ft == TFieldType::ftCurrency ||
                ft == TFieldType::ftSingle) {
                Variant value;
                try {
                    // Whole numbers go through 64 bits, not double, which is exact only up to
                    // 2^53. Other driver types are converted from their text, such as a decimal
                    // "12.5" delivered as a string.
                    value = numeric ? (v.metaType().id() == QMetaType::Double
                                           ? Variant(v.toDouble())
                                           : Variant::fromInt64(v.toLongLong()))
                                    : Variant(v.toString());
                    value = ConvertToDataType(value, ft);
                } catch (const EConvertError& e) {
                    // The conversion error alone would not tell where it happened, so the value
                    // and the column name are added.
                    fail(QStringLiteral("El valor '%1' del campo %2 no se puede convertir: %3")
                             .arg(v.toString(), rec.fieldName(c), e.Message()));
                }
                if (IsIntegerType(ft))
                    LoadInt(f, value.toInt64());
                else
                    LoadDouble(f, value.toDouble());
            } else if (IsDateTimeType(ft)) {
                const auto d = driverDate(v);
                if (!d)
                    fail(QStringLiteral("El valor '%1' del campo %2 no es una fecha válida")
                             .arg(v.toString(), rec.fieldName(c)));
                LoadDate(f, *d);
            } else if (ft == TFieldType::ftBoolean) {
                LoadBool(f, v.toBool());
            } else if (ft == TFieldType::ftBlob) {
                LoadBytes(f, v.toByteArray());
            } else {
                LoadString(f, v.toString());
            }
        }
    }
    EndLoad();
    // Marks where pending inserts begin: after three fetched rows, pendingRows counts a bookmark
    // whose Row is 3 or more.
    firstNewRow_ = std::int64_t(rows.size());
}

void SQuery::CloseCursor()
{
    firstNewRow_ = 0;
    // Only generated fields are removed; fields the owner declared survive closing and are filled
    // again on the next opening.
    if (fieldsFromDefs_) {
        fieldsFromDefs_ = false;
        ClearFields();
        FieldDefs().Clear();
    }
}

void SQuery::ExecSQL()
{
    // An open result is closed first; this path fetches no rows and keeps only the affected count.
    if (Active())
        Close();
    SDatabase* db = requireConnection();
    const PositionalStatement st = NamedToPositional(ExpandedSQL());
    syncParams(st.names);
    QSqlQuery q(db->Handle());
    ++statementsSent_;
    bindAndRun(q, st, Params(), *db, MessagePrefix());
    rowsAffected_ = q.numRowsAffected();
}

void SQuery::SetCachedUpdates(bool cached)
{
    // The setting decides whether added rows count as pending, so it may not change under an open
    // result. Repeating the current value is accepted.
    if (Active() && cached != cachedUpdates_)
        fail(QStringLiteral("No se pueden cambiar las actualizaciones en caché con la consulta "
                            "abierta"));
    cachedUpdates_ = cached;
}

void SQuery::SetAutoIncField(const QString& fieldName, bool autoInc)
{
    // Names are stored in upper case, and IsAutoIncField looks them up the same way, so case does
    // not matter.
    if (autoInc)
        autoIncFields_.insert(fieldName.toUpper());
    else
        autoIncFields_.remove(fieldName.toUpper());
}

bool SQuery::IsAutoIncField(const QString& fieldName) const
{
    return autoIncFields_.contains(fieldName.toUpper());
}

QString SQuery::updateTable() const
{
    // A name given explicitly wins. Otherwise the first FROM followed by a plain name is used:
    // "select * from rh.empl e" gives "rh.empl". A name in quotes or brackets does not match.
    if (!UpdateTableName.trimmed().isEmpty())
        return UpdateTableName.trimmed();
    static const QRegularExpression fromRe(QStringLiteral("\\bFROM\\s+([A-Za-z_][\\w.]*)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto m = fromRe.match(ExpandedSQL());
    return m.hasMatch() ? m.captured(1) : QString();
}

QList<TBookmark> SQuery::pendingRows()
{
    QList<TBookmark> rows;
    // Closed or uncached queries have no pending rows, so ChangeCount gives 0 and CancelUpdates
    // does nothing.
    if (!Active() || !cachedUpdates_)
        return rows;
    CheckBrowseMode();
    // The walk moves the real cursor, so its place is remembered and restored, with controls
    // disabled meanwhile.
    const TBookmark here = GetBookmark();
    DisableControls();
    First();
    while (!Eof()) {
        const TBookmark bm = GetBookmark();
        if (bm.Row >= firstNewRow_)
            rows.append(bm);
        Next();
    }
    if (BookmarkValid(here))
        GotoBookmark(here);
    EnableControls();
    return rows;
}

int SQuery::ChangeCount()
{
    // Each call walks the whole dataset, which is worth knowing before calling it in a loop.
    return int(pendingRows().size());
}

// Inserts the pending rows and returns how many were not written: 0 means all went in, and 2 of 5
// refused gives 2. A refused row does not stop the others, and its message is added to
// updateErrors_.
int SQuery::ApplyUpdates(int maxErrors)
{
    Q_UNUSED(maxErrors);
    if (!cachedUpdates_)
        fail(QStringLiteral("La consulta no tiene actualizaciones en caché"));
    updateErrors_.clear();
    const QList<TBookmark> rows = pendingRows();
    if (rows.isEmpty())
        return 0;
    SDatabase* db = requireConnection();
    const QString table = updateTable();
    if (table.isEmpty())
        fail(QStringLiteral("No se encontró la tabla de las actualizaciones de la consulta"));

    QStringList columns;
    QList<int> fieldIndexes;
    // The two lists run in parallel: the column at a position takes its value from the field index
    // at the same position. Automatic fields are left out so that the database numbers them.
    for (TField* f : Fields()) {
        if (f->FieldKind() != TFieldKind::fkData || IsAutoIncField(f->FieldName()))
            continue;
        columns.append(f->FieldName());
        fieldIndexes.append(f->Index());
    }
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    // Fields COD and NOM of table EMPL give "INSERT INTO EMPL (COD, NOM) VALUES (?, ?)".
    const QString insert =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));

    // Savepoints keep one refused row from undoing the others where the engine has them.
    const QString kind = db->EngineKind();
    // On the other engines no transaction is started here, so each insert stands or falls by
    // itself.
    const bool savepoints = kind == QLatin1String("SQLITE") || kind == QLatin1String("PG");
    QSqlDatabase handle = db->Handle();
    if (savepoints && !handle.transaction())
        fail(db->SafeMessage(handle.lastError()));

    QList<TBookmark> written;
    DisableControls();
    for (const TBookmark& bm : rows) {
        GotoBookmark(bm);
        QSqlQuery q(handle);
        if (savepoints)
            q.exec(QStringLiteral("SAVEPOINT zentar_cache"));
        // Prepared anew for each row, since the same query object also runs the savepoint
        // commands, which replace its statement.
        bool ok = q.prepare(insert);
        if (ok) {
            for (const int f : fieldIndexes)
                q.addBindValue(db->ToDriverValue(Fields().Fields(f)->AsVariant()));
            ++statementsSent_;
            ok = q.exec();
        }
        if (ok) {
            written.append(bm);
            if (savepoints)
                q.exec(QStringLiteral("RELEASE SAVEPOINT zentar_cache"));
        } else {
            // The message is taken before the rollback, while q still holds the failure.
            updateErrors_.append(db->SafeMessage(q.lastError()));
            if (savepoints) {
                QSqlQuery undo(handle);
                // PostgreSQL refuses further statements in a transaction after an error until it
                // is rolled back to a savepoint. That rollback leaves the savepoint in place, so
                // it is released as well, or one would pile up for each refused row.
                undo.exec(QStringLiteral("ROLLBACK TO SAVEPOINT zentar_cache"));
                undo.exec(QStringLiteral("RELEASE SAVEPOINT zentar_cache"));
            }
        }
    }
    // When the commit fails, no insert has taken effect. All rows stay pending, the single commit
    // message replaces the messages of the rows, and the full count is returned.
    if (savepoints && !handle.commit()) {
        const QString message = db->SafeMessage(handle.lastError());
        handle.rollback();
        EnableControls();
        updateErrors_ = QStringList{message};
        return int(rows.size());
    }
    // Written rows leave the dataset only now, after the commit, so a failure before it loses
    // none. Refused rows remain and can be corrected and applied again.
    for (const TBookmark& bm : written) {
        GotoBookmark(bm);
        Delete();
    }
    EnableControls();
    return int(rows.size() - written.size());
}

void SQuery::CancelUpdates()
{
    // Only rows added since opening are removed; the fetched ones stay.
    const QList<TBookmark> rows = pendingRows();
    if (rows.isEmpty())
        return;
    DisableControls();
    for (const TBookmark& bm : rows) {
        GotoBookmark(bm);
        Delete();
    }
    EnableControls();
    updateErrors_.clear();
}
