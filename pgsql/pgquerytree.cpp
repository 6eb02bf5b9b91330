// Reading PostgreSQL's printed query tree for what a statement reaches.
#include "pgsql/pgquerytree.h"

#include <QHash>
#include <QStringList>

#include <vector>

namespace {

// The node kinds a plain reading statement is made of. Anything else (row locks, XML and JSON
// constructs, TABLESAMPLE, a kind a later PostgreSQL adds) is refused until it is known.
const QSet<QString>& allowedKinds()
{
    static const QSet<QString> kinds = [] {
        const QStringList names =
            QStringLiteral(
                "QUERY RANGETBLENTRY RANGETBLFUNCTION RANGETBLREF FROMEXPR JOINEXPR TARGETENTRY "
                "ALIAS VAR CONST PARAM FUNCEXPR NAMEDARGEXPR OPEXPR DISTINCTEXPR NULLIFEXPR "
                "SCALARARRAYOPEXPR BOOLEXPR SUBLINK FIELDSELECT RELABELTYPE COERCEVIAIO "
                "ARRAYCOERCEEXPR CONVERTROWTYPEEXPR COLLATEEXPR CASEEXPR CASEWHEN CASETESTEXPR "
                "ARRAYEXPR ROWEXPR ROWCOMPAREEXPR COALESCEEXPR MINMAXEXPR SQLVALUEFUNCTION "
                "NULLTEST BOOLEANTEST AGGREF GROUPINGFUNC WINDOWFUNC SUBSCRIPTINGREF "
                "SORTGROUPCLAUSE GROUPINGSET WINDOWCLAUSE COMMONTABLEEXPR CTESEARCHCLAUSE "
                "CTECYCLECLAUSE SETOPERATIONSTMT")
                .split(' ');
        return QSet<QString>(names.begin(), names.end());
    }();
    return kinds;
}

// Node kinds that call a function, with the field that names it: such a node without that
// field means the print is not the one this reader knows, and the tree is unreadable.
const QHash<QString, QByteArray>& keyFields()
{
    static const QHash<QString, QByteArray> keys = {{"FUNCEXPR", ":funcid"},
                                                    {"OPEXPR", ":opfuncid"},
                                                    {"DISTINCTEXPR", ":opfuncid"},
                                                    {"NULLIFEXPR", ":opfuncid"},
                                                    {"SCALARARRAYOPEXPR", ":opfuncid"},
                                                    {"AGGREF", ":aggfnoid"},
                                                    {"WINDOWFUNC", ":winfnoid"},
                                                    {"TABLESAMPLECLAUSE", ":tsmhandler"}};
    return keys;
}

enum class Reach
{
    None,
    Function,
    Operator,
    Relation,
    CommandType
};

struct FieldReach
{
    Reach reach = Reach::None;
    bool zeroIsNone = false; // 0 stands for "none" in this field (set later by the planner)
};

// The fields whose numbers are catalogue identifiers, by what they identify. A call's own
// function is never 0: a 0 there is refused as an unknown function.
FieldReach reachOf(const QByteArray& field)
{
    static const QHash<QByteArray, FieldReach> fields = {
        {":funcid", {Reach::Function, false}},
        {":opfuncid", {Reach::Function, false}},
        {":aggfnoid", {Reach::Function, false}},
        {":winfnoid", {Reach::Function, false}},
        {":tsmhandler", {Reach::Function, false}},
        {":hashfuncid", {Reach::Function, true}},
        {":negfuncid", {Reach::Function, true}},
        {":startInRangeFunc", {Reach::Function, true}},
        {":endInRangeFunc", {Reach::Function, true}},
        {":opno", {Reach::Operator, false}},
        {":opnos", {Reach::Operator, false}},
        {":eqop", {Reach::Operator, true}},
        {":sortop", {Reach::Operator, true}},
        {":cycle_mark_neop", {Reach::Operator, true}},
        {":relid", {Reach::Relation, true}},
        {":commandType", {Reach::CommandType, false}},
    };
    return fields.value(field);
}

struct Token
{
    QByteArray text;
    bool escaped = false; // its first character came after a backslash
    bool punctuation = false;
};

// nodeToString's tokens: blanks separate them, { } ( ) stand alone, a backslash takes the next
// character as it is (names that hold blanks, brackets or backslashes are printed so).
std::vector<Token> tokensOf(const QByteArray& s)
{
    std::vector<Token> out;
    Token current;
    auto flush = [&] {
        if (!current.text.isEmpty())
            out.push_back(current);
        current = Token();
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\' && i + 1 < s.size()) {
            if (current.text.isEmpty())
                current.escaped = true;
            current.text += s[++i];
        } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            flush();
        } else if (c == '{' || c == '}' || c == '(' || c == ')') {
            flush();
            out.push_back(Token{QByteArray(1, c), false, true});
        } else {
            current.text += c;
        }
    }
    flush();
    return out;
}

bool isNumber(const QByteArray& t)
{
    if (t.isEmpty())
        return false;
    for (char c : t)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

PgQueryTree PgQueryTree::read(const QByteArray& printed)
{
    PgQueryTree tree;
    const std::vector<Token> tokens = tokensOf(printed);
    struct Open
    {
        QString kind;
        bool keySeen = false;
    };
    std::vector<Open> stack;
    FieldReach reach;
    QByteArray field;
    bool broken = false;
    bool first = true;
    for (std::size_t i = 0; i < tokens.size() && !broken; ++i) {
        const Token& t = tokens[i];
        if (t.punctuation && t.text == "{") {
            if (i + 1 >= tokens.size() || tokens[i + 1].punctuation) {
                broken = true;
                break;
            }
            const QString kind = QString::fromUtf8(tokens[++i].text);
            if (first && kind != QLatin1String("QUERY"))
                broken = true;
            first = false;
            if (!stack.empty() && stack.back().kind == QLatin1String("QUERY") &&
                field == ":utilityStmt" && stack.size() == 1)
                tree.utility = kind;
            tree.kinds.insert(kind);
            stack.push_back(Open{kind, false});
            reach = FieldReach();
            field.clear();
        } else if (t.punctuation && t.text == "}") {
            if (stack.empty()) {
                broken = true;
                break;
            }
            const auto key = keyFields().constFind(stack.back().kind);
            if (key != keyFields().constEnd() && !stack.back().keySeen)
                broken = true;
            stack.pop_back();
            reach = FieldReach();
            field.clear();
        } else if (!t.punctuation && !t.escaped && t.text.startsWith(':')) {
            field = t.text;
            reach = reachOf(field);
            if (!stack.empty()) {
                const auto key = keyFields().constFind(stack.back().kind);
                if (key != keyFields().constEnd() && *key == field)
                    stack.back().keySeen = true;
            }
        } else if (first) {
            broken = true; // text before the first node
        } else if (field == ":utilityStmt" && stack.size() == 1 && !t.punctuation) {
            if (t.text != "<>" || t.escaped)
                tree.utility = QString::fromUtf8(t.text);
            field.clear();
        } else if (reach.reach == Reach::CommandType && !t.punctuation) {
            tree.commandTypes << QString::fromUtf8(t.text);
            reach = FieldReach();
        } else if (reach.reach != Reach::None && !t.escaped && isNumber(t.text)) {
            bool ok = false;
            const quint32 oid = t.text.toUInt(&ok);
            if (!ok)
                broken = true;
            else if (oid == 0 && reach.zeroIsNone)
                continue;
            else if (reach.reach == Reach::Function)
                tree.functions.insert(oid);
            else if (reach.reach == Reach::Operator)
                tree.operators.insert(oid);
            else
                tree.relations.insert(oid);
        }
    }
    tree.readable = !broken && !first && stack.empty();
    return tree;
}

QString PgQueryTree::structureRefusal() const
{
    if (!readable || commandTypes.isEmpty())
        return QStringLiteral("El servidor de aplicaciones no pudo revisar la consulta en "
                              "PostgreSQL y no la ejecuta.");
    // Every query of the statement, the outer one and those inside it, reads (CMD_SELECT, 1):
    // EXPLAIN, SET, SHOW or SELECT INTO are utilities (6), a data-modifying WITH holds an
    // INSERT, UPDATE or DELETE.
    if (!utility.isEmpty())
        return QStringLiteral(
            "El servidor de aplicaciones solo ejecuta una única sentencia SELECT de consulta.");
    for (const QString& type : commandTypes)
        if (type != QLatin1String("1"))
            return QStringLiteral(
                "El servidor de aplicaciones solo ejecuta una única sentencia SELECT de consulta.");
    QStringList off;
    for (const QString& kind : kinds)
        if (!allowedKinds().contains(kind))
            off << kind;
    if (off.isEmpty())
        return QString();
    off.sort();
    static const QHash<QString, QString> words = {
        {"ROWMARKCLAUSE", "FOR UPDATE / FOR SHARE"},
        {"XMLEXPR", "XML"},
        {"TABLESAMPLECLAUSE", "TABLESAMPLE"},
    };
    QStringList named;
    for (const QString& kind : std::as_const(off))
        named << words.value(kind, kind.toLower());
    return QStringLiteral("La sentencia usa %1, que el servidor de aplicaciones no permite en las "
                          "consultas.")
        .arg(named.join(QStringLiteral(", ")));
}
