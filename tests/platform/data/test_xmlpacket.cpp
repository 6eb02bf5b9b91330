// The XML dataset packet: every field type written and read back with nulls, long texts and
// accents; declared fields filled by name; malformed or oversized packets refused with the
// dataset left as it was.
#include "platform/core/exceptions.h"
#include "platform/core/tdatetime.h"
#include "platform/data/clientdataset.h"
#include "platform/data/field.h"
#include "platform/data/xmlpacket.h"

#include <gtest/gtest.h>

namespace {

// Head of the packets built by paquete. Its fields give the refused rows something to break: an
// i4, a string of width 5, a date and a binary. The XML declaration is exactly 38 characters long,
// and the "dtd" case cuts it off with mid(38) to put its own in place, so a change to that first
// tag must be carried there.
const char* const kCabecera =
    "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"TEX_EROR\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\" WIDTH=\"1\"/>"
    "<FIELD attrname=\"COD_EMPL\" fieldtype=\"i4\"/>"
    "<FIELD attrname=\"NOM\" fieldtype=\"string\" WIDTH=\"5\"/>"
    "<FIELD attrname=\"FEC\" fieldtype=\"date\"/>"
    "<FIELD attrname=\"BIN\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>"
    "</FIELDS><PARAMS/></METADATA>";

QByteArray paquete(const char* filas, const char* fin = "</DATAPACKET>")
{
    // Starting from a QByteArray turns the whole chain into concatenation; two plain char pointers
    // cannot be added.
    return QByteArray(kCabecera) + "<ROWDATA>" + filas + "</ROWDATA>" + fin;
}

} // namespace

// One full record and one of nulls are written, then read first into a dataset without fields,
// which must take names, types and sizes from the packet, and then into one that declares a single
// field.
TEST(XmlPacket, TodosLosTiposIdaYVuelta)
{
    TClientDataSet origen;
    origen.SetName(QStringLiteral("Origen"));
    // The values given to AppendRecord below go by position, so a field inserted or moved here
    // needs its value inserted or moved too.
    origen.AddField(QStringLiteral("I1"), TFieldType::ftShortint);
    origen.AddField(QStringLiteral("U1"), TFieldType::ftByte);
    origen.AddField(QStringLiteral("I2"), TFieldType::ftSmallint);
    origen.AddField(QStringLiteral("U2"), TFieldType::ftWord);
    origen.AddField(QStringLiteral("I4"), TFieldType::ftInteger);
    origen.AddField(QStringLiteral("U4"), TFieldType::ftLongWord);
    origen.AddField(QStringLiteral("I8"), TFieldType::ftLargeint);
    origen.AddField(QStringLiteral("R8"), TFieldType::ftFloat);
    origen.AddField(QStringLiteral("MON"), TFieldType::ftCurrency);
    origen.AddField(QStringLiteral("BOO"), TFieldType::ftBoolean);
    origen.AddField(QStringLiteral("FEC"), TFieldType::ftDate);
    origen.AddField(QStringLiteral("HOR"), TFieldType::ftTime);
    origen.AddField(QStringLiteral("FYH"), TFieldType::ftDateTime);
    origen.AddField(QStringLiteral("STR"), TFieldType::ftString, 20);
    origen.AddField(QStringLiteral("FIJ"), TFieldType::ftFixedChar, 8);
    origen.AddField(QStringLiteral("MEM"), TFieldType::ftMemo);
    origen.AddField(QStringLiteral("BLO"), TFieldType::ftBlob);
    origen.CreateDataSet();
    const TDateTime fyh = EncodeDateTime(2024, 2, 29, 23, 59, 58, 125);
    // Holds what an XML attribute changes when it is not escaped: markup signs, quotes, and a CR
    // LF that a parser turns into blanks unless it is written as character references. The double
    // blank, the accents and a character beyond 16 bits must also come back as they were.
    const QString memo = QStringLiteral("<b>1001</b>  línea & \"uno\"\r\nlínea dos 😀");
    // Values at the edges of their types: -32768 is the lowest 16-bit number, 65535 the highest
    // unsigned one, and 4000000000 does not fit a signed 32-bit integer. -1/3 has no finite
    // decimal form, so it needs enough digits to read back equal. The binary value states its
    // length of 3 because its first byte is zero, where a C string would end.
    origen.AppendRecord(
        {Variant(-5), Variant(200), Variant(-32768), Variant(65535), Variant(-2000000000),
         Variant::fromLongWord(4000000000u), Variant::fromInt64(9000000000000LL),
         Variant::fromDouble(-1.0 / 3), Variant::fromDouble(12.34), Variant(true),
         Variant::fromDate(EncodeDate(1999, 12, 31)), Variant::fromDate(EncodeTime(7, 8, 9, 10)),
         Variant::fromDate(fyh), Variant(QStringLiteral("Peña")), Variant(QStringLiteral("AB  ")),
         Variant(memo), Variant::fromBinary(QByteArray("\x00\xff\x10", 3))});
    origen.Append();
    origen.Post(); // a row of nulls

    const QByteArray xml = DataSetToXmlPacket(origen);
    TClientDataSet destino; // no fields: the packet's
    destino.SetName(QStringLiteral("Destino"));
    LoadXmlPacket(destino, xml);
    ASSERT_EQ(2, destino.RecordCount());
    ASSERT_EQ(origen.Fields().Count(), destino.Fields().Count());
    origen.First();
    // Both cursors step together, but the loop ends by destino alone. The two records asserted
    // above keep it from passing on an empty dataset.
    for (destino.First(); !destino.Eof(); destino.Next(), origen.Next()) {
        for (int i = 0; i < origen.Fields().Count(); ++i) {
            TField* a = origen.Fields().Fields(i);
            TField* b = destino.Fields().Fields(i);
            EXPECT_EQ(a->DataType(), b->DataType()) << a->FieldName().toStdString();
            // Compared apart from the text, since a null and an empty text could look alike
            // through AsString.
            EXPECT_EQ(a->IsNull(), b->IsNull()) << a->FieldName().toStdString();
            // The bytes 00 ff 10 are not text, so a blob is compared raw.
            if (a->DataType() == TFieldType::ftBlob)
                EXPECT_EQ(a->AsBytes(), b->AsBytes());
            else
                EXPECT_EQ(a->AsString(), b->AsString()) << a->FieldName().toStdString();
        }
    }
    // The loop left the cursor past the end. The first record is now checked against the original
    // values, because comparing both sides as text could hide a loss that the conversion makes on
    // both.
    destino.First();
    EXPECT_EQ(memo, destino.FieldByName(QStringLiteral("MEM"))->AsString());
    EXPECT_DOUBLE_EQ(fyh.Value, destino.FieldByName(QStringLiteral("FYH"))->AsDateTime().Value);
    // The width comes from the packet's metadata; "Peña" alone would suggest 4.
    EXPECT_EQ(20, destino.FieldByName(QStringLiteral("STR"))->Size());

    // Declared fields are filled by name without case, the rest of the packet is not read.
    TClientDataSet aux;
    aux.SetName(QStringLiteral("CdsRptErrorAux"));
    aux.AddField(QStringLiteral("mem"), TFieldType::ftMemo);
    // This load goes in as a QString and the repeat below as bytes, so both ways in are covered.
    LoadXmlPacket(aux, QString::fromUtf8(xml));
    ASSERT_EQ(1, aux.Fields().Count());
    EXPECT_EQ(memo, aux.FieldByName(QStringLiteral("mem"))->AsString());
    // Replaced, not added to.
    LoadXmlPacket(aux, xml);
    EXPECT_EQ(2, aux.RecordCount());
}

// A date and time reads as that moment either side of the zero date (30/12/1899), where the
// time of a negative value counts forwards from its day, and is written back as the same text.
TEST(XmlPacket, FechaYHoraAntesYDespuesDelDiaCero)
{
    struct Caso
    {
        const char* texto;
        TDateTime esperada;
    };
    // The second case is day -1 with a quarter of a day counted forwards, held as -1.25 and not as
    // -0.75. The third lies one millisecond short of the end of day zero, where the sign changes
    // nothing yet.
    const Caso casos[] = {
        {"04220301T00:00:05.000", EncodeDateTime(422, 3, 1, 0, 0, 5, 0)},
        {"18991229T06:00:00.000", EncodeDateTime(1899, 12, 29, 6, 0, 0, 0)},
        {"18991230T23:59:59.999", EncodeDateTime(1899, 12, 30, 23, 59, 59, 999)},
        {"20240229T12:30:00.250", EncodeDateTime(2024, 2, 29, 12, 30, 0, 250)},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        // Written by hand, so that reading is checked against a known text and not against what
        // the writer produces.
        const QByteArray xml =
            QByteArray("<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"FYH\" "
                       "fieldtype=\"dateTime\"/></FIELDS></METADATA><ROWDATA><ROW FYH=\"") +
            c.texto + "\"/></ROWDATA></DATAPACKET>";
        TClientDataSet ds;
        LoadXmlPacket(ds, xml);
        EXPECT_DOUBLE_EQ(c.esperada.Value,
                         ds.FieldByName(QStringLiteral("FYH"))->AsDateTime().Value);
        // The closing quote is part of the searched text: extra digits or a missing fraction would
        // not match.
        EXPECT_TRUE(DataSetToXmlPacket(ds).contains(QByteArray("FYH=\"") + c.texto + '"'));
    }
}

TEST(XmlPacket, PaquetesMalFormadosSeRechazan)
{
    struct Caso
    {
        const char* nombre;
        QByteArray xml;
        // A piece of the expected message, which shows that the packet was refused for this reason
        // and not for another.
        const char* dice;
    };
    // A packet that is accepted as it stands; the first cases damage it, so the damage alone
    // explains the refusal.
    const QByteArray bien = paquete("<ROW TEX_EROR=\"a\"/>");
    // "cortado" drops 8 of the 13 characters of the closing tag and leaves "</DAT". 3000000000 is
    // past 2147483647, the highest i4. "-0240301" and "+0240301" have the eight characters of a
    // date, so a check of the length alone would let them in.
    const Caso casos[] = {
        {"cortado", bien.left(bien.size() - 8), "no es válido"},
        {"vacío", QByteArray(), "no es válido"},
        {"basura después", bien + "<ROW/>", "no es válido"},
        {"dtd", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"eeee\">]>" + bien.mid(38),
         "tipo de documento"},
        {"otra raíz", "<?xml version=\"1.0\"?><PAQUETE/>", "DATAPACKET"},
        {"filas antes de campos",
         "<DATAPACKET><ROWDATA><ROW/></ROWDATA><METADATA><FIELDS/></METADATA></DATAPACKET>",
         "ROWDATA"},
        {"sin metadatos", "<DATAPACKET></DATAPACKET>", "METADATA"},
        {"tipo desconocido",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"xml\"/></FIELDS>"
         "</METADATA><ROWDATA/></DATAPACKET>",
         "tipo desconocido"},
        {"campo dos veces",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"i4\"/><FIELD "
         "attrname=\"a\" fieldtype=\"i2\"/></FIELDS></METADATA><ROWDATA/></DATAPACKET>",
         "dos veces"},
        {"texto sin ancho",
         "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"string\"/></FIELDS>"
         "</METADATA><ROWDATA/></DATAPACKET>",
         "ancho"},
        {"campo desconocido en fila", paquete("<ROW OTRO=\"1\"/>"), "campo desconocido"},
        {"entero mal", paquete("<ROW COD_EMPL=\"12x\"/>"), "COD_EMPL"},
        {"entero grande", paquete("<ROW COD_EMPL=\"3000000000\"/>"), "COD_EMPL"},
        {"fecha mal", paquete("<ROW FEC=\"20240230\"/>"), "FEC"},
        {"año negativo", paquete("<ROW FEC=\"-0240301\"/>"), "FEC"},
        {"año cero", paquete("<ROW FEC=\"00000301\"/>"), "FEC"},
        {"fecha con signo", paquete("<ROW FEC=\"+0240301\"/>"), "FEC"},
        {"texto largo", paquete("<ROW NOM=\"123456\"/>"), "5 caracteres"},
        {"base64 mal", paquete("<ROW BIN=\"@@@\"/>"), "BIN"},
        {"elemento extraño", paquete("<FILA/>"), "FILA"},
    };
    for (const Caso& c : casos) {
        // Only TEX_EROR is declared, yet the bad values of COD_EMPL, NOM, FEC and BIN must be
        // refused too: a packet is judged whole, not just by the fields the dataset takes.
        TClientDataSet ds;
        ds.SetName(QStringLiteral("CdsRptErrorAux"));
        ds.AddField(QStringLiteral("TEX_EROR"), TFieldType::ftMemo);
        ds.CreateDataSet();
        ds.AppendRecord({Variant(QStringLiteral("previo"))});
        try {
            LoadXmlPacket(ds, c.xml);
            ADD_FAILURE() << c.nombre << ": sin error";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.dice)))
                << c.nombre << ": " << e.what();
        }
        // Nothing of a refused packet reaches the dataset.
        ASSERT_TRUE(ds.Active()) << c.nombre;
        EXPECT_EQ(1, ds.RecordCount()) << c.nombre;
        // The earlier text must survive as well as the count, since one record replaced by another
        // would still count 1.
        EXPECT_EQ(QStringLiteral("previo"), ds.FieldByName(QStringLiteral("TEX_EROR"))->AsString());
    }

    // A declared field the packet does not bring.
    TClientDataSet falta;
    // The packet in bien has five fields and none of this name. A declared field left without a
    // source is an error, not a column of nulls.
    falta.SetName(QStringLiteral("Falta"));
    falta.AddField(QStringLiteral("TXT_OTRO"), TFieldType::ftMemo);
    EXPECT_THROW(LoadXmlPacket(falta, bien), EDatabaseError);
    // Beyond the size bound nothing is parsed.
    TClientDataSet grande;
    EXPECT_THROW(LoadXmlPacket(grande, QByteArray(kXmlPacketMaxBytes + 1, ' ')), EDatabaseError);
}
