// The embedded (in-process) application server of the module: registers a session factory
// with the connection's in-process registry under the module's server identities, so that a
// connection whose computer name is empty or this machine reaches a new AppServerSession.
#pragma once

#include "appserver/appserverconfig.h"

// Each connection that opens gets its own session over config's database. Registering again
// replaces the configuration.
void RegisterEmbeddedAppServer(const AppServerConfig& config);
// The same with the installation's settings (AppServerConfig::fromInstallation()).
void RegisterEmbeddedAppServer();
void UnregisterEmbeddedAppServer();
