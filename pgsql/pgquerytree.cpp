// Reading PostgreSQL's printed query tree for what a statement reaches.
#include "pgsql/pgquerytree.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <string>
#include <string_view>
#include <utility>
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
std::string_view keyFieldOf(std::string_view kind)
{
    static constexpr std::pair<std::string_view, std::string_view> keys[] = {
        {"FUNCEXPR", ":funcid"},
        {"OPEXPR", ":opfuncid"},
        {"DISTINCTEXPR", ":opfuncid"},
        {"NULLIFEXPR", ":opfuncid"},
        {"SCALARARRAYOPEXPR", ":opfuncid"},
        {"AGGREF", ":aggfnoid"},
        {"WINDOWFUNC", ":winfnoid"},
        {"TABLESAMPLECLAUSE", ":tsmhandler"}};
    for (const auto& [k, field] : keys)
        if (k == kind)
            return field;
    return {};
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
FieldReach reachOf(std::string_view field)
{
    static constexpr std::pair<std::string_view, FieldReach> fields[] = {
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
    for (const auto& [name, reach] : fields)
        if (name == field)
            return reach;
    return {};
}

bool isNumber(std::string_view t)
{
    if (t.empty())
        return false;
    for (char c : t)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Follows the tokens of the print one at a time, keeping only the open nodes.
class TreeReader
{
public:
    PgQueryTree tree;
    bool broken = false;
    bool started = false;

    // escaped: its first character came after a backslash (a name, never a field or a node).
    void token(std::string_view t, bool escaped)
    {
        if (broken)
            return;
        if (expectKind_) {
            expectKind_ = false;
            open(t, escaped);
            return;
        }
        if (!started) {
            // Nothing comes before the first node.
            if (t == "{" && !escaped)
                expectKind_ = true;
            else
                broken = true;
            return;
        }
        if (!escaped && t == "{") {
            expectKind_ = true;
        } else if (!escaped && t == "}") {
            close();
        } else if (!escaped && (t == "(" || t == ")")) {
            // lists: the field before them goes on
        } else if (!escaped && t.front() == ':') {
            field_.assign(t);
            reach_ = reachOf(t);
            if (!stack_.empty() && !stack_.back().key.empty() && stack_.back().key == t)
                stack_.back().keySeen = true;
        } else if (field_ == ":utilityStmt" && stack_.size() == 1) {
            if (t != "<>" || escaped)
                tree.utility = QString::fromUtf8(t.data(), qsizetype(t.size()));
            field_.clear();
        } else if (reach_.reach == Reach::CommandType) {
            tree.commandTypes << QString::fromUtf8(t.data(), qsizetype(t.size()));
            reach_ = FieldReach();
        } else if (reach_.reach != Reach::None && !escaped && isNumber(t)) {
            bool ok = false;
            const quint32 oid = QByteArray(t.data(), qsizetype(t.size())).toUInt(&ok);
            if (!ok)
                broken = true;
            else if (oid == 0 && reach_.zeroIsNone)
                return;
            else if (reach_.reach == Reach::Function)
                tree.functions.insert(oid);
            else if (reach_.reach == Reach::Operator)
                tree.operators.insert(oid);
            else
                tree.relations.insert(oid);
        }
    }

    bool finished() const { return !broken && started && !expectKind_ && stack_.empty(); }

private:
    struct Open
    {
        std::string_view key; // the field that must name its function, empty when none
        bool keySeen = false;
    };

    void open(std::string_view t, bool escaped)
    {
        if (escaped || t == "{" || t == "}" || t == "(" || t == ")") {
            broken = true;
            return;
        }
        if (!started && t != "QUERY") {
            broken = true;
            return;
        }
        started = true;
        const QByteArray kind(t.data(), qsizetype(t.size()));
        if (stack_.size() == 1 && field_ == ":utilityStmt")
            tree.utility = QString::fromUtf8(kind);
        if (!seen_.contains(kind)) {
            seen_.insert(kind);
            tree.kinds.insert(QString::fromUtf8(kind));
        }
        stack_.push_back(Open{keyFieldOf(t), false});
        reach_ = FieldReach();
        field_.clear();
    }

    void close()
    {
        if (stack_.empty()) {
            broken = true;
            return;
        }
        if (!stack_.back().key.empty() && !stack_.back().keySeen)
            broken = true;
        stack_.pop_back();
        reach_ = FieldReach();
        field_.clear();
    }

    std::vector<Open> stack_;
    QSet<QByteArray> seen_;
    FieldReach reach_;
    std::string field_;
    bool expectKind_ = false;
};

} // namespace

PgQueryTree PgQueryTree::read(const QByteArray& printed)
{
    // nodeToString's tokens: blanks separate them, { } ( ) stand alone, a backslash takes the
    // next character as it is (names that hold blanks, brackets or backslashes are printed so).
    TreeReader reader;
    std::string current;
    bool escaped = false;
    auto flush = [&] {
        if (!current.empty())
            reader.token(current, escaped);
        current.clear();
        escaped = false;
    };
    for (qsizetype i = 0; i < printed.size() && !reader.broken; ++i) {
        const char c = printed[i];
        if (c == '\\' && i + 1 < printed.size()) {
            if (current.empty())
                escaped = true;
            current += printed[++i];
        } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            flush();
        } else if (c == '{' || c == '}' || c == '(' || c == ')') {
            flush();
            reader.token(std::string_view(&c, 1), false);
        } else {
            current += c;
        }
    }
    flush();
    PgQueryTree tree = std::move(reader.tree);
    tree.readable = reader.finished();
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
