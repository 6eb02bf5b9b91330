// Settings of the network application server, shared by the server (where it listens, its
// certificate and its limits) and the client transport (which port, which certificate it
// trusts, how long it waits). The installation keeps them in its settings files
// (platform/os/serversettings.h), section "RED":
//   Direccion           address the server listens on (default 127.0.0.1, this machine only)
//   Puerto              TCP port (default 7211); a computer name "host:port" overrides it
//   Certificado, Clave  the server's certificate and private key (PEM); default
//                       Version/zentar-appserver.crt and .key, generated on first start
//   Confianza           the certificate(s) the client trusts (PEM); default the server's
//                       certificate of the same installation
//   TramaMaxima         largest request frame the server accepts, in bytes (default 4 MiB)
//   RespuestaMaxima     largest answer the client accepts, in bytes (default 1 GiB)
//   SegundosInactividad a session with no request for this long is closed (default 1800)
//   SegundosConexion    time for the TLS handshake and for a client to connect (default 10)
//   SegundosIngreso     a connection without a logged-in session this long after it was
//                       accepted (its handshake included) is closed (default 5)
//   SegundosEspera      time the client waits for an answer (default 600)
//   MaxSesiones         sessions served at once (default 256)
//   MaxConexionesDireccion  connections one client address may hold at once (default 64); more
//                       are closed as they are accepted, before any TLS
// Relative paths are under the installation root. Nothing here is secret.
#pragma once

#include <QString>

#include <cstdint>

class ServerSettings;

struct NetSettings
{
    QString address = QStringLiteral("127.0.0.1");
    std::uint16_t port = 7211;
    QString certificateFile;
    QString keyFile;
    QString trustFile;
    bool certificateNamed = false; // the settings name the certificate and key
    std::int64_t maxRequest = 4LL << 20;
    std::int64_t maxResponse = 1LL << 30;
    int idleSeconds = 1800;
    int connectSeconds = 10;
    int loginSeconds = 5;
    int answerSeconds = 600;
    int maxSessions = 256;
    int maxPerAddress = 64;

    static NetSettings fromInstallation();
    // One file alone (no system file under it).
    static NetSettings fromFile(const QString& iniFile);
    static NetSettings fromSettings(const ServerSettings& settings);
    static QString defaultCertificateFile();
    static QString defaultKeyFile();
};
