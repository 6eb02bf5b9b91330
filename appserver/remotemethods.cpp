// The remote methods of a session and the table that finds them by name.
#include "appserver/remotemethods.h"

#include "appserver/callargs.h"
#include "appserver/librarystatements.h"
#include "appserver/remotefunctionregistry.h"
#include "appserver/serverdatabase.h"
#include "appserver/sessionstate.h"
#include "appserver/sqlvalues.h"
#include "appserver/statementguard.h"
#include "platform/core/exceptions.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>

// Dispatches a client's call by method name: the table gives the handler and the session state it
// requires, that state is checked, and only then does the handler run. A name missing from the
// table goes to the registry of named functions. Handlers read their inputs from the argument
// array, write their outputs back into the same array and return the call's answer. They share the
// session state, where the chosen company, the permitted companies and the login flag are kept
// between calls. Some handlers report a failure as answer 1 with a text in the last output, while
// the note handlers let exceptions reach the caller.
RemoteMethods::RemoteMethods(AppServerSession& session, ServerDatabase& db, SessionState& state,
                             const AppServerConfig& config)
    : session_(session), db_(db), state_(state), login_(db, config)
{
}

// The table is built once, on the first call, and never changes afterwards, so the returned
// pointer stays valid for the life of the process. Null means that no built-in method has the
// name.
const RemoteMethods::Entry* RemoteMethods::find(const QString& name)
{
    static const QHash<QString, Entry> table = {
        {"PROGRAMLOGIN", {&RemoteMethods::programLogin, Access::BeforeLogin}},
        {"SET_APPSERVER", {&RemoteMethods::setAppserver, Access::BeforeLogin}},
        {"ASIGNAEMPRESA", {&RemoteMethods::asignaEmpresa, Access::Served}},
        {"ACTUALIZARSALIDAS", {&RemoteMethods::actualizarSalidas, Access::LoggedIn}},
        {"EJECUTARSQL", {&RemoteMethods::ejecutarSQL, Access::Served}},
        {"GENERARRMT", {&RemoteMethods::generarRMT, Access::Served}},
        {"DIVIPOL", {&RemoteMethods::diviPol, Access::Served}},
        {"EXISTENNOTAS", {&RemoteMethods::existenNotas, Access::Served}},
        {"LEERNOTAS", {&RemoteMethods::leerNotas, Access::Served}},
        {"AGREGARNOTA", {&RemoteMethods::agregarNota, Access::Served}},
        {"EXECREMOTEFUNCTION", {&RemoteMethods::execRemoteFunction, Access::Served}},
    };
    // Lookup ignores case only because the name is upper-cased here; a key added to the table in
    // lower or mixed case would never be found.
    const auto it = table.constFind(name.toUpper());
    return it == table.constEnd() ? nullptr : &*it;
}

// BeforeLogin entries pass with no check at all, so a handler given that access must not count on
// a logged-in user. Exceptions from the checks or the handler are not caught here.
Variant RemoteMethods::call(const QString& method, VariantArray& args)
{
    const QString m = method.trimmed();
    const Entry* e = find(m);
    // An unknown name is held to the strictest level, so a session that is not served is refused
    // before it can learn whether the name exists.
    const Access access = e ? e->access : Access::Served;
    if (access == Access::LoggedIn)
        state_.requireLogin();
    else if (access == Access::Served)
        state_.requireServed();
    if (!e)
        return namedFunction(m, args);
    return (this->*(e->method))(args);
}

Variant RemoteMethods::programLogin(VariantArray& args)
{
    return login_.programLogin(args, state_);
}

Variant RemoteMethods::setAppserver(VariantArray& args)
{
    // Only records where the client says it is; it changes nothing the session may do.
    state_.protocol = VarToStr(CallArgs::arg(args, 0));
    state_.serverName = VarToStr(CallArgs::arg(args, 1));
    return Variant();
}

Variant RemoteMethods::namedFunction(const QString& name, VariantArray& args)
{
    // The ancestor form calls a named remote function as a method of its own name, with the
    // arguments (data in, out data, out error text).
    CallArgs::atLeast(args, 3);
    Variant out;
    QString error;
    bool known = false;
    const int result = RemoteFunctionRegistry::run(session_, name, args[0], out, error, &known);
    // The registry also answers 1 for an unknown name, which a function may return as its own
    // result; the flag tells the two apart. The outputs are written only after this test, so an
    // unknown name leaves the arguments as they came.
    if (!known)
        throw Exception(
            QString("El método \"%1\" no existe en el servidor de aplicaciones.").arg(name));
    args[1] = out;
    args[2] = CallArgs::text(error);
    return Variant::fromInteger(result);
}

Variant RemoteMethods::asignaEmpresa(VariantArray& args)
{
    const Variant company = CallArgs::firstValue(CallArgs::arg(args, 0));
    // Must stay ahead of the assignments below: a refused company then leaves the session's
    // company, its user type and the session row unchanged.
    state_.requirePermitted(company);
    state_.company = std::int16_t(company.toInteger());
    // The user type depends on the company, so both change together; a company without an entry in
    // the grants gets the map's default value.
    state_.userType = state_.grants.value(state_.company);
    db_.write("UPDATE SV_SESIO SET COD_EMPR = ? WHERE RMT_SESI = ?",
              {int(state_.company), state_.sessionRow});
    return Variant();
}

Variant RemoteMethods::actualizarSalidas(VariantArray& args)
{
    // The exit time is written before the flag is cleared, so if the write raises, the session
    // still counts as logged in.
    db_.write("UPDATE SV_SESIO SET FEC_SALI = ? WHERE RMT_SESI = ?",
              {SqlDateText(Now()), state_.sessionRow});
    state_.loggedIn = false;
    return Variant();
}

// Takes [statement, value, value...] in the first argument, puts the number from the execution in
// the second and an error text in the third, and answers 0 or 1. The statement has to pass the
// allowed list, then its values are checked against the session, and only then does it run.
Variant RemoteMethods::ejecutarSQL(VariantArray& args)
{
    CallArgs::atLeast(args, 3);
    // Both outputs are reset first, so a refused statement does not hand back whatever the client
    // had put in them.
    args[1] = Variant();
    args[2] = CallArgs::text(QString());
    auto fail = [&](const QString& message) {
        args[2] = CallArgs::text(message);
        return Variant::fromInteger(1);
    };
    const Variant& in = args[0];
    if (!in.isArray() || in.count() < 1)
        return fail("La solicitud de EjecutarSQL no es válida.");
    const QString sql = VarToStr(in[0]);
    // The test is made on the text as the client sent it, with its named markers, before it is
    // rewritten to positional form.
    if (!LibraryStatements::isAllowed(sql))
        return fail("La sentencia no está autorizada para EjecutarSQL.");
    // The rewriting yields the marker names beside the new text; the checks below use these names
    // to know what each value stands for.
    const PositionalText pt = ToPositional(sql);
    const VariantArray& all = in.items();
    try {
        // Skips the statement itself: [sql, 7, "A"] gives the values 7 and "A". The count test
        // above guarantees at least one element, so begin() + 1 is within range even when no
        // values follow.
        const VariantArray values(all.begin() + 1, all.end());
        LibraryStatements::checkValues(pt.names, values, state_);
        LibraryStatements::checkSizes(db_, pt.names, values);
    } catch (const Exception& e) {
        return fail(e.Message());
    }
    QVariantList values;
    for (int i = 1; i < in.count(); ++i)
        values << ToSqlValue(in[i]);
    try {
        args[1] = Variant::fromInteger(db_.execForLibrary(pt.sql, values, state_.permitted));
    } catch (const Exception& e) {
        return fail(e.Message());
    }
    return Variant::fromInteger(0);
}

Variant RemoteMethods::generarRMT(VariantArray& args)
{
    // (sequence key, out number, out message), answering 0 or 1 as EjecutarSQL does.
    CallArgs::atLeast(args, 3);
    args[1] = Variant();
    args[2] = CallArgs::text(QString());
    try {
        args[1] = Variant::fromInteger(LibraryStatements::nextNumber(db_, state_, args[0]));
    } catch (const Exception& e) {
        args[2] = CallArgs::text(e.Message());
        return Variant::fromInteger(1);
    }
    return Variant::fromInteger(0);
}

// Answers one name for each code, at most four, in the order given. Codes {1, 5, 2} ask for
// country 1, then for (1, 5, 0, 0), then for (1, 5, 2, 0): each level is looked up with the deeper
// ones set to zero. A code that cannot be converted raises, which diviPol turns into an error
// text.
QStringList RemoteMethods::divisionNames(const VariantArray& codes)
{
    QStringList out;
    int c[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < codes.size() && i < 4; ++i)
        c[i] = codes[i].isClear() ? 0 : codes[i].toInteger();
    const int levels = int(std::min<size_t>(codes.size(), 4));
    for (int level = 0; level < levels; ++level) {
        // A zero below the first level means that nothing was chosen there. An empty name still
        // takes its place, so names and codes keep matching by position.
        if (level > 0 && c[level] == 0) {
            out << QString();
            continue;
        }
        QVariant name;
        if (level == 0)
            name = db_.scalar("SELECT NOM_PAIS FROM GN_PAISE WHERE COD_PAIS = ?", {c[0]});
        else
            name = db_.scalar("SELECT NOM_MPIO FROM GN_DIVIP WHERE COD_PAIS = ? AND COD_DPTO = ? "
                              "AND COD_MPIO = ? AND COD_LOCA = ?",
                              {c[0], c[1], level >= 2 ? c[2] : 0, level >= 3 ? c[3] : 0});
        // A lookup without a value gives a visible text, which keeps an unknown code distinct from
        // the empty name of a level left at zero.
        out << (name.isValid() ? name.toString().trimmed() : QString("NO EXISTE"));
    }
    return out;
}

Variant RemoteMethods::diviPol(VariantArray& args)
{
    CallArgs::atLeast(args, 3);
    // Starts as an empty array rather than an empty value, so the output is an array on failure as
    // well.
    args[1] = Variant(VariantArray{});
    args[2] = CallArgs::text(QString());
    const Variant& in = args[0];
    // A single code that is not in an array is treated as a list of one, that is, a country alone.
    VariantArray codes = in.isArray() ? in.items() : VariantArray{in};
    QStringList names;
    try {
        names = divisionNames(codes);
    } catch (const EConvertError&) {
        args[2] = CallArgs::text("Los códigos de la división política no son válidos.");
        return Variant::fromInteger(1);
    }
    VariantArray out;
    for (const QString& n : names)
        out.push_back(CallArgs::text(n));
    args[1] = Variant(std::move(out));
    return Variant::fromInteger(0);
}

// The form name is trimmed here just as agregarNota trims it before storing, so both compare the
// same text.
Variant RemoteMethods::existenNotas(VariantArray& args)
{
    const QString form = VarToStr(CallArgs::arg(args, 0)).trimmed();
    QVariant n = db_.scalar("SELECT COUNT(*) FROM SV_NOTAS WHERE NOM_FORM = ?", {form});
    return Variant(n.toInt() > 0);
}

// Answers the number of notes and puts them in the second argument, each as [user, date, text],
// oldest first; notes with the same date follow their number.
Variant RemoteMethods::leerNotas(VariantArray& args)
{
    CallArgs::atLeast(args, 2);
    const QString form = VarToStr(args[0]).trimmed();
    QSqlQuery q = db_.exec("SELECT COD_USUA, FEC_NOTA, TXT_NOTA FROM SV_NOTAS WHERE NOM_FORM = ? "
                           "ORDER BY FEC_NOTA, RMT_NOTA",
                           {form});
    VariantArray notes;
    while (q.next()) {
        TDateTime when;
        ParseSqlDate(q.value(1).toString(), when);
        notes.push_back(
            Variant(VariantArray{CallArgs::text(q.value(0).toString().trimmed()),
                                 Variant::fromDate(when), CallArgs::text(q.value(2).toString())}));
    }
    // The count is taken before the move below, which leaves the list without dependable contents.
    const int count = int(notes.size());
    args[1] = Variant(std::move(notes));
    return Variant::fromInteger(count);
}

Variant RemoteMethods::agregarNota(VariantArray& args)
{
    // (form, text) or (form, user, text): the author is always the session's user.
    const QString form = VarToStr(CallArgs::arg(args, 0)).trimmed();
    // With three arguments the text is the third, and the user sent as the second is ignored.
    const QString note = VarToStr(args.size() >= 3 ? args[2] : CallArgs::arg(args, 1));
    // Trimming serves only the test for emptiness; the note is stored with its spaces and line
    // breaks.
    if (form.isEmpty() || note.trimmed().isEmpty())
        throw Exception("La nota necesita el nombre de la forma y un texto.");
    constexpr int kFormLength = 80; // SV_NOTAS.NOM_FORM
    if (form.size() > kFormLength)
        throw Exception(QString("El nombre de la forma de la nota supera el máximo de %1 "
                                "caracteres.")
                            .arg(kFormLength));
    // A setting that is not a number or is below 1 falls back to the default, so 0 does not lift a
    // limit: CARACTERES_NOTA at 0 still means 4000.
    const auto limit = [this](const char* name, int def) {
        bool ok = false;
        const int v = db_.setting(QString::fromLatin1(name), QString::number(def)).toInt(&ok);
        return ok && v >= 1 ? v : def;
    };
    const int maxNote = limit("CARACTERES_NOTA", 4000);
    if (note.size() > maxNote)
        throw Exception(QString("La nota tiene %1 caracteres y supera el máximo de %2 "
                                "(CARACTERES_NOTA).")
                            .arg(note.size())
                            .arg(maxNote));
    // A user's notes are bounded in number and in pace: the server file does not fill up.
    const int maxKept = limit("NOTAS_USUARIO", 200);
    const int maxPerMinute = limit("NOTAS_MINUTO", 10);
    db_.transaction();
    try {
        // Counted under the write lock, so that sessions of one user in parallel count together.
        const int kept =
            db_.scalar("SELECT COUNT(*) FROM SV_NOTAS WHERE COD_USUA = ?", {state_.user}).toInt();
        // The new note would come on top of those counted, hence >=: with a limit of 200, a user
        // with 199 may add one and a user with 200 may not.
        if (kept >= maxKept)
            throw Exception(QString("El usuario %1 tiene %2 notas, el máximo del servidor de "
                                    "aplicaciones (NOTAS_USUARIO); pida al administrador que "
                                    "borre las que ya no sirvan.")
                                .arg(state_.user)
                                .arg(kept));
        // Dates are counted in days, so 60.0 / 86400.0 is one minute. The bound goes through the
        // same SqlDateText as the stored dates, so the two compare in the same form.
        const int lastMinute =
            db_.scalar("SELECT COUNT(*) FROM SV_NOTAS WHERE COD_USUA = ? AND FEC_NOTA > ?",
                       {state_.user, SqlDateText(Now() - 60.0 / 86400.0)})
                .toInt();
        if (lastMinute >= maxPerMinute)
            throw Exception(QString("El usuario %1 agregó %2 notas en el último minuto, el "
                                    "máximo del servidor de aplicaciones (NOTAS_MINUTO); "
                                    "intente de nuevo en un momento.")
                                .arg(state_.user)
                                .arg(lastMinute));
        // Taken inside the transaction that also inserts the row, so the number and the note are
        // committed or undone together.
        const int id = db_.nextNumber("SV_NOTAS", "RMT_NOTA");
        db_.exec("INSERT INTO SV_NOTAS (RMT_NOTA, NOM_FORM, COD_USUA, TXT_NOTA, FEC_NOTA) "
                 "VALUES (?, ?, ?, ?, ?)",
                 {id, form, state_.user, note, SqlDateText(Now())});
        db_.commit();
        return Variant::fromInteger(id);
    } catch (...) {
        // Reached by the limit refusals above as well as by database errors; the transaction has
        // to end before the exception goes on.
        db_.rollback();
        throw;
    }
}

// Arguments are (name, data in, out data, out error text). Unlike namedFunction, an unknown name
// does not raise here: the caller receives the registry's answer of 1 with whatever error text it
// left.
Variant RemoteMethods::execRemoteFunction(VariantArray& args)
{
    CallArgs::atLeast(args, 4);
    const QString name = VarToStr(args[0]).trimmed();
    Variant out;
    QString error;
    bool known = false;
    const int result = RemoteFunctionRegistry::run(session_, name, args[1], out, error, &known);
    args[2] = out;
    args[3] = CallArgs::text(error);
    return Variant::fromInteger(result);
}
