// Registration of the embedded application server under the module's class identifiers.
#include "appserver/embeddedserver.h"

#include "appserver/appserversession.h"
#include "appserver/serveridentity.h"
#include "platform/remote/endpoint.h"

namespace {
// Registration and removal both walk this one list, so a key added here is also taken out again.
const char16_t* const kKeys[] = {
    ServidorNmRiret::kGUID,
    ServidorNmRiret::kName,
    ServidorNmRiret::kGUIDNet,
    ServidorNmRiret::kNameNet,
};
} // namespace

void RegisterEmbeddedAppServer(const AppServerConfig& config)
{
    // Each key gets a factory with its own copy of config, because the factories outlive this call
    // and the caller's reference may not.
    for (const char16_t* key : kKeys)
        InProcessServers::registerFactory(QString::fromUtf16(key), [config] {
            return std::unique_ptr<ServerEndpoint>(std::make_unique<AppServerSession>(config));
        });
}

void RegisterEmbeddedAppServer()
{
    RegisterEmbeddedAppServer(AppServerConfig::fromInstallation());
}

void UnregisterEmbeddedAppServer()
{
    for (const char16_t* key : kKeys)
        InProcessServers::unregisterFactory(QString::fromUtf16(key));
}
