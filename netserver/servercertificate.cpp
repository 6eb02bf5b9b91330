// Making, writing and loading the server's certificate and key.
#include "netserver/servercertificate.h"

#include "platform/core/exceptions.h"
#include "platform/os/outputfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <memory>

namespace {

// The free function is a template argument, so these pointers carry no extra state and each
// OpenSSL object is released even when a step below throws. It must return void, which is why Bio
// uses BIO_free_all: BIO_free returns an int and would not match.
template <typename T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

[[noreturn]] void fail(const QString& what)
{
    throw Exception(QStringLiteral("No fue posible crear el certificado del servidor de "
                                   "aplicaciones: %1.")
                        .arg(what));
}

// The pointer BIO_get_mem_data gives is into the BIO's own buffer, so the bytes are copied to
// outlive it.
QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(n));
}

// Writes a new file, owner-only, refusing to replace an existing one.
void writeNew(const QString& file, const QByteArray& bytes)
{
    if (checkOutputTarget(file).error == ENOENT)
        QDir().mkpath(QFileInfo(file).absolutePath());
    OutputFile out(file);
    out.setReplaceExisting(false);
    out.write(bytes);
    if (!out.commit())
        throw Exception(QStringLiteral("No fue posible crear el certificado del servidor de "
                                       "aplicaciones. %1.")
                            .arg(out.errorString()));
}

void addExtension(X509* cert, int nid, const QByteArray& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate stands as both issuer and subject because it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
    if (!ext)
        fail(QStringLiteral("extensión no válida"));
    // X509_add_ext appends (-1) a copy, so ext still belongs to this function and is freed next.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

} // namespace

// Builds a self-signed certificate for a new EC key entirely in memory, and touches the disk only
// once both PEM texts exist. Neither file may exist beforehand, since writeNew replaces nothing.
void ServerCertificate::generate(const QString& certificateFile, const QString& keyFile,
                                 const QStringList& names)
{
    PKey key(EVP_EC_gen("P-256"));
    if (!key)
        fail(QStringLiteral("no se generó la clave"));
    Cert cert(X509_new());
    // The field counts from zero: 2 means X.509 v3, the version that allows the extensions added
    // below.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        fail(QStringLiteral("sin números aleatorios"));
    // With the top bit clear the serial fits 16 bytes in DER, without a leading zero byte: a first
    // byte of 0xF3 becomes 0x73.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Valid from an hour ago, so that a client whose clock runs a little behind does not reject a
    // new certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("zentar-appserver"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("ZENTAR HCM"), -1, -1, 0);
    // The name is copied, so this comes after its entries are filled in.
    X509_set_issuer_name(cert.get(), name);
    QStringList alt;
    for (const QString& n : names) {
        if (n.isEmpty())
            continue;
        QHostAddress address;
        // Clients match an IP address against IP entries and a host name against DNS ones. The
        // names "srv", "" and "srv" give the single entry "DNS:srv".
        const QString entry =
            address.setAddress(n) ? QStringLiteral("IP:") + n : QStringLiteral("DNS:") + n;
        if (!alt.contains(entry))
            alt << entry;
    }
    if (!alt.isEmpty())
        addExtension(cert.get(), NID_subject_alt_name, alt.join(',').toLatin1());
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), NID_ext_key_usage, "serverAuth");
    // Signing comes last because the signature covers every field and extension set above;
    // X509_sign returns the signature's size, or 0 on failure.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        fail(QStringLiteral("no se pudo firmar"));

    Bio keyOut(BIO_new(BIO_s_mem()));
    Bio certOut(BIO_new(BIO_s_mem()));
    // No cipher is passed, so the key is written unencrypted and the file's permissions are what
    // protect it.
    if (!PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
        !PEM_write_bio_X509(certOut.get(), cert.get()))
        fail(QStringLiteral("no se pudo escribir en PEM"));
    writeNew(keyFile, bioBytes(keyOut.get()));
    try {
        writeNew(certificateFile, bioBytes(certOut.get()));
    } catch (...) {
        // A key left alone would make the next load() throw instead of generating again. The key's
        // own write is outside the try, so a key that was already there is not removed.
        QFile::remove(keyFile);
        throw;
    }
}

ServerCertificate ServerCertificate::load(const QString& certificateFile, const QString& keyFile,
                                          bool generate, const QStringList& names)
{
    const bool haveCert = QFileInfo::exists(certificateFile);
    const bool haveKey = QFileInfo::exists(keyFile);
    // Generates only when both files are missing; half a pair throws, naming the missing file. The
    // parameter hides the function's name here, hence the qualified call.
    if (generate && !haveCert && !haveKey)
        ServerCertificate::generate(certificateFile, keyFile, names);
    else if (!haveCert || !haveKey)
        throw Exception(QStringLiteral("Falta %1 del servidor de aplicaciones (%2).")
                            .arg(haveCert ? QStringLiteral("la clave privada")
                                          : QStringLiteral("el certificado"),
                                 haveCert ? keyFile : certificateFile));

    // Applies to a key just generated too. Mode 0640 is refused, 0600 and 0400 pass.
    const QFileInfo keyInfo(keyFile);
    if (keyInfo.permissions() &
        (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther))
        throw Exception(QStringLiteral("La clave privada del servidor de aplicaciones (%1) puede "
                                       "ser leída por otros usuarios; déjela legible solo por su "
                                       "dueño (chmod 600).")
                            .arg(keyFile));
    QFile certIn(certificateFile);
    QFile keyIn(keyFile);
    if (!certIn.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("No se pudo leer el certificado %1.").arg(certificateFile));
    if (!keyIn.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("No se pudo leer la clave privada %1.").arg(keyFile));
    ServerCertificate pair;
    // Reads every PEM certificate in the file, but only the first is kept, so the server's own has
    // to come first.
    const QList<QSslCertificate> certs = QSslCertificate::fromDevice(&certIn, QSsl::Pem);
    const QByteArray keyBytes = keyIn.readAll();
    // QSslKey must be told the algorithm and is null when the key is of another, so EC, the kind
    // generate() makes, is tried before RSA.
    pair.key = QSslKey(keyBytes, QSsl::Ec, QSsl::Pem);
    if (pair.key.isNull())
        pair.key = QSslKey(keyBytes, QSsl::Rsa, QSsl::Pem);
    if (certs.isEmpty() || certs.first().isNull())
        throw Exception(
            QStringLiteral("El archivo %1 no contiene un certificado PEM.").arg(certificateFile));
    if (pair.key.isNull())
        throw Exception(
            QStringLiteral("El archivo %1 no contiene una clave privada PEM.").arg(keyFile));
    pair.certificate = certs.first();
    return pair;
}
