// The server's TLS certificate and private key. When the settings name no files, a self-signed
// certificate (EC P-256, ten years, for this machine's names and addresses) and its key are made
// on first start into the installation; both are written through OutputFile, owner-only and
// never over an existing file, and a key file that others may read is refused. The certificate is
// what clients put in their trust file.
#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

struct ServerCertificate
{
    QSslCertificate certificate;
    QSslKey key;

    // Loads the pair, making it first when generate is true and neither file exists. Raises
    // Exception with a Spanish message naming the file on any failure.
    static ServerCertificate load(const QString& certificateFile, const QString& keyFile,
                                  bool generate, const QStringList& names);
    // Writes a new self-signed pair for the names (host names and IP addresses).
    static void generate(const QString& certificateFile, const QString& keyFile,
                         const QStringList& names);
};
