// The administration's changes, lists and log on the server's database.
#include "serveradmin.h"

#include "appserver/passwordhash.h"
#include "appserver/serverdatabase.h"
#include "appserver/sqlvalues.h"
#include "platform/core/exceptions.h"
#include "platform/core/tdatetime.h"
#include "platform/os/sysinfo.h"

#include <QRegularExpression>
#include <QSqlQuery>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Carries out account and permission changes on the server's database, keeps a log of them, and
// builds the text tables an administrator reads. Changing methods check what they can from their
// arguments first, then hand a lambda to change(), which runs it and the log insert in one
// transaction. The lambdas look up the rows they depend on and throw to cancel everything. Users
// are expected in the upper-case form userCode() returns, because queries compare it with
// UPPER(COD_USUA). The listing methods only read, and pass their rows through table().
const QStringList kOperations{QStringLiteral("consultar"), QStringLiteral("insertar"),
                              QStringLiteral("modificar"), QStringLiteral("borrar"),
                              QStringLiteral("imprimir"),  QStringLiteral("exportar")};

// Blanks and case around the flag are ignored, so "s " gives "sí"; NULL, an empty text or any
// other letter reads as "no".
QString yesNo(const QVariant& v)
{
    return v.toString().trimmed().toUpper() == QLatin1String("S") ? QStringLiteral("sí")
                                                                  : QStringLiteral("no");
}

// Columns padded to their widest cell; the last one left as it is.
QStringList table(const QList<QStringList>& rows)
{
    // Two passes are needed, since no line can be padded until the widest cell of its column is
    // known. The header row counts like the rest: with USUARIO (7) over ANA (3) the width is 7,
    // and both are padded to 9, which leaves two blanks between columns.
    QList<int> widths;
    for (const QStringList& r : rows)
        for (int i = 0; i < r.size(); ++i) {
            // Rows may have different lengths; the list of widths grows when a row reaches a
            // column not seen before.
            if (widths.size() <= i)
                widths << 0;
            widths[i] = std::max(widths[i], int(r[i].size()));
        }
    QStringList out;
    for (const QStringList& r : rows) {
        QString line;
        for (int i = 0; i < r.size(); ++i)
            line += i + 1 < r.size() ? r[i].leftJustified(widths[i] + 2) : r[i];
        // When the last cell is empty the line would end in the padding of the cell before it;
        // trimming removes that.
        out << line.trimmed();
    }
    return out;
}

// Keeps date and time to the second: "2024-05-03T14:07:09.250" is cut to 19 characters and becomes
// "2024-05-03 14:07:09". A NULL date gives an empty cell.
QString dateText(const QVariant& v)
{
    return v.toString().left(19).replace(QLatin1Char('T'), QLatin1Char(' '));
}

} // namespace

// Builds the identity that record() writes with each log entry.
AdminActor AdminActor::current()
{
    AdminActor a;
    const passwd* pw = ::getpwuid(::geteuid());
    // A user id with no entry in the system's user list is logged by its number, so the actor is
    // never left blank for that reason.
    a.user = pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::geteuid());
    // Under sudo the effective user is the target account, so the person who called it comes from
    // SUDO_USER: ana working as root is logged as "ana (como root)". The variable is ignored when
    // empty or equal to the effective user.
    const QString behind = qEnvironmentVariable("SUDO_USER").trimmed();
    if (!behind.isEmpty() && behind != a.user)
        a.user = QStringLiteral("%1 (como %2)").arg(behind, a.user);
    a.host = ComputerName();
    return a;
}

// Can be called repeatedly: a row whose code matches after trimming and ignoring case is left
// untouched, and only its absence leads to an insert. It works on the database it is given,
// outside change(), so it adds no entry to the log.
void ServerAdmin::registerProgram(ServerDatabase& db)
{
    if (db.scalar("SELECT COD_PROG FROM GN_PROGR WHERE UPPER(TRIM(COD_PROG)) = ?",
                  {QString::fromLatin1(kProgram).toUpper()})
            .isValid())
        return;
    db.exec("INSERT INTO GN_PROGR (COD_PROG, NOM_PROG, COD_MODU, ACT_USUA, ACT_HORA, ACT_ESTA) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {QString::fromLatin1(kProgram),
             QStringLiteral("Nómina - Listado de Ingresos y Retiros"), QStringLiteral("NM"),
             QStringLiteral("ZENTAR"), SqlDateText(Now()), QStringLiteral("A")});
}

// Trims and upper-cases before checking, so " ana " is accepted as ANA while PEÑA is refused for
// the Ñ. The result is the form the other methods need: a lower-case code passed to existingUser()
// would match nothing.
QString ServerAdmin::userCode(const QString& text)
{
    const QString code = text.trimmed().toUpper();
    static const QRegularExpression valid(QStringLiteral("^[A-Z0-9_.-]{1,8}$"));
    if (!valid.match(code).hasMatch())
        throw Exception(QStringLiteral("El código de usuario «%1» no sirve: de 1 a 8 letras sin "
                                       "tilde, cifras, puntos, guiones o rayas (por ejemplo ANA "
                                       "o PEREZ_J).")
                            .arg(text));
    return code;
}

// Throws before createUser() or setPassword() opens a transaction, so a refused password changes
// nothing and leaves no log entry. Lengths of 8 and 1024 are both accepted; size() counts UTF-16
// units, so a character outside the basic plane counts as two.
void ServerAdmin::checkPassword(const QString& password)
{
    if (password.size() < 8)
        throw Exception(QStringLiteral("La contraseña debe tener al menos 8 caracteres; no se "
                                       "cambió nada."));
    if (password.size() > 1024)
        throw Exception(QStringLiteral("La contraseña pasa de 1.024 caracteres; no se cambió "
                                       "nada."));
    // Outer blanks are refused, not trimmed away, so the password that gets hashed is exactly the
    // one given. Blanks inside it are allowed.
    if (password.contains(QChar(0)) || password.trimmed() != password)
        throw Exception(QStringLiteral("La contraseña no puede empezar ni terminar con espacios "
                                       "ni llevar caracteres nulos; no se cambió nada."));
}

// Opens no transaction itself; it relies on the one change() has begun, so that the entry
// disappears if the change is rolled back. Texts that are too long are cut instead of refused: a
// detail of 450 characters keeps its first 400, and the change still goes through.
void ServerAdmin::record(const QString& action, const QString& text)
{
    const int number = db_.nextNumber("SV_BITAC", "RMT_BITA");
    db_.exec("INSERT INTO SV_BITAC (RMT_BITA, FEC_BITA, USU_SIST, EQU_SIST, ACC_BITA, TXT_BITA) "
             "VALUES (?, ?, ?, ?, ?, ?)",
             {number, SqlDateText(Now()), actor_.user.left(64), actor_.host.left(64),
              action.left(30), text.left(400)});
}

// The body runs first, then the log entry, then the commit, so a change is not stored without its
// entry, nor an entry without its change. Whatever is thrown, by a check in the body or by the
// insert into the log, undoes both and reaches the caller unchanged. A body must not call another
// method that uses change(), as that would begin a second transaction inside the first.
template <typename F> void ServerAdmin::change(const QString& action, const QString& text, F&& body)
{
    db_.transaction();
    try {
        body();
        record(action, text);
        db_.commit();
    } catch (...) {
        db_.rollback();
        throw;
    }
}

// An empty body leaves the log entry as the only write in the transaction.
void ServerAdmin::logOnly(const QString& action, const QString& text)
{
    change(action, text, [] {});
}

// Returns the code as the table holds it, which may differ in case from the argument: for ANA it
// may return "ana". Later statements compare COD_USUA directly with this stored form. The bodies
// call it first, so an unknown account stops the change before anything is written.
QString ServerAdmin::existingUser(const QString& user)
{
    const QVariant stored =
        db_.scalar("SELECT COD_USUA FROM SV_USUAR WHERE UPPER(COD_USUA) = ?", {user});
    if (!stored.isValid())
        throw Exception(QStringLiteral("No existe la cuenta %1.").arg(user));
    return stored.toString();
}

void ServerAdmin::requireCompany(int company)
{
    if (!db_.scalar("SELECT COD_EMPR FROM GN_EMPRE WHERE COD_EMPR = ?", {company}).isValid())
        throw Exception(QStringLiteral("La empresa %1 no existe en esta base de datos (tabla "
                                       "GN_EMPRE).")
                            .arg(company));
}

void ServerAdmin::createUser(const QString& user, const QString& name, const QString& password)
{
    checkPassword(password);
    if (name.size() > 60)
        throw Exception(QStringLiteral("El nombre pasa de 60 caracteres."));
    // Hashed before change() begins, which keeps this work out of the open transaction. The log
    // text carries only the code and the name, never the password.
    const QString hash = PasswordHash::make(password);
    change(QStringLiteral("crear-usuario"), user + (name.isEmpty() ? QString() : " " + name), [&] {
        // Compared in upper case, so ANA is refused when "ana" already exists; two accounts
        // differing only in case would make existingUser() ambiguous.
        if (db_.scalar("SELECT COD_USUA FROM SV_USUAR WHERE UPPER(COD_USUA) = ?", {user}).isValid())
            throw Exception(QStringLiteral("Ya existe la cuenta %1.").arg(user));
        db_.exec("INSERT INTO SV_USUAR (COD_USUA, NOM_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ, "
                 "MEN_BLOQ, CAN_FALL, FEC_BLOQ, ACT_USUA, ACT_HORA, ACT_ESTA) VALUES (?, ?, ?, "
                 "'S', 'N', NULL, 0, NULL, ?, ?, 'A')",
                 {user, name, hash, QStringLiteral("ADMIN"), SqlDateText(Now())});
    });
}

QString ServerAdmin::removeUser(const QString& user)
{
    // Declared outside the lambda, which fills them by reference, because the summary is put
    // together after the commit.
    int companies = 0, permissions = 0, notes = 0;
    change(QStringLiteral("borrar-usuario"), user, [&] {
        const QString stored = existingUser(user);
        // The rows are counted before the deletes below; afterwards these queries would give zero.
        companies =
            db_.scalar("SELECT COUNT(*) FROM SV_USEMP WHERE COD_USUA = ?", {stored}).toInt();
        permissions =
            db_.scalar("SELECT COUNT(*) FROM SV_USPRO WHERE COD_USUA = ?", {stored}).toInt();
        notes =
            db_.scalar("SELECT COUNT(*) FROM SV_NOTAS WHERE UPPER(COD_USUA) = ?", {user}).toInt();
        // Dependent rows go before the account itself, so none is left pointing at a missing user.
        // Notes and failure records are matched by the upper-case code, permissions and companies
        // by the stored one. Sessions and log entries are not touched.
        db_.exec("DELETE FROM SV_USPRO WHERE COD_USUA = ?", {stored});
        db_.exec("DELETE FROM SV_USEMP WHERE COD_USUA = ?", {stored});
        db_.exec("DELETE FROM SV_NOTAS WHERE UPPER(COD_USUA) = ?", {user});
        db_.exec("DELETE FROM SV_FALLO WHERE TIP_FALL = 'U' AND COD_FALL = ?", {user});
        db_.exec("DELETE FROM SV_USUAR WHERE COD_USUA = ?", {stored});
    });
    return QStringLiteral("%1 empresas, %2 permisos y %3 notas")
        .arg(companies)
        .arg(permissions)
        .arg(notes);
}

// Also clears the failure count and the failure records, so earlier wrong attempts don't weigh on
// the new password. IND_BLOQ is left alone: an account locked by lock() stays locked until
// unlock().
void ServerAdmin::setPassword(const QString& user, const QString& password)
{
    checkPassword(password);
    const QString hash = PasswordHash::make(password);
    change(QStringLiteral("clave"), user, [&] {
        const QString stored = existingUser(user);
        db_.exec("UPDATE SV_USUAR SET HAS_CLAV = ?, CAN_FALL = 0, ACT_USUA = ?, ACT_HORA = ?, "
                 "ACT_ESTA = 'M' WHERE COD_USUA = ?",
                 {hash, QStringLiteral("ADMIN"), SqlDateText(Now()), stored});
        db_.exec("DELETE FROM SV_FALLO WHERE TIP_FALL = 'U' AND COD_FALL = ?", {user});
    });
}

// A reason over 200 characters is refused outright, unlike the log text, which is cut. Locking an
// account again replaces the earlier reason and date.
void ServerAdmin::lock(const QString& user, const QString& reason)
{
    if (reason.size() > 200)
        throw Exception(QStringLiteral("El motivo del bloqueo pasa de 200 caracteres."));
    change(QStringLiteral("bloquear"), user + (reason.isEmpty() ? QString() : ": " + reason), [&] {
        const QString stored = existingUser(user);
        // With no reason given, MEN_BLOQ receives a general message, while the log entry shows
        // just the user code.
        db_.exec("UPDATE SV_USUAR SET IND_BLOQ = 'S', MEN_BLOQ = ?, FEC_BLOQ = ?, ACT_USUA = ?, "
                 "ACT_HORA = ?, ACT_ESTA = 'M' WHERE COD_USUA = ?",
                 {reason.isEmpty() ? QStringLiteral("La cuenta está bloqueada por el "
                                                    "administrador.")
                                   : reason,
                  SqlDateText(Now()), QStringLiteral("ADMIN"), SqlDateText(Now()), stored});
    });
}

// Succeeds and is logged even when the account was not locked. The password stays as it was.
void ServerAdmin::unlock(const QString& user)
{
    change(QStringLiteral("desbloquear"), user, [&] {
        const QString stored = existingUser(user);
        db_.exec("UPDATE SV_USUAR SET IND_BLOQ = 'N', MEN_BLOQ = NULL, FEC_BLOQ = NULL, "
                 "CAN_FALL = 0, ACT_USUA = ?, ACT_HORA = ?, ACT_ESTA = 'M' WHERE COD_USUA = ?",
                 {QStringLiteral("ADMIN"), SqlDateText(Now()), stored});
        // The lock after repeated failed logins goes too.
        db_.exec("DELETE FROM SV_FALLO WHERE TIP_FALL = 'U' AND COD_FALL = ?", {user});
    });
}

// The type is checked before the transaction; the user and the company inside it, so a failure
// there rolls back.
void ServerAdmin::grantCompany(const QString& user, int company, const QString& type)
{
    const QString letter = type.trimmed().toUpper();
    if (letter != QLatin1String("C") && letter != QLatin1String("D") &&
        letter != QLatin1String("A"))
        throw Exception(QStringLiteral("El tipo de usuario «%1» no sirve: C, D o A (A puede usar "
                                       "todos los programas en la empresa).")
                            .arg(type));
    change(
        QStringLiteral("dar-empresa"),
        QStringLiteral("%1 %2 tipo %3").arg(user).arg(company).arg(letter), [&] {
            const QString stored = existingUser(user);
            requireCompany(company);
            // Delete and insert together act as a replacement: granting company 3 as D to a user
            // who has it as C leaves one row, with D. Program permissions in SV_USPRO are kept
            // when the type changes.
            db_.exec("DELETE FROM SV_USEMP WHERE COD_USUA = ? AND COD_EMPR = ?", {stored, company});
            db_.exec("INSERT INTO SV_USEMP (COD_USUA, COD_EMPR, TIP_USUA) VALUES (?, ?, ?)",
                     {stored, company, letter});
        });
}

void ServerAdmin::revokeCompany(const QString& user, int company)
{
    change(QStringLiteral("quitar-empresa"), QStringLiteral("%1 %2").arg(user).arg(company), [&] {
        const QString stored = existingUser(user);
        if (!db_.scalar("SELECT COD_EMPR FROM SV_USEMP WHERE COD_USUA = ? AND COD_EMPR = ?",
                        {stored, company})
                 .isValid())
            throw Exception(
                QStringLiteral("La cuenta %1 no tiene la empresa %2.").arg(user).arg(company));
        // The company's program permissions go along with it. If they stayed, granting the company
        // again later would quietly bring them back.
        db_.exec("DELETE FROM SV_USPRO WHERE COD_USUA = ? AND COD_EMPR = ?", {stored, company});
        db_.exec("DELETE FROM SV_USEMP WHERE COD_USUA = ? AND COD_EMPR = ?", {stored, company});
    });
}

// Sets the complete list of operations for one user, company and program; it does not add to an
// earlier grant. The company must be granted first, and the program must exist in GN_PROGR.
void ServerAdmin::grantProgram(const QString& user, int company, const QString& program,
                               const QStringList& operations)
{
    // One flag for each entry of kOperations, in its order, which must match the columns IND_CONS
    // to IND_EXPO in the insert below. "consultar" and "imprimir" give S N N N S N. An empty list
    // leaves all six at N, though IND_PERM is still S.
    QStringList flags(kOperations.size(), QStringLiteral("N"));
    for (const QString& op : operations) {
        // Case and outer blanks don't matter, and a repeated operation merely sets its flag again.
        // An unknown one throws before the transaction starts.
        const int i = kOperations.indexOf(op.trimmed().toLower());
        if (i < 0)
            throw Exception(QStringLiteral("La operación «%1» no existe: %2.")
                                .arg(op, kOperations.join(QStringLiteral(", "))));
        flags[i] = QStringLiteral("S");
    }
    const QString code = program.trimmed().toUpper();
    change(QStringLiteral("dar-permiso"),
           QStringLiteral("%1 %2 %3 %4").arg(user).arg(company).arg(program, operations.join(',')),
           [&] {
               const QString stored = existingUser(user);
               if (!db_.scalar("SELECT COD_EMPR FROM SV_USEMP WHERE COD_USUA = ? AND COD_EMPR = ?",
                               {stored, company})
                        .isValid())
                   throw Exception(QStringLiteral("La cuenta %1 no tiene la empresa %2: désela "
                                                  "primero (zentar-admin dar-empresa %1 %2).")
                                       .arg(user)
                                       .arg(company));
               // The master's own spelling is fetched to be stored in the permission, so the case
               // typed by the administrator doesn't end up in SV_USPRO.
               const QVariant prog = db_.scalar(
                   "SELECT COD_PROG FROM GN_PROGR WHERE UPPER(TRIM(COD_PROG)) = ?", {code});
               if (!prog.isValid())
                   throw Exception(QStringLiteral("El programa %1 no está en el maestro de "
                                                  "programas (GN_PROGR).")
                                       .arg(program));
               // Matches trimmed and in upper case, so an earlier row with padding or other case
               // is replaced too instead of remaining beside the new one.
               db_.exec("DELETE FROM SV_USPRO WHERE COD_USUA = ? AND UPPER(TRIM(COD_PROG)) = ? "
                        "AND COD_EMPR = ?",
                        {stored, code, company});
               // Nine values for nine placeholders: user, program and company, then the six flags.
               // IND_PERM is a literal in the statement and takes none.
               QVariantList values{stored, prog.toString().trimmed(), company};
               for (const QString& f : flags)
                   values << f;
               db_.exec("INSERT INTO SV_USPRO (COD_USUA, COD_PROG, COD_EMPR, IND_PERM, IND_CONS, "
                        "IND_INSE, IND_MODI, IND_BORR, IND_IMPR, IND_EXPO) VALUES (?, ?, ?, 'S', "
                        "?, ?, ?, ?, ?, ?)",
                        values);
           });
}

// Does not look in GN_PROGR, so a permission can be withdrawn even after its program has left the
// master. The grant of the company itself remains.
void ServerAdmin::revokeProgram(const QString& user, int company, const QString& program)
{
    const QString code = program.trimmed().toUpper();
    change(QStringLiteral("quitar-permiso"),
           QStringLiteral("%1 %2 %3").arg(user).arg(company).arg(program), [&] {
               const QString stored = existingUser(user);
               if (!db_.scalar("SELECT COD_EMPR FROM SV_USPRO WHERE COD_USUA = ? AND "
                               "UPPER(TRIM(COD_PROG)) = ? AND COD_EMPR = ?",
                               {stored, code, company})
                        .isValid())
                   throw Exception(QStringLiteral("La cuenta %1 no tiene permiso del programa %2 "
                                                  "en la empresa %3.")
                                       .arg(user, program)
                                       .arg(company));
               db_.exec("DELETE FROM SV_USPRO WHERE COD_USUA = ? AND UPPER(TRIM(COD_PROG)) = ? "
                        "AND COD_EMPR = ?",
                        {stored, code, company});
           });
}

QStringList ServerAdmin::users()
{
    QList<QStringList> rows{{QStringLiteral("USUARIO"), QStringLiteral("ACTIVA"),
                             QStringLiteral("BLOQUEADA"), QStringLiteral("FALLOS"),
                             QStringLiteral("EMPRESAS (TIPO)"), QStringLiteral("ZNmRiret EN"),
                             QStringLiteral("NOMBRE")}};
    QSqlQuery u = db_.exec("SELECT COD_USUA, NOM_USUA, IND_ACTI, IND_BLOQ, CAN_FALL FROM SV_USUAR "
                           "ORDER BY COD_USUA");
    // Accounts are read in full and the query finished before the query for each user runs. Cells
    // 4 and 5 start empty and are filled in the second loop.
    QList<QStringList> found;
    while (u.next())
        found << QStringList{u.value(0).toString(),
                             yesNo(u.value(2)),
                             yesNo(u.value(3)),
                             QString::number(u.value(4).toInt()),
                             QString(),
                             QString(),
                             u.value(1).toString()};
    u.finish();
    for (QStringList& r : found) {
        QStringList companies, permitted;
        // The left join keeps companies for which the user has no row for this program; IND_PERM
        // is then NULL and reads as an empty text.
        QSqlQuery g = db_.exec("SELECT G.COD_EMPR, G.TIP_USUA, P.IND_PERM FROM SV_USEMP G LEFT "
                               "JOIN SV_USPRO P ON P.COD_USUA = G.COD_USUA AND P.COD_EMPR = "
                               "G.COD_EMPR AND UPPER(TRIM(P.COD_PROG)) = ? WHERE G.COD_USUA = ? "
                               "ORDER BY G.COD_EMPR",
                               {QString::fromLatin1(kProgram).toUpper(), r[0]});
        while (g.next()) {
            const QString type = g.value(1).toString().trimmed().toUpper();
            companies << QStringLiteral("%1 (%2)").arg(g.value(0).toInt()).arg(type);
            // Type A counts as permitted without a permission row. With 1 (C) and IND_PERM S, 2
            // (A) and 3 (D) without rows, the permitted column shows "1, 2".
            if (type == QLatin1String("A") || g.value(2).toString().trimmed().toUpper() == "S")
                permitted << QString::number(g.value(0).toInt());
        }
        r[4] = companies.isEmpty() ? QStringLiteral("-") : companies.join(QStringLiteral(", "));
        r[5] = permitted.isEmpty() ? QStringLiteral("-") : permitted.join(QStringLiteral(", "));
        rows << r;
    }
    return table(rows);
}

// A session counts as open while FEC_SALI is NULL. The company is shown as text, so a NULL one
// gives an empty cell, not 0.
QStringList ServerAdmin::sessions()
{
    QList<QStringList> rows{{QStringLiteral("SESIÓN"), QStringLiteral("USUARIO"),
                             QStringLiteral("PROGRAMA"), QStringLiteral("EMPRESA"),
                             QStringLiteral("DESDE"), QStringLiteral("EQUIPO")}};
    QSqlQuery q = db_.exec("SELECT RMT_SESI, COD_USUA, COD_PROG, COD_EMPR, FEC_INGR, DIR_IPLO FROM "
                           "SV_SESIO WHERE FEC_SALI IS NULL ORDER BY RMT_SESI");
    while (q.next())
        rows << QStringList{QString::number(q.value(0).toInt()),
                            q.value(1).toString(),
                            q.value(2).toString().trimmed(),
                            q.value(3).toString(),
                            dateText(q.value(4)),
                            q.value(5).toString()};
    return table(rows);
}

QStringList ServerAdmin::log(int last)
{
    QList<QStringList> rows{{QStringLiteral("N.º"), QStringLiteral("FECHA"),
                             QStringLiteral("QUIÉN"), QStringLiteral("EQUIPO"),
                             QStringLiteral("ACCIÓN"), QStringLiteral("DETALLE")}};
    // Selects by number, not by counting rows: with 120 as the highest and last = 20 it returns
    // 101 to 120, oldest first. Gaps in the numbering therefore give fewer rows than asked for,
    // and an empty log gives just the header.
    QSqlQuery q = db_.exec("SELECT RMT_BITA, FEC_BITA, USU_SIST, EQU_SIST, ACC_BITA, TXT_BITA FROM "
                           "SV_BITAC WHERE RMT_BITA > (SELECT COALESCE(MAX(RMT_BITA), 0) FROM "
                           "SV_BITAC) - ? ORDER BY RMT_BITA",
                           {last});
    while (q.next())
        rows << QStringList{QString::number(q.value(0).toInt()),
                            dateText(q.value(1)),
                            q.value(2).toString(),
                            q.value(3).toString(),
                            q.value(4).toString(),
                            q.value(5).toString()};
    return table(rows);
}
