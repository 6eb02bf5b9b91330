// Settings files, suite paths, the per-user registry and library names.
#include "platform/os/inifile.h"
#include "platform/os/installroot.h"
#include "platform/os/library.h"
#include "platform/os/outputfile.h"
#include "platform/os/registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// The file tests work in a temporary folder: write puts raw bytes in a.ini, the class under test
// reads or edits that path, and read brings the raw bytes back, so layout and line ends are
// checked as well as values. Settings are checked first, with a fault armed for one write and
// disarmed before the next. The rest check that suite paths map under ZENTAR_HOME, that registry
// values outlive the object that wrote them, and that library names take their .so form.
QString write(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath("a.ini");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

QByteArray read(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

TEST(IniFile, ReadsWithoutCaseTrimsAndUnquotes)
{
    QTemporaryDir dir;
    // The space after clWhite is outside quotes and gets trimmed; the one in Nombre is inside them
    // and stays. ColorFilaA appears in two sections, so a lookup that ignored the section would
    // show.
    const QString p = write(dir, "; comentario\r\n[Grilla]\r\nColorFilaA = clWhite \r\n"
                                 "Nombre=\"con espacios \"\r\nVacio=\r\nHex=$1F\r\nMal=12x\r\n"
                                 "[OTRA]\r\nColorFilaA=otra\r\n");
    const TIniFile ini(p);
    struct Case
    {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"GRILLA", "colorfilaa", "clWhite"},
        {"grilla", "NOMBRE", "con espacios "},
        {"GRILLA", "Vacio", ""},
        {"OTRA", "ColorFilaA", "otra"},
        {"GRILLA", "Falta", "def"},
        {"NOHAY", "ColorFilaA", "def"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.expected) << c.key;
    // $ marks hexadecimal: 1 * 16 + 15 = 31. 12x is not a number as a whole, so the default 7
    // comes back, not 12.
    EXPECT_EQ(ini.ReadInteger("GRILLA", "Hex", 0), 31);
    EXPECT_EQ(ini.ReadInteger("GRILLA", "Mal", 7), 7);
    EXPECT_FALSE(ini.ReadBool("GRILLA", "Vacio", false));
    EXPECT_TRUE(ini.SectionExists("otra"));
    EXPECT_TRUE(ini.ValueExists("grilla", "VACIO"));
    // Names come back in the file's order and spelling, though lookups ignore case.
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Grilla", "OTRA"}));
    EXPECT_EQ(ini.ReadSection("GRILLA").size(), 5);
}

TEST(IniFile, WritesKeepOtherLinesAndCase)
{
    QTemporaryDir dir;
    const QString p = write(dir, "; nota\n[Grilla]\nColorFilaA=clWhite\n\n[Otra]\nX=1\n");
    TIniFile ini(p);
    ASSERT_TRUE(ini.WriteString("GRILLA", "colorfilaa", "clRed"));
    // A new key goes after the last key of its section, before the blank line that parts it from
    // [Otra].
    ASSERT_TRUE(ini.WriteString("GRILLA", "ColorFoco", "clBlue"));
    ASSERT_TRUE(ini.WriteInteger("Nueva", "N", 5));
    EXPECT_EQ(read(p), "; nota\n[Grilla]\nColorFilaA=clRed\nColorFoco=clBlue\n\n[Otra]\nX=1\n"
                       "\n[Nueva]\nN=5\n");
    ASSERT_TRUE(ini.DeleteKey("otra", "x"));
    ASSERT_TRUE(ini.EraseSection("NUEVA"));
    EXPECT_FALSE(ini.SectionExists("Nueva"));
    EXPECT_FALSE(ini.ValueExists("Otra", "X"));
    // The folder sub is not there yet, so the write has to make it. A second object then reads the
    // value, which proves it reached the disk.
    EXPECT_TRUE(TIniFile(dir.filePath("sub/nuevo.ini")).WriteBool("S", "B", true));
    EXPECT_TRUE(TIniFile(dir.filePath("sub/nuevo.ini")).ReadBool("S", "B", false));
    EXPECT_FALSE(TIniFile("/proc/no/se/puede.ini").WriteString("S", "K", "V"));
}

// A write the disk refuses leaves the file as it was and says why; a file written is the
// owner's only.
TEST(IniFile, AFailedWriteKeepsTheFileAndSaysWhy)
{
    QTemporaryDir dir;
    const QString p = write(dir, "[Grilla]\nColorFilaA=clWhite\n");
    TIniFile ini(p);
    // The fifth byte is refused, so the write breaks off partway and not at its start.
    OutputFileFaults::arm(OutputFileFaults::Point::Write, 5, ENOSPC);
    EXPECT_FALSE(ini.WriteString("Grilla", "ColorFilaA", "clRed"));
    OutputFileFaults::disarm();
    EXPECT_EQ(read(p), "[Grilla]\nColorFilaA=clWhite\n");
    EXPECT_EQ(ini.ErrorString(),
              QString("No se pudo escribir en el archivo %1: no queda espacio en el disco de la "
                      "carpeta %2. Libere espacio o elija otra carpeta")
                  .arg(p, dir.path()));
    // Hidden files are counted too, so a leftover temporary would make this 2.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    ASSERT_TRUE(ini.WriteString("Grilla", "ColorFilaA", "clRed"));
    // A write that succeeds clears the message of the failed one.
    EXPECT_TRUE(ini.ErrorString().isEmpty());
    // Qt reports the owner's bits a second time as the current user's; together they mean mode
    // 0600.
    EXPECT_EQ(QFile::permissions(p), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ReadUser | QFileDevice::WriteUser);
    TIniFile enProc("/proc/no/se/puede.ini");
    EXPECT_FALSE(enProc.WriteString("S", "K", "V"));
    EXPECT_TRUE(enProc.ErrorString().startsWith("No se pudo crear el archivo /proc/no/se/"))
        << enProc.ErrorString().toStdString();
}

TEST(IniFile, ReadsWindows1252Files)
{
    QTemporaryDir dir;
    // The byte f3 is ó in Windows-1252. Followed by m it is not valid UTF-8, so decoding the file
    // as UTF-8 would lose the letter.
    const QString p = write(dir, "[S]\nK=N\xf3mina\n");
    EXPECT_EQ(TIniFile(p).ReadString("S", "K", ""), QString::fromUtf8("Nómina"));
}

TEST(SuitePaths, MapUnderTheRootWithoutCase)
{
    QTemporaryDir dir;
    qputenv("ZENTAR_HOME", dir.path().toUtf8());
    EXPECT_EQ(ZentarRoot(), dir.path());
    struct Case
    {
        const char* windows;
        const char* relative;
    };
    // The drive goes, and so does a first folder called Zentar in any case. The whole name must
    // match, so ZentarX stays.
    const Case cases[] = {
        {"C:\\Zentar\\Version\\Textos.ini", "/Version/Textos.ini"},
        {"c:\\zentar\\Vire\\nm\\wrk", "/Vire/nm/wrk"},
        {"D:\\otro\\a.txt", "/otro/a.txt"},
        {"C:\\ZentarX\\a", "/ZentarX/a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapSuitePath(c.windows), dir.path() + c.relative) << c.windows;
    EXPECT_EQ(MapSuitePath("/tmp/x"), "/tmp/x");
    // With the file on disk, a name in another case is answered with the spelling the disk has.
    QDir().mkpath(dir.filePath("Version"));
    QFile f(dir.filePath("Version/Textos.ini"));
    f.open(QIODevice::WriteOnly);
    f.close();
    EXPECT_EQ(MapSuitePath("c:\\Zentar\\version\\textos.ini"), dir.filePath("Version/Textos.ini"));
}

TEST(Registry, KeysOpenWithoutCreatingAndValuesPersist)
{
    QTemporaryDir dir;
    TRegistry reg(dir.filePath("reg.ini"));
    EXPECT_FALSE(reg.KeyExists("CoSymUndoAsq"));
    EXPECT_FALSE(reg.OpenKey("CoSymUndoAsq", false));
    EXPECT_FALSE(reg.KeyExists("CoSymUndoAsq"));
    ASSERT_TRUE(reg.OpenKey("CoSymUndoAsq", true));
    EXPECT_TRUE(reg.ReadString("CusVerK").isEmpty());
    ASSERT_TRUE(reg.WriteString("CusVerK", "abc"));
    // A second object on the same file sees the value. Opened read-only, it refuses to write.
    TRegistry other(dir.filePath("reg.ini"));
    ASSERT_TRUE(other.OpenKeyReadOnly("cosymundoasq"));
    EXPECT_EQ(other.ReadString("cusverk"), "abc");
    EXPECT_FALSE(other.WriteString("CusVerK", "x"));
}

TEST(Libraries, NameMappingAndMissingLibrary)
{
    struct Case
    {
        const char* name;
        const char* mapped;
    };
    // A .dll ending in any case becomes .so behind a lib prefix, a bare name gets both, and a name
    // already ending in .so passes unchanged.
    const Case cases[] = {{"ZOpParams.dll", "libZOpParams.so"},
                          {"ZOpError.DLL", "libZOpError.so"},
                          {"libX.so", "libX.so"},
                          {"/a/b/libY.so", "/a/b/libY.so"},
                          {"Foo", "libFoo.so"}};
    for (const Case& c : cases)
        EXPECT_EQ(MapLibraryName(c.name), c.mapped) << c.name;
    TLibrary lib;
    EXPECT_FALSE(lib.Load("NoExisteEnParte.dll"));
    EXPECT_FALSE(lib.ErrorString().isEmpty());
    EXPECT_EQ(lib.Resolve("x"), nullptr);
}

} // namespace
