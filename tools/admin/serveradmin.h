// What zentar-admin does on the server's database, on either engine (ServerDatabase): clerks'
// accounts, passwords, locks, the companies and the program's permission granted to each, the
// lists of accounts, open sessions and the administration's log. Every change runs in one write
// transaction together with its row of the log (SV_BITAC: when, who, from which machine, what),
// so a change is recorded exactly when it is made. Open sessions take a change at their next
// request (the grants' generation). Passwords are hashed here and never kept or logged.
// Errors are raised as Exception with the reason in Spanish; nothing is changed then.
#pragma once

#include <QString>
#include <QStringList>

class ServerDatabase;

// Who acts: the system user (and, under sudo, the person behind it) and the machine.
struct AdminActor
{
    QString user;
    QString host;
    static AdminActor current();
};

class ServerAdmin final
{
public:
    ServerAdmin(ServerDatabase& db, AdminActor actor) : db_(db), actor_(std::move(actor)) {}

    // The program of this module in the program master (GN_PROGR), when it is missing.
    static void registerProgram(ServerDatabase& db);
    static inline const char* const kProgram = "ZNmRiret";

    // A user's code as stored: trimmed and upper-cased; raises for an unusable one.
    static QString userCode(const QString& text);
    // Raises for a password too short or unusable.
    static void checkPassword(const QString& password);

    void record(const QString& action, const QString& text); // inside a transaction
    // One change with its log row, in one transaction.
    void logOnly(const QString& action, const QString& text);

    void createUser(const QString& user, const QString& name, const QString& password);
    // The rows removed with the account (companies, permissions, notes).
    QString removeUser(const QString& user);
    void setPassword(const QString& user, const QString& password);
    void lock(const QString& user, const QString& reason);
    void unlock(const QString& user);
    void grantCompany(const QString& user, int company, const QString& type);
    void revokeCompany(const QString& user, int company);
    // operations: the letters of what the program may do, in words (consultar, insertar,
    // modificar, borrar, imprimir, exportar).
    void grantProgram(const QString& user, int company, const QString& program,
                      const QStringList& operations);
    void revokeProgram(const QString& user, int company, const QString& program);

    // Tables of text for the terminal: a header line and one line per row.
    QStringList users();
    QStringList sessions();
    QStringList log(int last);

private:
    template <typename F> void change(const QString& action, const QString& text, F&& body);
    QString existingUser(const QString& user);
    void requireCompany(int company);

    ServerDatabase& db_;
    AdminActor actor_;
};
