// The lock of the login after repeated failures, counted in the server file (SV_FALLO) so that
// parallel attempts of any session count: per user name (known or not, so that the answers tell
// nothing about which users exist) a short lock after INTENTOS_FALLIDOS failures
// (SEGUNDOS_BLOQUEO_USUARIO), so that nobody can keep a user out for long from elsewhere; per
// client address growing delays once it reaches the same number of failures (2, 4, 8 ...
// seconds, at most SEGUNDOS_MAX_BLOQUEO_DIRECCION), until a login from it succeeds. Lock times
// are stored in UTC.
//
// An attempt is registered as under way before its credential is checked (TIP_FALL "P"), in one
// immediate transaction, and waits while the user's failures and the attempts under way reach
// the limit: so no more than the allowed number of guesses is ever checked however many arrive
// together, and correct logins in parallel all pass. An attempt that meets a lock is registered
// and ended with the same reads and writes, counting nothing, so that the lock's answer takes the
// time of a wrong credential's.
//
// On PostgreSQL the writes of an attempt follow only those of the same user (and, for a failure
// or a lock, of the same address): advisory locks of those keys, never the server's one lock, so
// that 200 clerks logging in at once, from one address too, do not queue behind each other.
#pragma once

#include "platform/core/tdatetime.h"

#include <QString>

#include <functional>

class ServerDatabase;

class LoginLock final
{
public:
    explicit LoginLock(ServerDatabase& db) : db_(db) {}

    // Registers one attempt of user from address as under way; false when either is locked now
    // (its credential must not open the session; its end is refused(), never a failure).
    bool admit(const QString& user, const QString& address);
    // The end of an admitted attempt: a failure counts for the user and the address and may set
    // their locks; a success starts both counts again. alsoInside runs in the same transaction
    // before it ends (the session's row of a success).
    void finished(const QString& user, const QString& address, bool succeeded,
                  const std::function<void()>& alsoInside = {});
    // The end of an attempt admit() refused: the reads and writes of a failure's end, which
    // leave every count, lock and time as it is, so that a lock's answer takes the time of a
    // wrong credential's.
    void refused(const QString& user, const QString& address);
    // Takes back an admitted attempt whose check could not end (the database failed meanwhile):
    // it is no longer under way and counts as nothing.
    void abandon(const QString& user);

    static TDateTime nowUtc();
    // The key of a user's lock of its writes (ServerDatabase::transaction(keys)).
    static QString userKey(const QString& user);

    // One row of SV_FALLO as read.
    struct Count
    {
        bool exists = false;
        int failures = 0;
        bool lockedBefore = false; // a lock was set (perhaps passed)
        TDateTime lockedUntil;
    };

private:
    enum class Decision
    {
        Admit,
        Wait,
        Locked
    };
    Decision decide(const QString& u, const QString& a, int limit, bool waitedEnough);
    Count pending(const QString& u);
    // Inside the caller's transaction: one login under way of the user no longer counted.
    void takeBackAttempt(const QString& u);

    ServerDatabase& db_;
};
