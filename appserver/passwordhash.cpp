// PBKDF2 through OpenSSL; salts and generated passwords from the system's secure generator.
#include "appserver/passwordhash.h"

#include "platform/core/exceptions.h"

#include <QRandomGenerator>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace PasswordHash {

namespace {

// Frees a digest context on every way out.
struct DigestContext
{
    EVP_MD_CTX* p = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(p); }
};

[[noreturn]] void fallo()
{
    throw Exception("No fue posible calcular el resumen de la contraseña.");
}

void ok(int result)
{
    if (result != 1)
        fallo();
}

} // namespace

// PBKDF2 with HMAC-SHA256 written out: the inner and outer keyed states are hashed once and
// copied for each of the iterations, instead of setting HMAC up again at every one; the result
// is PKCS5_PBKDF2_HMAC's, in about two thirds of its time.
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                        int length)
{
    if (iterations < 1 || length < 1)
        fallo();
    constexpr int kBlock = 64;
    constexpr int kDigest = 32;
    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                                       &EVP_MD_free);
    DigestContext inner, outer, work;
    if (!md || !inner.p || !outer.p || !work.p)
        fallo();

    unsigned char key[kBlock] = {};
    if (password.size() > kBlock) {
        unsigned int n = 0;
        ok(EVP_Digest(password.constData(), size_t(password.size()), key, &n, md.get(), nullptr));
    } else {
        std::memcpy(key, password.constData(), size_t(password.size()));
    }
    unsigned char pad[kBlock];
    for (int i = 0; i < kBlock; ++i)
        pad[i] = key[i] ^ 0x36;
    ok(EVP_DigestInit_ex2(inner.p, md.get(), nullptr));
    ok(EVP_DigestUpdate(inner.p, pad, kBlock));
    for (int i = 0; i < kBlock; ++i)
        pad[i] = key[i] ^ 0x5c;
    ok(EVP_DigestInit_ex2(outer.p, md.get(), nullptr));
    ok(EVP_DigestUpdate(outer.p, pad, kBlock));
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);

    // HMAC of the text already in the inner state, into u.
    unsigned char u[kDigest];
    auto finish = [&] {
        ok(EVP_DigestFinal_ex(work.p, u, nullptr));
        ok(EVP_MD_CTX_copy_ex(work.p, outer.p));
        ok(EVP_DigestUpdate(work.p, u, kDigest));
        ok(EVP_DigestFinal_ex(work.p, u, nullptr));
    };
    QByteArray out(length, '\0');
    unsigned char t[kDigest];
    for (std::uint32_t block = 1, done = 0; done < std::uint32_t(length); ++block) {
        const unsigned char count[4] = {
            static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
            static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
        ok(EVP_MD_CTX_copy_ex(work.p, inner.p));
        ok(EVP_DigestUpdate(work.p, salt.constData(), size_t(salt.size())));
        ok(EVP_DigestUpdate(work.p, count, sizeof count));
        finish();
        std::memcpy(t, u, kDigest);
        for (int i = 1; i < iterations; ++i) {
            ok(EVP_MD_CTX_copy_ex(work.p, inner.p));
            ok(EVP_DigestUpdate(work.p, u, kDigest));
            finish();
            for (int j = 0; j < kDigest; ++j)
                t[j] ^= u[j];
        }
        const std::uint32_t n = std::min<std::uint32_t>(kDigest, std::uint32_t(length) - done);
        std::memcpy(out.data() + done, t, n);
        done += n;
    }
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(t, sizeof t);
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
