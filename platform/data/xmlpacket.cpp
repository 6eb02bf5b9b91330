// Writing and reading the XML dataset packet: the field types and value texts of the packet,
// a strict reader that checks the whole packet before the dataset is touched, and the writer.
#include "platform/data/xmlpacket.h"

#include "platform/core/exceptions.h"
#include "platform/core/tdatetime.h"
#include "platform/data/clientdataset.h"
#include "platform/data/field.h"
#include "platform/data/fieldtypetraits.h"

#include <QDate>
#include <QTime>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <vector>

namespace {

// A field as the packet declares it. Its position in the reader's list matters: the values of
// every row are stored in that same order. The width stays 0 when the packet gives none, which is
// accepted for a memo and for types that are not strings.
struct PacketField
{
    QString name;
    TFieldType type = TFieldType::ftUnknown;
    int width = 0;
};

// One pairing of a field type with the names it has in the packet. Writer and reader both search
// the same table, so a type written is read back as itself. The subtype separates types that share
// a fieldtype: "r8" alone is ftFloat, "r8" with "Money" is ftCurrency.
struct TypeName
{
    TFieldType type;
    const char* fieldtype;
    const char* subtype; // nullptr: none
};

// The packet's names of every field type; the first entry of a type is the one written.
const TypeName kTypes[] = {
    {TFieldType::ftShortint, "i1", nullptr},
    {TFieldType::ftByte, "ui1", nullptr},
    {TFieldType::ftSmallint, "i2", nullptr},
    {TFieldType::ftWord, "ui2", nullptr},
    {TFieldType::ftInteger, "i4", nullptr},
    {TFieldType::ftLongWord, "ui4", nullptr},
    {TFieldType::ftLargeint, "i8", nullptr},
    {TFieldType::ftFloat, "r8", nullptr},
    {TFieldType::ftCurrency, "r8", "Money"},
    {TFieldType::ftSingle, "r8", "Single"},
    {TFieldType::ftBoolean, "boolean", nullptr},
    {TFieldType::ftDate, "date", nullptr},
    {TFieldType::ftTime, "time", nullptr},
    {TFieldType::ftDateTime, "dateTime", nullptr},
    {TFieldType::ftString, "string", nullptr},
    {TFieldType::ftFixedChar, "string", "FixedChar"},
    {TFieldType::ftWideString, "string", "WideText"},
    {TFieldType::ftMemo, "bin.hex", "Text"},
    {TFieldType::ftBlob, "bin.hex", "Binary"},
};

// Takes the first entry of the type from the table. A nullptr means the packet has no name for it,
// which the writer turns into an exception.
const TypeName* typeNameOf(TFieldType t)
{
    for (const TypeName& n : kTypes)
        if (n.type == t)
            return &n;
    return nullptr;
}

// The inverse lookup. The fieldtype must match exactly, the subtype without regard to case. An
// entry with no subtype matches only when the packet gives none, so "r8" with "money" is
// ftCurrency, "r8" with an unlisted subtype is ftUnknown, and so is a bare "bin.hex".
TFieldType typeFromNames(QStringView fieldtype, QStringView subtype)
{
    for (const TypeName& n : kTypes) {
        if (fieldtype != QLatin1String(n.fieldtype))
            continue;
        if (n.subtype ? subtype.compare(QLatin1String(n.subtype), Qt::CaseInsensitive) == 0
                      : subtype.isEmpty())
            return n.type;
    }
    return TFieldType::ftUnknown;
}

QString twoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// Eight digits with no separators, padded with zeros because the reader takes the parts by
// position: 5 March 2024 gives "20240305", and the year 45 starts with "0045".
QString dateText(TDateTime dt)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(dt, y, m, d);
    return QStringLiteral("%1").arg(y, 4, 10, QLatin1Char('0')) + twoDigits(m) + twoDigits(d);
}

// Milliseconds are written even when they are zero, so the text is always the longer of the two
// forms the reader takes: 9:05:07 and 30 ms gives "09:05:07.030".
QString timeText(TDateTime dt)
{
    int h = 0, n = 0, s = 0, ms = 0;
    DecodeTime(dt, h, n, s, ms);
    return twoDigits(h) + QLatin1Char(':') + twoDigits(n) + QLatin1Char(':') + twoDigits(s) +
           QLatin1Char('.') + QStringLiteral("%1").arg(ms, 3, 10, QLatin1Char('0'));
}

// The text of a value that is not null; the caller leaves null fields out. What is written here
// must be accepted by PacketReader::value for the same type, so the two switches have to change
// together.
QString valueText(const TField& f)
{
    switch (f.DataType()) {
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftInteger:
    case TFieldType::ftLongWord:
    case TFieldType::ftLargeint:
        return QString::number(f.AsLargeInt());
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftSingle:
        // 17 significant digits are enough to get the same double back when the text is read, at
        // the price of longer texts: 0.1 becomes "0.10000000000000001".
        return QString::number(f.AsFloat(), 'g', 17);
    case TFieldType::ftBoolean:
        return f.AsBoolean() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case TFieldType::ftDate:
        return dateText(f.AsDateTime());
    case TFieldType::ftTime:
        return timeText(f.AsDateTime());
    case TFieldType::ftDateTime:
        return dateText(f.AsDateTime()) + QLatin1Char('T') + timeText(f.AsDateTime());
    case TFieldType::ftBlob:
        // An XML attribute cannot hold arbitrary bytes, so they travel as Base64.
        return QString::fromLatin1(f.AsBytes().toBase64());
    default:
        // Strings and memos go out as plain text, a memo too although its fieldtype is "bin.hex";
        // the XML writer escapes the characters that need it.
        return f.AsString();
    }
}

// Parses a packet into fields and rows without knowing of any dataset. Call read() once; only when
// it returns without throwing are the two lists complete. Each row then has one value per field,
// in the order of the fields.
class PacketReader
{
public:
    // From bytes the XML reader works out the encoding itself; from a QString the text is already
    // decoded.
    explicit PacketReader(const QByteArray& bytes) : r_(bytes) {}
    explicit PacketReader(const QString& text) : r_(text) {}

    // Goes through the packet once, from start to end. METADATA must come before ROWDATA because
    // the row values are converted by the field types, and each may appear only once. ROWDATA may
    // be missing, which gives fields and no rows.
    void read()
    {
        // Up to the root: a document type declaration is refused (no entities of its own).
        while (!r_.atEnd()) {
            const auto t = r_.readNext();
            if (t == QXmlStreamReader::DTD)
                fail(QStringLiteral("el paquete no puede declarar un tipo de documento"));
            if (t == QXmlStreamReader::StartElement)
                break;
        }
        // The loop above also ends on malformed or empty input, so the parser's own error is
        // reported first, rather than a missing root.
        checkXml();
        if (!r_.isStartElement() || r_.name() != QLatin1String("DATAPACKET"))
            fail(QStringLiteral("falta el elemento DATAPACKET"));
        bool metadata = false;
        bool rowdata = false;
        // readNextStartElement returns false both at the end of the parent element and on an XML
        // error. That is why this loop, like the others in the class, is followed by checkXml:
        // without it a truncated packet would pass for a shorter one.
        while (r_.readNextStartElement()) {
            if (r_.name() == QLatin1String("METADATA") && !metadata) {
                readMetadata();
                metadata = true;
            } else if (r_.name() == QLatin1String("ROWDATA") && metadata && !rowdata) {
                readRows();
                rowdata = true;
            } else {
                fail(QStringLiteral("elemento %1 inesperado").arg(r_.name()));
            }
        }
        checkXml();
        if (!metadata)
            fail(QStringLiteral("falta el elemento METADATA"));
        // Nothing but blanks and comments after the root.
        while (!r_.atEnd()) {
            const auto t = r_.readNext();
            if (t == QXmlStreamReader::StartElement ||
                (t == QXmlStreamReader::Characters && !r_.isWhitespace()))
                fail(QStringLiteral("contenido después del fin del paquete"));
        }
        checkXml();
    }

    std::vector<PacketField> fields;
    std::vector<std::vector<Variant>> rows;

private:
    // The line and column are where the parser stands, which may be past the faulty attribute. The
    // detail is filled in last so that a "%1" inside it is not taken for a place marker.
    [[noreturn]] void fail(const QString& what) const
    {
        throw EDatabaseError(
            QStringLiteral("El paquete de datos no es válido (línea %1, columna %2): %3")
                .arg(r_.lineNumber())
                .arg(r_.columnNumber())
                .arg(what));
    }

    void checkXml() const
    {
        if (r_.hasError())
            fail(r_.errorString());
    }

    // FIELDS is required once; a second one falls through to the error branch. PARAMS is skipped
    // with all it contains.
    void readMetadata()
    {
        bool fieldsRead = false;
        while (r_.readNextStartElement()) {
            if (r_.name() == QLatin1String("FIELDS") && !fieldsRead) {
                readFields();
                fieldsRead = true;
            } else if (r_.name() == QLatin1String("PARAMS")) {
                r_.skipCurrentElement();
            } else {
                fail(QStringLiteral("elemento %1 inesperado en METADATA").arg(r_.name()));
            }
        }
        checkXml();
        if (!fieldsRead)
            fail(QStringLiteral("falta el elemento FIELDS"));
    }

    void readFields()
    {
        while (r_.readNextStartElement()) {
            if (r_.name() != QLatin1String("FIELD"))
                fail(QStringLiteral("elemento %1 inesperado en FIELDS").arg(r_.name()));
            // Tested before the field is added, so exactly kXmlPacketMaxFields fields are still
            // accepted.
            if (int(fields.size()) >= kXmlPacketMaxFields)
                fail(QStringLiteral("más de %1 campos").arg(kXmlPacketMaxFields));
            const QXmlStreamAttributes a = r_.attributes();
            PacketField f;
            f.name = a.value(QLatin1String("attrname")).toString();
            if (f.name.trimmed().isEmpty())
                fail(QStringLiteral("un campo sin nombre"));
            // Names are compared without case because rows find their fields that way; two names
            // differing only in case would leave the second unreachable.
            for (const PacketField& o : fields)
                if (o.name.compare(f.name, Qt::CaseInsensitive) == 0)
                    fail(QStringLiteral("el campo %1 aparece dos veces").arg(f.name));
            // A missing attribute reads as empty, so a field with no SUBTYPE matches the entries
            // that have none.
            f.type = typeFromNames(a.value(QLatin1String("fieldtype")),
                                   a.value(QLatin1String("SUBTYPE")));
            if (f.type == TFieldType::ftUnknown)
                fail(QStringLiteral("el campo %1 tiene un tipo desconocido \"%2\"")
                         .arg(f.name, a.value(QLatin1String("fieldtype"))));
            if (a.hasAttribute(QLatin1String("WIDTH"))) {
                bool ok = false;
                f.width = a.value(QLatin1String("WIDTH")).toInt(&ok);
                // Zero passes here and is refused below only for the string types that need a
                // width; the upper limit is 1048576.
                if (!ok || f.width < 0 || f.width > (1 << 20))
                    fail(QStringLiteral("el ancho del campo %1 no es válido").arg(f.name));
            }
            if (IsStringType(f.type) && f.type != TFieldType::ftMemo && f.width <= 0)
                fail(QStringLiteral("el campo %1 no tiene ancho").arg(f.name));
            fields.push_back(f);
            // Moves to the end tag of this FIELD. Without it the next readNextStartElement would
            // meet that end tag, return false and end the loop after the first field.
            r_.skipCurrentElement();
        }
        checkXml();
    }

    // Turns each ROW into a full row of values, finding the field of each attribute by name, so
    // the order of the attributes does not matter.
    void readRows()
    {
        while (r_.readNextStartElement()) {
            if (r_.name() != QLatin1String("ROW"))
                fail(QStringLiteral("elemento %1 inesperado en ROWDATA").arg(r_.name()));
            // Every value starts as Null, so a field the row does not mention stays Null. An
            // attribute present but empty is a value: an empty string for a string field, an error
            // for a number.
            std::vector<Variant> row(fields.size(), Variant::Null());
            for (const QXmlStreamAttribute& a : r_.attributes()) {
                // RowState is not a field value, so it is passed over before the search that
                // refuses unknown names.
                if (a.name() == QLatin1String("RowState"))
                    continue;
                int i = 0;
                while (i < int(fields.size()) &&
                       fields[size_t(i)].name.compare(a.name(), Qt::CaseInsensitive) != 0)
                    ++i;
                if (i == int(fields.size()))
                    fail(QStringLiteral("la fila nombra un campo desconocido %1").arg(a.name()));
                row[size_t(i)] = value(fields[size_t(i)], a.value().toString());
            }
            rows.push_back(std::move(row));
            r_.skipCurrentElement();
        }
        checkXml();
    }

    // Parses as 64 bits first and then applies the range of the field's own type from the traits
    // table, so a number too large for the type is refused instead of cut. Empty text fails the
    // parse.
    Variant wholeNumber(const PacketField& f, const QString& text) const
    {
        bool ok = false;
        const qlonglong v = text.toLongLong(&ok);
        const FieldTypeTraits& t = TraitsOf(f.type);
        if (!ok || v < t.min || v > t.max)
            badValue(f, text);
        return Variant::fromInt64(v);
    }

    QDate date(const PacketField& f, QStringView text) const
    {
        // Eight digits, a year from 1 to 9999.
        bool ok = text.size() == 8 && std::all_of(text.begin(), text.end(),
                                                  [](QChar c) { return c >= u'0' && c <= u'9'; });
        // The digit test comes first because toInt alone would accept signs and blanks. Text that
        // fails it gives 0, 0, 0, which is no valid date. "20240229" passes, while "20230229" is
        // refused by isValid.
        const int y = ok ? text.left(4).toInt() : 0;
        const int m = ok ? text.mid(4, 2).toInt() : 0;
        const int d = ok ? text.mid(6, 2).toInt() : 0;
        const QDate date(y, m, d);
        if (!ok || y < 1 || !date.isValid())
            badValue(f, text.toString());
        return date;
    }

    QTime time(const PacketField& f, QStringView text) const
    {
        // The length picks the format: "09:05:07" has 8 characters and is read without
        // milliseconds, anything longer must have all of ".zzz".
        const QTime t =
            QTime::fromString(text.toString(), text.size() > 8 ? QStringLiteral("hh:mm:ss.zzz")
                                                               : QStringLiteral("hh:mm:ss"));
        if (!t.isValid())
            badValue(f, text.toString());
        return t;
    }

    // Converts the text of an attribute by the declared type of its field, or throws through
    // badValue or fail. Null never comes from here; it is what readRows leaves for an absent
    // attribute.
    Variant value(const PacketField& f, const QString& text) const
    {
        switch (f.type) {
        case TFieldType::ftShortint:
        case TFieldType::ftByte:
        case TFieldType::ftSmallint:
        case TFieldType::ftWord:
        case TFieldType::ftInteger:
        case TFieldType::ftLongWord:
        case TFieldType::ftLargeint:
            return wholeNumber(f, text);
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftSingle: {
            bool ok = false;
            const double v = text.toDouble(&ok);
            if (!ok)
                badValue(f, text);
            return Variant::fromDouble(v);
        }
        case TFieldType::ftBoolean:
            if (text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
                return Variant(true);
            if (text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
                return Variant(false);
            // badValue does not return, so control cannot fall into the date case.
            badValue(f, text);
        case TFieldType::ftDate: {
            const QDate d = date(f, text);
            return Variant::fromDate(EncodeDate(d.year(), d.month(), d.day()));
        }
        case TFieldType::ftTime: {
            const QTime h = time(f, text);
            return Variant::fromDate(EncodeTime(h.hour(), h.minute(), h.second(), h.msec()));
        }
        case TFieldType::ftDateTime: {
            // Splits at the first T: "20240305T09:05:07.030" gives the eight digits of the date
            // and the twelve characters of the time, each checked by its own reader.
            const qsizetype t = text.indexOf(QLatin1Char('T'));
            if (t < 0)
                badValue(f, text);
            const QDate d = date(f, QStringView(text).left(t));
            const QTime h = time(f, QStringView(text).mid(t + 1));
            // Before the zero date (30/12/1899) the time widens the negative number.
            return Variant::fromDate(EncodeDateTime(d.year(), d.month(), d.day(), h.hour(),
                                                    h.minute(), h.second(), h.msec()));
        }
        case TFieldType::ftBlob: {
            // Decoding stops at the first character that is not Base64, instead of skipping it and
            // giving a shorter blob.
            const auto decoded = QByteArray::fromBase64Encoding(
                text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                badValue(f, text.left(20));
            return Variant::fromBinary(*decoded);
        }
        default:
            // The width counts UTF-16 units, as QString does. A memo has no limit of its own.
            if (f.type != TFieldType::ftMemo && text.size() > f.width)
                fail(QStringLiteral("el valor del campo %1 pasa de %2 caracteres")
                         .arg(f.name)
                         .arg(f.width));
            return Variant(text);
        }
    }

    // Only the first 40 characters of the value are quoted, to keep the message short. All three
    // texts are filled in by one call, so a "%2" inside the value is left as it is.
    [[noreturn]] void badValue(const PacketField& f, const QString& text) const
    {
        fail(QStringLiteral("el valor \"%1\" no es válido para el campo %2 (%3)")
                 .arg(text.left(40), f.name, FieldTypeName(f.type)));
    }

    QXmlStreamReader r_;
};

} // namespace

// Writes the data fields as metadata and then, if the dataset is open, all the records it walks
// from First to Eof. A closed dataset gives an empty ROWDATA. Fields of other kinds are left out.
// The text is built in a local buffer, so an exception gives the caller no partial packet.
QByteArray DataSetToXmlPacket(TDataSet& dataSet)
{
    std::vector<TField*> data;
    for (TField* f : dataSet.Fields())
        if (f->FieldKind() == TFieldKind::fkData)
            data.push_back(f);

    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeStartElement(QStringLiteral("DATAPACKET"));
    w.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    w.writeStartElement(QStringLiteral("METADATA"));
    w.writeStartElement(QStringLiteral("FIELDS"));
    for (TField* f : data) {
        const TypeName* n = typeNameOf(f->DataType());
        // Met while the metadata is written, so an unsupported type stops the work before the
        // cursor has moved.
        if (!n)
            throw EDatabaseError(
                QStringLiteral("El campo %1 es de un tipo que el paquete de datos no admite")
                    .arg(f->FieldName()));
        w.writeEmptyElement(QStringLiteral("FIELD"));
        w.writeAttribute(QStringLiteral("attrname"), f->FieldName());
        w.writeAttribute(QStringLiteral("fieldtype"), QString::fromLatin1(n->fieldtype));
        if (n->subtype)
            w.writeAttribute(QStringLiteral("SUBTYPE"), QString::fromLatin1(n->subtype));
        if (IsStringType(f->DataType()))
            w.writeAttribute(
                QStringLiteral("WIDTH"),
                QString::number(f->DataType() == TFieldType::ftMemo ? 1 : std::max(f->Size(), 1)));
    }
    w.writeEndElement(); // FIELDS
    w.writeEmptyElement(QStringLiteral("PARAMS"));
    w.writeEndElement(); // METADATA
    w.writeStartElement(QStringLiteral("ROWDATA"));
    if (dataSet.Active()) {
        // The walk moves the dataset's own cursor, so the current record is remembered here and
        // restored below. Controls stay disabled meanwhile, and are enabled again on both the
        // normal path and the exception path.
        const TBookmark mark = dataSet.GetBookmark();
        dataSet.DisableControls();
        try {
            for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
                w.writeEmptyElement(QStringLiteral("ROW"));
                // A null field gets no attribute, which is how the packet tells Null from an empty
                // string.
                for (TField* f : data)
                    if (!f->IsNull())
                        w.writeAttribute(f->FieldName(), valueText(*f));
            }
        } catch (...) {
            dataSet.EnableControls();
            throw;
        }
        // An empty dataset has no record to go back to.
        if (!dataSet.IsEmpty())
            dataSet.GotoBookmark(mark);
        dataSet.EnableControls();
    }
    w.writeEndElement(); // ROWDATA
    w.writeEndElement(); // DATAPACKET
    w.writeEndDocument();
    return out;
}

namespace {

// Replaces the contents of the dataset by those of the packet. The steps go from harmless to
// destructive: parse everything, match the declared fields, and only then close, create and fill.
// An error in the first two leaves the dataset as it was; one while filling leaves it closed.
void loadPacket(TClientDataSet& dataSet, PacketReader& reader)
{
    reader.read();

    // Declared fields must all be found before anything changes.
    const bool declared = dataSet.Fields().Count() > 0;
    // Pairs each dataset field with its column in the packet, as the two may be in different
    // orders. Packet fields the dataset does not declare get no pair and are ignored.
    std::vector<std::pair<int, int>> targets; // field index, packet index
    if (declared) {
        for (TField* f : dataSet.Fields()) {
            if (f->FieldKind() != TFieldKind::fkData)
                continue;
            int i = 0;
            // compare gives 0 for equal names, so the loop runs on while they differ.
            while (i < int(reader.fields.size()) &&
                   reader.fields[size_t(i)].name.compare(f->FieldName(), Qt::CaseInsensitive))
                ++i;
            if (i == int(reader.fields.size()))
                throw EDatabaseError(QStringLiteral("El paquete de datos no trae el campo %1 de %2")
                                         .arg(f->FieldName(), dataSet.Name()));
            targets.emplace_back(f->Index(), i);
        }
    }
    dataSet.Close();
    // With no fields declared, the packet's own definitions become the fields of the dataset. This
    // has to come before CreateDataSet, which builds on them.
    if (!declared) {
        for (size_t i = 0; i < reader.fields.size(); ++i) {
            const PacketField& f = reader.fields[i];
            TField* made = dataSet.AddField(
                f.name, f.type, IsStringType(f.type) && f.type != TFieldType::ftMemo ? f.width : 0);
            targets.emplace_back(made->Index(), int(i));
        }
    }
    dataSet.CreateDataSet();
    dataSet.DisableControls();
    try {
        for (const std::vector<Variant>& row : reader.rows) {
            dataSet.Append();
            // Null values are assigned too. The value was checked against the packet's type; a
            // declared field may have another type, so the assignment can still throw.
            for (const auto& [field, index] : targets)
                dataSet.Fields().Fields(field)->SetAsVariant(row[size_t(index)]);
            dataSet.Post();
        }
    } catch (...) {
        dataSet.EnableControls();
        dataSet.Close();
        throw;
    }
    dataSet.EnableControls();
    dataSet.First();
}

} // namespace

// The size is tested before the parser is built, so an oversized packet costs no parsing and
// leaves the dataset untouched. A packet of exactly the limit is accepted.
void LoadXmlPacket(TClientDataSet& dataSet, const QByteArray& packet)
{
    if (packet.size() > kXmlPacketMaxBytes)
        throw EDatabaseError(
            QStringLiteral("El paquete de datos pasa de %1 bytes").arg(kXmlPacketMaxBytes));
    PacketReader reader(packet);
    loadPacket(dataSet, reader);
}

// The same limit counts UTF-16 units here instead of bytes, so a text may take up to twice as much
// memory as the largest byte packet.
void LoadXmlPacket(TClientDataSet& dataSet, const QString& packet)
{
    if (packet.size() > kXmlPacketMaxBytes)
        throw EDatabaseError(
            QStringLiteral("El paquete de datos pasa de %1 caracteres").arg(kXmlPacketMaxBytes));
    PacketReader reader(packet);
    loadPacket(dataSet, reader);
}
