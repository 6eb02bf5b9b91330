// PBKDF2 through OpenSSL; salts and generated passwords from the system's secure generator.
#include "appserver/passwordhash.h"

#include "platform/core/exceptions.h"

#include <QRandomGenerator>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace PasswordHash {

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                        int length)
{
    QByteArray out(length, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), length,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw Exception("No fue posible calcular el resumen de la contraseña.");
    return out;
}

bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size() || a.isEmpty())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

static QByteArray randomBytes(int n)
{
    QByteArray salt(n, '\0');
    QRandomGenerator* g = QRandomGenerator::system();
    for (int i = 0; i < n; ++i)
        salt[i] = char(g->bounded(256));
    return salt;
}

QString make(const QString& password, int iterations)
{
    if (iterations < kMinIterations)
        iterations = kMinIterations;
    QByteArray salt = randomBytes(16);
    QByteArray digest = pbkdf2Sha256(password.toUtf8(), salt, iterations, 32);
    return QString("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(digest.toBase64()));
}

bool verify(const QString& password, const QString& stored)
{
    const QStringList parts = stored.split('$');
    if (parts.size() != 4 || parts[0] != "pbkdf2-sha256")
        return false;
    bool ok = false;
    int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > 10000000)
        return false;
    QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || expected.size() < 16 || expected.size() > 64)
        return false;
    QByteArray digest = pbkdf2Sha256(password.toUtf8(), salt, iterations, int(expected.size()));
    return constantTimeEqual(digest, expected);
}

QString randomPassword(int length)
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    QRandomGenerator* g = QRandomGenerator::system();
    QString s;
    for (int i = 0; i < length; ++i)
        s += QChar(alphabet[g->bounded(int(sizeof(alphabet) - 1))]);
    return s;
}

} // namespace PasswordHash
