// Fuzz target: the settings file reader. Any bytes written as a settings file read as sections,
// keys and values that find each other again; a value rewritten, a key added, a key deleted and
// a section added change what they name and leave every other section reading as it did.
#include "platform/os/inifile.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QString& fileName()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zentar-fuzz-ini-XXXXXX"));
    static const QString name = dir.filePath(QStringLiteral("ajustes.ini"));
    return name;
}

// A broken promise stops the run with the line that holds it.
#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "fuzz_inifile.cpp:%d: %s\n", __LINE__, #condition);               \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// A write that fails says why before the run stops.
#define CHECK_WRITE(ini, write)                                                                    \
    do {                                                                                           \
        if (!(write))                                                                              \
            std::fprintf(stderr, "%s\n", qPrintable((ini).ErrorString()));                         \
        CHECK((ini).ErrorString().isEmpty());                                                      \
    } while (false)

// Every section's entries as ReadSectionValues gives them (the first section of a name).
QMap<QString, QStringList> entries(const TIniFile& ini)
{
    QMap<QString, QStringList> all;
    for (const QString& s : ini.ReadSections())
        if (!all.contains(s.toCaseFolded()))
            all.insert(s.toCaseFolded(), ini.ReadSectionValues(s));
    return all;
}

QString keyOf(const QString& entry)
{
    return entry.left(entry.indexOf('='));
}

// entries with the first entry of key replaced by key=value (added at the end when missing),
// or removed when value is null.
QStringList changed(QStringList list, const QString& key, const QString& value)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (keyOf(list[i]).compare(key, Qt::CaseInsensitive) == 0) {
            if (value.isNull())
                list.removeAt(i);
            else
                list[i] = keyOf(list[i]) + '=' + value;
            return list;
        }
    }
    if (!value.isNull())
        list << key + '=' + value;
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        QFile f(fileName());
        CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        CHECK(f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    }
    TIniFile ini(fileName());
    const QStringList sections = ini.ReadSections();
    for (const QString& s : sections) {
        CHECK(ini.SectionExists(s));
        const QStringList keys = ini.ReadSection(s);
        CHECK(keys.size() == ini.ReadSectionValues(s).size());
        for (const QString& k : keys) {
            CHECK(ini.ValueExists(s, k));
            (void)ini.ReadInteger(s, k, -1);
        }
    }
    if (sections.isEmpty() || size % 4 == 0) {
        // A new section at the end.
        const QString s = QStringLiteral("Sección nueva");
        if (ini.SectionExists(s))
            return 0;
        QMap<QString, QStringList> want = entries(ini);
        CHECK_WRITE(ini, ini.WriteString(s, QStringLiteral("Clave"), QStringLiteral("valor")));
        CHECK(ini.ReadString(s, QStringLiteral("Clave"), QString()) == QLatin1String("valor"));
        want.insert(s.toCaseFolded(), {QStringLiteral("Clave=valor")});
        CHECK(entries(ini) == want);
        CHECK(ini.ReadSections() == sections + QStringList{s});
        return 0;
    }

    const QString s = sections[qsizetype(size % std::size_t(sections.size()))];
    const QStringList keys = ini.ReadSection(s);
    QMap<QString, QStringList> want = entries(ini);
    if (!keys.isEmpty()) {
        // The value of a key rewritten.
        const QString k = keys[qsizetype(size / 4 % std::size_t(keys.size()))];
        const QString v = QStringLiteral("valor 'nuevo' ñ");
        CHECK_WRITE(ini, ini.WriteString(s, k, v));
        CHECK(ini.ReadString(s, k, QString()) == v);
        want[s.toCaseFolded()] = changed(want[s.toCaseFolded()], k, v);
        CHECK(entries(ini) == want);
        // ... and deleted.
        CHECK_WRITE(ini, ini.DeleteKey(s, k));
        want[s.toCaseFolded()] = changed(want[s.toCaseFolded()], k, QString());
        CHECK(entries(ini) == want);
    }
    // A key added to the section.
    const QString k = QStringLiteral("Clave_Añadida");
    if (ini.ValueExists(s, k))
        return 0;
    CHECK_WRITE(ini, ini.WriteInteger(s, k, -42));
    CHECK(ini.ReadInteger(s, k, 0) == -42);
    want[s.toCaseFolded()] = changed(want[s.toCaseFolded()], k, QStringLiteral("-42"));
    CHECK(entries(ini) == want);
    CHECK(ini.ReadSections() == sections);
    return 0;
}
