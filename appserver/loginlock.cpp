// Counting failed logins per user and per address, and the locks they set.
#include "appserver/loginlock.h"

#include "appserver/serverdatabase.h"
#include "appserver/sqlvalues.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

constexpr int kKeyLength = 64;
constexpr double kSecond = 1.0 / 86400.0;
constexpr double kPendingDays = 30 * kSecond; // an attempt under way longer has been lost
constexpr qint64 kWaitMs = 15000;             // the longest an attempt waits for room

using Count = LoginLock::Count;

Count read(ServerDatabase& db, const char* kind, const QString& key)
{
    Count c;
    QSqlQuery q = db.exec("SELECT CAN_FALL, FEC_BLOQ FROM SV_FALLO WHERE TIP_FALL = ? AND "
                          "COD_FALL = ?",
                          {QString::fromLatin1(kind), key});
    if (!q.next())
        return c;
    c.exists = true;
    c.failures = q.value(0).toInt();
    c.lockedBefore = !q.value(1).isNull() && ParseSqlDate(q.value(1).toString(), c.lockedUntil);
    return c;
}

void write(ServerDatabase& db, const char* kind, const QString& key, const Count& before,
           int failures, const QVariant& lockedUntil, TDateTime now)
{
    if (before.exists)
        db.exec("UPDATE SV_FALLO SET CAN_FALL = ?, FEC_BLOQ = ?, FEC_ULTI = ? WHERE TIP_FALL = ? "
                "AND COD_FALL = ?",
                {failures, lockedUntil, SqlDateText(now), QString::fromLatin1(kind), key});
    else
        db.exec("INSERT INTO SV_FALLO (TIP_FALL, COD_FALL, CAN_FALL, FEC_BLOQ, FEC_ULTI) VALUES "
                "(?, ?, ?, ?, ?)",
                {QString::fromLatin1(kind), key, failures, lockedUntil, SqlDateText(now)});
}

// The keys of the advisory locks of a login's writes on PostgreSQL are always taken in this
// order: the user's (its attempts under way and its failures, LoginLock::userKey), then the
// address's (its failures).
QString addressKey(const QString& a)
{
    return QStringLiteral("SV_FALLO:D:") + a;
}

// The rows that tell nothing any more are cleared away by one attempt a minute of the process,
// not by every one (the clearing touches other users' rows).
std::atomic<qint64> lastSweep{0};
constexpr qint64 kSweepMs = 60000;

bool sweepDue()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 last = lastSweep.load();
    return now - last >= kSweepMs && lastSweep.compare_exchange_strong(last, now);
}

int settingOf(ServerDatabase& db, const char* name, int def, int low, int high)
{
    bool ok = false;
    const int v = db.setting(QString::fromLatin1(name), QString::number(def)).toInt(&ok);
    return std::clamp(ok ? v : def, low, high);
}

} // namespace

QString LoginLock::userKey(const QString& user)
{
    return QStringLiteral("SV_FALLO:U:") + user.left(kKeyLength);
}

TDateTime LoginLock::nowUtc()
{
    return QDateTimeToDateTime(QDateTime::currentDateTimeUtc());
}

bool LoginLock::admit(const QString& user, const QString& address)
{
    const QString u = user.left(kKeyLength);
    const QString a = address.trimmed().left(kKeyLength);
    const int limit = settingOf(db_, "INTENTOS_FALLIDOS", 5, 1, 1000);
    // An attempt waits while the user's failures and the attempts still being checked reach the
    // limit: the checks that end free room (a success) or fill it (a failure, then the lock).
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Looked at first without the write lock, so that waiting attempts do not keep it from
        // the ones that end.
        const Decision seen = decide(u, a, limit, waited.elapsed() > kWaitMs);
        if (seen != Decision::Wait) {
            // The user's lock only: attempts of other users never wait for this one.
            db_.transaction({userKey(u)});
            try {
                const Decision d = decide(u, a, limit, waited.elapsed() > kWaitMs);
                const TDateTime now = nowUtc();
                // Rows that hold no lock and saw nothing for a day tell nothing any more.
                if (sweepDue())
                    db_.exec("DELETE FROM SV_FALLO WHERE FEC_ULTI < ? AND (FEC_BLOQ IS NULL OR "
                             "FEC_BLOQ < ?)",
                             {SqlDateText(now - 1.0), SqlDateText(now)});
                // A locked attempt is under way too until its end (refused()), which never counts
                // it as a failure: so its answer costs what an admitted one's does.
                if (d != Decision::Wait) {
                    const Count cp = pending(u);
                    write(db_, "P", u, cp, cp.failures + 1, QVariant(), now);
                }
                db_.commit();
                if (d != Decision::Wait)
                    return d == Decision::Admit;
            } catch (...) {
                db_.rollback();
                throw;
            }
        }
        QThread::msleep(25);
    }
}

LoginLock::Decision LoginLock::decide(const QString& u, const QString& a, int limit,
                                      bool waitedEnough)
{
    const TDateTime now = nowUtc();
    const Count cu = read(db_, "U", u);
    const Count ca = read(db_, "D", a);
    // Read whatever the locks say, so that a lock's answer is not the sooner.
    const Count cp = pending(u);
    if ((cu.lockedBefore && cu.lockedUntil > now) || (ca.lockedBefore && ca.lockedUntil > now))
        return Decision::Locked;
    const int userFailures = cu.lockedBefore ? 0 : cu.failures;
    if (userFailures + cp.failures < limit || waitedEnough)
        return Decision::Admit;
    return Decision::Wait;
}

LoginLock::Count LoginLock::pending(const QString& u)
{
    // Attempts under way count until they end; those left behind by a process that stopped
    // count no more after a while.
    Count cp = read(db_, "P", u);
    TDateTime since;
    const QVariant last =
        db_.scalar("SELECT FEC_ULTI FROM SV_FALLO WHERE TIP_FALL = 'P' AND COD_FALL = ?", {u});
    if (cp.exists && !(ParseSqlDate(last.toString(), since) && nowUtc() - since < kPendingDays))
        cp.failures = 0;
    return cp;
}

void LoginLock::takeBackAttempt(const QString& u)
{
    if (read(db_, "P", u).failures <= 1)
        db_.exec("DELETE FROM SV_FALLO WHERE TIP_FALL = 'P' AND COD_FALL = ?", {u});
    else
        db_.exec("UPDATE SV_FALLO SET CAN_FALL = CAN_FALL - 1 WHERE TIP_FALL = 'P' AND "
                 "COD_FALL = ?",
                 {u});
}

void LoginLock::abandon(const QString& user)
{
    const QString u = user.left(kKeyLength);
    db_.transaction({userKey(u)});
    try {
        takeBackAttempt(u);
        db_.commit();
    } catch (...) {
        db_.rollback();
        throw;
    }
}

void LoginLock::refused(const QString& user, const QString& address)
{
    const QString u = user.left(kKeyLength);
    const QString a = address.trimmed().left(kKeyLength);
    // The settings a failure's end reads, read the same.
    (void)settingOf(db_, "INTENTOS_FALLIDOS", 5, 1, 1000);
    (void)settingOf(db_, "SEGUNDOS_BLOQUEO_USUARIO", 60, 1, 86400);
    (void)settingOf(db_, "SEGUNDOS_MAX_BLOQUEO_DIRECCION", 3600, 1, 86400);
    db_.transaction({userKey(u), addressKey(a)});
    try {
        const TDateTime now = nowUtc();
        takeBackAttempt(u);
        // Each row written again as it stands (a missing one with no failure, which the first
        // admitted attempt of a day clears away).
        for (const auto& [kind, key] : {std::pair{"U", u}, std::pair{"D", a}}) {
            const Count c = read(db_, kind, key);
            if (c.exists)
                db_.exec("UPDATE SV_FALLO SET CAN_FALL = ?, FEC_BLOQ = FEC_BLOQ, FEC_ULTI = "
                         "FEC_ULTI WHERE TIP_FALL = ? AND COD_FALL = ?",
                         {c.failures, QString::fromLatin1(kind), key});
            else
                write(db_, kind, key, c, 0, QVariant(), now);
        }
        db_.commit();
    } catch (...) {
        db_.rollback();
        throw;
    }
}

void LoginLock::finished(const QString& user, const QString& address, bool succeeded,
                         const std::function<void()>& alsoInside)
{
    const QString u = user.left(kKeyLength);
    const QString a = address.trimmed().left(kKeyLength);
    const int limit = settingOf(db_, "INTENTOS_FALLIDOS", 5, 1, 1000);
    const int userSeconds = settingOf(db_, "SEGUNDOS_BLOQUEO_USUARIO", 60, 1, 86400);
    const int addressSeconds = settingOf(db_, "SEGUNDOS_MAX_BLOQUEO_DIRECCION", 3600, 1, 86400);
    // A success touches the address's row only when it has one (failures before it): the logins
    // of an office behind one address do not wait for each other.
    const bool addressCounted =
        !succeeded ||
        db_.scalar("SELECT 1 FROM SV_FALLO WHERE TIP_FALL = 'D' AND COD_FALL = ?", {a}).isValid();
    db_.transaction(addressCounted ? QStringList{userKey(u), addressKey(a)}
                                   : QStringList{userKey(u)});
    try {
        const TDateTime now = nowUtc();
        takeBackAttempt(u);
        if (succeeded) {
            db_.exec("DELETE FROM SV_FALLO WHERE TIP_FALL = 'U' AND COD_FALL = ?", {u});
            if (addressCounted)
                db_.exec("DELETE FROM SV_FALLO WHERE TIP_FALL = 'D' AND COD_FALL = ?", {a});
        } else {
            // A user's lock that has passed opens a new round of attempts.
            const Count cu = read(db_, "U", u);
            const int userFailures = (cu.lockedBefore ? 0 : cu.failures) + 1;
            write(db_, "U", u, cu, userFailures,
                  userFailures >= limit ? QVariant(SqlDateText(now + userSeconds * kSecond))
                                        : QVariant(),
                  now);
            const Count ca = read(db_, "D", a);
            const int addressFailures = ca.failures + 1;
            QVariant addressLock;
            if (addressFailures >= limit) {
                const int steps = std::min(addressFailures - limit + 1, 30);
                const double seconds = std::min<double>(double(1 << steps), addressSeconds);
                addressLock = SqlDateText(now + seconds * kSecond);
            }
            write(db_, "D", a, ca, addressFailures, addressLock, now);
        }
        if (alsoInside)
            alsoInside();
        db_.commit();
    } catch (...) {
        db_.rollback();
        throw;
    }
}
