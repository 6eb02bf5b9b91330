// The menu's hand-off: a new one-time text left in both places a module of the suite reads it
// at its start (the session parameter library and the user's registry), so that the module
// knows it was opened through the menu. The host menu and the batch command leave it.
#pragma once

#include <QString>

// False with *error set (Spanish) when the parameter library or the registry cannot take it.
bool LeaveHandOff(QString* error);
