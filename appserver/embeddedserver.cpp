// Registration of the embedded application server under the module's class identifiers.
#include "appserver/embeddedserver.h"

#include "appserver/appserversession.h"
#include "platform/remote/endpoint.h"

namespace {
const char* const kKeys[] = {
    "{A53132B4-DD72-4A5A-AA44-05EBEB0E08E5}",
    "ZNmRiret.ZNmRiretDmr",
    "{29500CDF-7280-4A70-8A7A-32A2635463E7}",
    "ZNmRiretBD.ZNmRiret",
};
} // namespace

void RegisterEmbeddedAppServer(const AppServerConfig& config)
{
    for (const char* key : kKeys)
        InProcessServers::registerFactory(QString::fromLatin1(key), [config] {
            return std::unique_ptr<ServerEndpoint>(std::make_unique<AppServerSession>(config));
        });
}

void RegisterEmbeddedAppServer()
{
    RegisterEmbeddedAppServer(AppServerConfig::fromInstallation());
}

void UnregisterEmbeddedAppServer()
{
    for (const char* key : kKeys)
        InProcessServers::unregisterFactory(QString::fromLatin1(key));
}
