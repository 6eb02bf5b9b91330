// ProgramLogin, the first request of every session: the user's credential checked against its
// salted slow hash, the lock after repeated failures (loginlock.h), the companies where the user
// may run the program and the permission string of the program on the requested company, and
// the session's row in SV_SESIO. A company that does not exist is refused; a login on a company
// where the user lacks the program's permission answers its result (the string says "N") but
// the session serves nothing except the close notice. Items of
// the request and the result are those of platform/remote/programlogin.h.
#pragma once

#include "appserver/appserverconfig.h"
#include "appserver/loginlock.h"
#include "platform/core/variant.h"

class ServerDatabase;
class SessionState;

class LoginService final
{
public:
    LoginService(ServerDatabase& db, const AppServerConfig& config)
        : db_(db), config_(config), lock_(db)
    {
    }

    // args: request (in), result (out), error text (out). A new login ends whatever state held;
    // state is filled only when the login succeeds.
    Variant programLogin(VariantArray& args, SessionState& state);
    // Before each request of a logged-in session: when users, grants or permissions changed
    // since the session last read them (ServerDatabase::grantsGeneration), its companies, the
    // program's permission and its type are read again; a user no longer active (removed,
    // inactive, blocked) ends the session. Raises EDatabaseError.
    void keepCurrent(SessionState& state);

private:
    // Takes back an attempt left under way by a login that failed midway; when the database is
    // still unreachable, the session's next login does it.
    void takeBack(const QString& user) noexcept;

    ServerDatabase& db_;
    const AppServerConfig& config_;
    LoginLock lock_;
    QString unfinished_;
};
