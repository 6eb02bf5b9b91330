// Parsing and evaluation of the client-side filter of a dataset (see datasetfilter.h).
#include "platform/data/datasetfilter.h"

#include "platform/core/exceptions.h"
#include "platform/core/formatsettings.h"
#include "platform/core/numberformat.h"
#include "platform/data/dataset.h"

// Turns a filter text into a tree of nodes and tests dataset rows against it. The constructor cuts
// the text into tokens and parses them into the tree, bind then writes field positions into the
// Field nodes, and accepts walks the tree for one row. Binding must therefore come before the
// first test of a filter that names fields. Evaluation changes nothing in the tree, so one bound
// filter serves any number of rows. Syntax errors surface at construction, while values that
// cannot be converted merely decide the result of a comparison.
struct DataSetFilter::Node
{
    enum Kind
    {
        And,
        Or,
        Not,
        Compare,
        IsNull,
        IsNotNull,
        Field,
        Constant
    };
    enum Op
    {
        Eq,
        Ne,
        Lt,
        Gt,
        Le,
        Ge
    };
    Kind kind = Constant;
    Op op = Eq;
    std::unique_ptr<Node> left, right;        // Not, Compare, IsNull, IsNotNull
    std::vector<std::unique_ptr<Node>> items; // And, Or: the terms in order
    QString name;                             // Field
    // Stays -1 until bindNode fills it in.
    int field = -1;                           // resolved index
    Variant value;                            // Constant
};

namespace {

using Node = DataSetFilter::Node;

struct Token
{
    enum Kind
    {
        End,
        Name,
        Number,
        Text,
        Op,
        LParen,
        RParen
    };
    Kind kind = End;
    QString text;
    // Zero-based offset of the token in the filter text, kept for error messages.
    int pos = 0;
};

// Brackets and NOTs nest at most this deep; a chain of AND and OR terms is one level, however
// long. Deeper texts are refused before they can exhaust the stack.
constexpr int kMaxFilterDepth = 64;

// Adds 1 so that users see positions counted from 1. The filter text is inserted last, so a %1
// inside it isn't taken for a placeholder.
[[noreturn]] void syntaxError(const QString& text, int pos)
{
    throw EDatabaseError(QStringLiteral("Expresión de filtro incorrecta cerca de la posición "
                                        "%1: %2")
                             .arg(pos + 1)
                             .arg(text));
}

// Cuts the whole text into tokens before parsing starts. Quotes and square brackets are stripped
// here, so the parser sees only their content.
std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> out;
    const int n = int(s.size());
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.pos = i;
        if (c == u'(' || c == u')') {
            t.kind = c == u'(' ? Token::LParen : Token::RParen;
            ++i;
        } else if (c == u'\'') {
            t.kind = Token::Text;
            ++i;
            bool closed = false;
            while (i < n) {
                if (s[i] == u'\'') {
                    // A doubled quote stands for one quote and doesn't close the text: 'a''b'
                    // yields a'b.
                    if (i + 1 < n && s[i + 1] == u'\'') {
                        t.text += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                t.text += s[i++];
            }
            // The error points at the opening quote, since the end of the text would say little
            // about where the mistake is.
            if (!closed)
                syntaxError(s, t.pos);
        } else if (c == u'[') {
            t.kind = Token::Name;
            // The name runs to the first closing bracket, so a bracketed name cannot contain one.
            const int close = int(s.indexOf(u']', i + 1));
            if (close < 0)
                syntaxError(s, t.pos);
            t.text = s.mid(i + 1, close - i - 1).trimmed();
            if (t.text.isEmpty())
                syntaxError(s, t.pos);
            i = close + 1;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && s[i + 1].isDigit()) ||
                   (c == u'-' && i + 1 < n && (s[i + 1].isDigit() || s[i + 1] == u'.'))) {
            // A minus belongs to the number only when a digit or a point follows directly. There
            // is no arithmetic, so anywhere else it is refused as an unknown character.
            t.kind = Token::Number;
            int j = i + 1;
            while (j < n && (s[j].isDigit() || s[j] == u'.'))
                ++j;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c.isLetter() || c == u'_') {
            t.kind = Token::Name;
            int j = i + 1;
            // Points are part of a name, so a.b is a single field name.
            while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_' || s[j] == u'.'))
                ++j;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c == u'=' || c == u'<' || c == u'>' || c == u'!') {
            t.kind = Token::Op;
            int j = i + 1;
            // Accepts a second character for <=, >=, !=, <> and also ==. The last passes as a
            // token and is refused in parseComparison.
            if (j < n && (s[j] == u'=' || (c == u'<' && s[j] == u'>')))
                ++j;
            t.text = s.mid(i, j - i);
            if (t.text == QLatin1String("!"))
                syntaxError(s, t.pos);
            i = j;
        } else {
            syntaxError(s, i);
        }
        out.push_back(t);
    }
    // The closing End token lets the parser look ahead without checking bounds, and its position
    // puts errors about a truncated text just past the last character.
    Token end;
    end.pos = n;
    out.push_back(end);
    return out;
}

// Recursive descent with one method per precedence level: OR is loosest, then AND, then NOT, then
// comparisons. "a = 1 or b = 2 and not c = 3" becomes Or(a = 1, And(b = 2, Not(c = 3))).
class Parser
{
public:
    explicit Parser(const QString& text) : text_(text), tokens_(tokenize(text)) {}

    std::unique_ptr<Node> parse()
    {
        auto n = parseOr();
        // A complete condition followed by anything else, such as a stray closing bracket, is an
        // error.
        if (peek().kind != Token::End)
            syntaxError(text_, peek().pos);
        return n;
    }

private:
    const Token& peek() const { return tokens_[pos_]; }
    // Only parseOperand can take the End token, and it throws at once, so pos_ never runs past the
    // list while parsing goes on.
    Token take() { return tokens_[pos_++]; }
    bool isKeyword(const char* word) const
    {
        return peek().kind == Token::Name &&
               peek().text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    std::unique_ptr<Node> binary(Node::Kind k, std::unique_ptr<Node> l, std::unique_ptr<Node> r)
    {
        auto n = std::make_unique<Node>();
        n->kind = k;
        n->left = std::move(l);
        n->right = std::move(r);
        return n;
    }

    // One node for a whole chain of the same operator, so that a long chain stays shallow.
    std::unique_ptr<Node> chain(Node::Kind k, const char* keyword,
                                std::unique_ptr<Node> (Parser::*term)())
    {
        auto first = (this->*term)();
        // A lone term is returned as it is, so And and Or nodes hold at least two items.
        if (!isKeyword(keyword))
            return first;
        auto n = std::make_unique<Node>();
        n->kind = k;
        n->items.push_back(std::move(first));
        while (isKeyword(keyword)) {
            take();
            n->items.push_back((this->*term)());
        }
        return n;
    }

    std::unique_ptr<Node> parseOr() { return chain(Node::Or, "or", &Parser::parseAnd); }

    std::unique_ptr<Node> parseAnd() { return chain(Node::And, "and", &Parser::parseNot); }

    // Counts one level of brackets or NOT for as long as it lives.
    class Level
    {
    public:
        Level(Parser& p, int pos) : p_(p)
        {
            // The 64th level is still accepted and the 65th throws.
            if (++p_.depth_ > kMaxFilterDepth)
                throw EDatabaseError(
                    QStringLiteral("Expresión de filtro demasiado anidada cerca de la posición "
                                   "%1: se admiten hasta %2 niveles de paréntesis y NOT")
                        .arg(pos + 1)
                        .arg(kMaxFilterDepth));
        }
        ~Level() { --p_.depth_; }
        // A copy would lower the depth a second time when destroyed.
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        Parser& p_;
    };

    std::unique_ptr<Node> parseNot()
    {
        if (isKeyword("not")) {
            // Lives until the nested parseNot returns, so "not not a = 1" counts two levels.
            const Level level(*this, peek().pos);
            take();
            // NOT takes just the next term: "not a = 1 and b = 2" means (not a = 1) and b = 2.
            return binary(Node::Not, parseNot(), nullptr);
        }
        if (peek().kind == Token::LParen) {
            const Level level(*this, peek().pos);
            take();
            // Brackets enclose a whole condition, not an operand, so "(a) = 1" is refused.
            auto n = parseOr();
            if (peek().kind != Token::RParen)
                syntaxError(text_, peek().pos);
            take();
            return n;
        }
        return parseComparison();
    }

    std::unique_ptr<Node> parseOperand()
    {
        const Token t = take();
        auto n = std::make_unique<Node>();
        switch (t.kind) {
        case Token::Name:
            if (t.text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
                n->kind = Node::Constant;
                // NULL is accepted as an operand, but a comparison with it is false for every row;
                // IS NULL is the way to find nulls.
                n->value = Variant::Null();
            } else if (t.text.compare(QLatin1String("and"), Qt::CaseInsensitive) == 0 ||
                       t.text.compare(QLatin1String("or"), Qt::CaseInsensitive) == 0 ||
                       t.text.compare(QLatin1String("not"), Qt::CaseInsensitive) == 0 ||
                       t.text.compare(QLatin1String("is"), Qt::CaseInsensitive) == 0) {
                syntaxError(text_, t.pos);
            } else {
                n->kind = Node::Field;
                n->name = t.text;
            }
            return n;
        case Token::Number: {
            bool ok = false;
            const double d = t.text.toDouble(&ok);
            if (!ok)
                syntaxError(text_, t.pos);
            n->kind = Node::Constant;
            // Whole numbers in the 32-bit range become integers and the rest doubles: 5 is an
            // integer, while 5.0 and 2147483648 are doubles.
            if (!t.text.contains(u'.') && d >= -2147483648.0 && d <= 2147483647.0)
                n->value = Variant::fromInteger(std::int32_t(d));
            else
                n->value = Variant::fromDouble(d);
            return n;
        }
        case Token::Text:
            n->kind = Node::Constant;
            n->value = Variant(t.text);
            return n;
        default:
            syntaxError(text_, t.pos);
        }
    }

    std::unique_ptr<Node> parseComparison()
    {
        auto l = parseOperand();
        if (isKeyword("is")) {
            take();
            bool negate = false;
            if (isKeyword("not")) {
                take();
                negate = true;
            }
            // IS accepts nothing but NULL or NOT NULL after it.
            if (!isKeyword("null"))
                syntaxError(text_, peek().pos);
            take();
            return binary(negate ? Node::IsNotNull : Node::IsNull, std::move(l), nullptr);
        }
        // An operand alone is no condition: every term needs an operator or IS.
        if (peek().kind != Token::Op)
            syntaxError(text_, peek().pos);
        const Token op = take();
        auto n = binary(Node::Compare, std::move(l), parseOperand());
        if (op.text == QLatin1String("="))
            n->op = Node::Eq;
        else if (op.text == QLatin1String("<>") || op.text == QLatin1String("!="))
            n->op = Node::Ne;
        else if (op.text == QLatin1String("<"))
            n->op = Node::Lt;
        else if (op.text == QLatin1String(">"))
            n->op = Node::Gt;
        else if (op.text == QLatin1String("<="))
            n->op = Node::Le;
        else if (op.text == QLatin1String(">="))
            n->op = Node::Ge;
        else
            syntaxError(text_, op.pos);
        return n;
    }

    QString text_;
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

// Visits the whole tree. Absent children arrive as null, which ends that branch. The recursion is
// bounded by the nesting limit of the parser.
void bindNode(Node* n, const TDataSet& ds)
{
    if (!n)
        return;
    if (n->kind == Node::Field)
        n->field = ds.FieldByName(n->name)->Index();
    bindNode(n->left.get(), ds);
    bindNode(n->right.get(), ds);
    for (const auto& item : n->items)
        bindNode(item.get(), ds);
}

bool isDateKind(const Variant& v)
{
    return v.type() == VarType::Date;
}

// -1, 0, 1, or 2 when the two cannot be compared.
int compareValues(const Variant& a, const Variant& b)
{
    try {
        // Only two texts compare as texts: '10' comes before '9'. Against the number 9, the text
        // '10' is read as a number and is the greater.
        if (a.isText() && b.isText()) {
            const int c = a.rawString().compare(b.rawString());
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        double x, y;
        // One date is enough to have both sides read as dates.
        if (isDateKind(a) || isDateKind(b)) {
            x = a.toDate().Value;
            y = b.toDate().Value;
        } else {
            x = a.toDouble();
            y = b.toDouble();
        }
        return x < y ? -1 : (x > y ? 1 : 0);
    } catch (const EConvertError&) {
        return 2;
    }
}

} // namespace

DataSetFilter::DataSetFilter(const QString& text)
{
    // A blank text leaves root_ null, which accepts takes as no filter.
    if (text.trimmed().isEmpty())
        return;
    root_ = Parser(text).parse();
}

// Defined here because destroying root_ needs the complete Node, which the header only declares.
DataSetFilter::~DataSetFilter() = default;

void DataSetFilter::bind(const TDataSet& dataset)
{
    bindNode(root_.get(), dataset);
}

namespace {

// Gives the row's value for a Field node and the stored constant otherwise. The reader is passed
// down from accepts.
Variant operandValue(const Node* n, TDataSet& ds, std::int64_t row,
                     Variant (*read)(TDataSet&, std::int64_t, int))
{
    if (n->kind == Node::Field)
        return read(ds, row, n->field);
    return n->value;
}

// Works with plain true and false, with no third value for unknown. A comparison with a null is
// false, so NOT turns it true: for a null a, "a <> 1" rejects the row but "not (a = 1)" accepts
// it.
bool evaluate(const Node* n, TDataSet& ds, std::int64_t row,
              Variant (*read)(TDataSet&, std::int64_t, int))
{
    switch (n->kind) {
    case Node::And:
        // Stops at the first false term, so later fields aren't read for that row; Or stops
        // likewise at the first true one.
        for (const auto& item : n->items) {
            if (!evaluate(item.get(), ds, row, read))
                return false;
        }
        return true;
    case Node::Or:
        for (const auto& item : n->items) {
            if (evaluate(item.get(), ds, row, read))
                return true;
        }
        return false;
    case Node::Not:
        return !evaluate(n->left.get(), ds, row, read);
    case Node::IsNull:
        return operandValue(n->left.get(), ds, row, read).isClear();
    case Node::IsNotNull:
        return !operandValue(n->left.get(), ds, row, read).isClear();
    case Node::Compare: {
        const Variant a = operandValue(n->left.get(), ds, row, read);
        const Variant b = operandValue(n->right.get(), ds, row, read);
        if (a.isClear() || b.isClear())
            return false;
        const int c = compareValues(a, b);
        // Values that cannot be compared count as different: with 'abc' in the field, "<> 5" holds
        // and the other five operators don't.
        if (c == 2)
            return n->op == Node::Ne;
        switch (n->op) {
        case Node::Eq:
            return c == 0;
        case Node::Ne:
            return c != 0;
        case Node::Lt:
            return c < 0;
        case Node::Gt:
            return c > 0;
        case Node::Le:
            return c <= 0;
        case Node::Ge:
            return c >= 0;
        }
        return false;
    }
    case Node::Field:
    case Node::Constant: {
        const Variant v = operandValue(n, ds, row, read);
        try {
            return !v.isClear() && v.toBool();
        } catch (const EConvertError&) {
            return false;
        }
    }
    }
    return false;
}

} // namespace

bool DataSetFilter::accepts(TDataSet& dataset, std::int64_t physRow) const
{
    if (!root_)
        return true;
    // The lambda captures nothing, which is what lets it convert to the plain function pointer
    // evaluate expects.
    return evaluate(root_.get(), dataset, physRow, [](TDataSet& ds, std::int64_t row, int field) {
        return ds.filterValue(row, field);
    });
}
