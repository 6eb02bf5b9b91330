// The XML form of a dataset packet, as the application server sends a set of rows in one text
// (the error rows of a server-side run, for example):
//
//   <?xml version="1.0" encoding="UTF-8" standalone="yes"?>
//   <DATAPACKET Version="2.0">
//     <METADATA>
//       <FIELDS>
//         <FIELD attrname="COD_EMPL" fieldtype="r8"/>
//         <FIELD attrname="NOM_EMPL" fieldtype="string" WIDTH="25"/>
//         <FIELD attrname="TEX_EROR" fieldtype="bin.hex" SUBTYPE="Text" WIDTH="1"/>
//       </FIELDS>
//       <PARAMS/>
//     </METADATA>
//     <ROWDATA>
//       <ROW COD_EMPL="1001" NOM_EMPL="José" TEX_EROR="línea 1&#13;&#10;línea 2"/>
//     </ROWDATA>
//   </DATAPACKET>
//
// Field types: "i1" "ui1" "i2" "ui2" "i4" "ui4" "i8" (whole numbers), "r8" (SUBTYPE "Money"
// for currency, "Single" for a single), "boolean" ("TRUE" / "FALSE"), "date" ("yyyyMMdd"),
// "time" ("hh:mm:ss" with ".zzz" optional), "dateTime" ("yyyyMMddThh:mm:ss" with ".zzz"
// optional), "string" with WIDTH (SUBTYPE "FixedChar" for fixed-width, "WideText" for wide),
// "bin.hex" with SUBTYPE "Text" (long text, the text itself) or "Binary" (base64). Numbers use a
// point for decimals. A missing attribute in a ROW is a null value.
//
// Reading refuses, with a Spanish message that says where, anything else: XML that is not well
// formed or is followed by more content, a document type declaration, another root, rows
// before the fields, an unknown field type, a field named twice, a row attribute that names no
// field, a value that does not read as its type, a text longer than its width, and packets
// beyond the size limits below. Nothing of a refused packet reaches the dataset.
#pragma once

#include <QByteArray>
#include <QString>

class TDataSet;
class TClientDataSet;

// Bounds of a packet that is read.
constexpr qsizetype kXmlPacketMaxBytes = 64 << 20;
constexpr int kXmlPacketMaxFields = 1024;

// The data fields and the rows of the dataset in its visible order; the cursor returns to its
// record.
QByteArray DataSetToXmlPacket(TDataSet& dataSet);

// Replaces the content of the dataset by the packet's rows and leaves it open on the first row.
// Fields declared beforehand are kept and filled by name (without case; each must be in the
// packet, packet fields beyond them are not read); a dataset without fields gets the packet's.
void LoadXmlPacket(TClientDataSet& dataSet, const QByteArray& packet);
// The same from a text (an encoding named in its declaration is not used).
void LoadXmlPacket(TClientDataSet& dataSet, const QString& packet);
