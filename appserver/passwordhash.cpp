// PBKDF2 on the processor's SHA instructions, else through OpenSSL's digests; salts and
// generated passwords from the system's secure generator.
#include "appserver/passwordhash.h"

#include "appserver/sha256ni.h"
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
    // May be null when memory runs out, so users test p first; freeing null does nothing. The
    // struct must not be copied, or the same context would be freed twice.
    EVP_MD_CTX* p = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(p); }
};

[[noreturn]] void fallo()
{
    throw Exception("No fue posible calcular el resumen de la contraseña.");
}

// OpenSSL's digest calls return 1 on success. Throwing on any other value keeps a half-computed
// digest from being returned as a result.
void ok(int result)
{
    if (result != 1)
        fallo();
}

} // namespace

namespace {

// PBKDF2 with HMAC-SHA256 on the SHA instructions: the keyed inner and outer states are hashed
// once; every later iteration is then one block for the inner hash (the former digest and the
// padding of a 96-byte message) and one for the outer, all of them in registers.
QByteArray pbkdf2Sha256Ni(const QByteArray& password, const QByteArray& salt, int iterations,
                          int length)
{
    constexpr int kBlock = 64;
    constexpr int kDigest = 32;
    const auto bytes = [](const QByteArray& a) {
        return reinterpret_cast<const unsigned char*>(a.constData());
    };
    // Zero-filled because HMAC pads a short key with zeros to the block size. A password of 64
    // bytes is taken as it is; one of 65 is replaced by its 32-byte digest, with zeros after it.
    unsigned char key[kBlock] = {};
    Sha256Ni::State inner, outer, s;
    if (password.size() > kBlock) {
        Sha256Ni::init(s);
        Sha256Ni::finish(s, 0, bytes(password), std::size_t(password.size()), key);
    } else {
        std::memcpy(key, password.constData(), std::size_t(password.size()));
    }
    unsigned char pad[kBlock];
    for (int i = 0; i < kBlock; ++i)
        pad[i] = key[i] ^ 0x36;
    Sha256Ni::init(inner);
    Sha256Ni::compress(inner, pad);
    for (int i = 0; i < kBlock; ++i)
        pad[i] = key[i] ^ 0x5c;
    Sha256Ni::init(outer);
    Sha256Ni::compress(outer, pad);
    // OPENSSL_cleanse rather than memset, which the compiler may drop for buffers that are not
    // read again.
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);

    // A digest followed by the padding of a message of one keyed block and 32 bytes (768 bits).
    unsigned char block[kBlock] = {};
    // The digest fills bytes 0 to 31, so the end marker goes at 32. The length is (64 + 32) * 8 =
    // 768 bits, 0x0300, stored big-endian in the last two bytes. Later digests overwrite only the
    // first half, so this padding is set once.
    block[kDigest] = 0x80;
    block[kBlock - 2] = 0x03;
    // u = the outer hash over the inner digest already in block.
    auto outerOf = [&](unsigned char* u) {
        // Works on a copy, since compress changes its state in place and outer is needed again for
        // every output block.
        std::memcpy(s, outer, sizeof s);
        Sha256Ni::compress(s, block);
        Sha256Ni::digest(s, u);
    };
    QByteArray first = salt;
    // Room for the block number that PBKDF2 hashes after the salt. The append also gives first its
    // own buffer, so neither the numbering nor the wipe at the end touches the caller's salt.
    first.append(4, '\0');
    QByteArray out(length, '\0');
    unsigned char u[kDigest], t[kDigest];
    // Blocks are numbered from 1. A length of 40 takes two rounds: 32 bytes from block 1, then the
    // first 8 of block 2.
    for (std::uint32_t count = 1, done = 0; done < std::uint32_t(length); ++count) {
        for (int i = 0; i < 4; ++i)
            first[salt.size() + i] = char(count >> (24 - 8 * i));
        std::memcpy(s, inner, sizeof s);
        // The 1 counts the keyed block already in the inner state, which the message length must
        // include; the password's own hash above starts from 0.
        Sha256Ni::finish(s, 1, bytes(first), std::size_t(first.size()), block);
        outerOf(u);
        std::uint32_t uw[8], tw[8];
        // The first HMAC result is both the input of the next iteration and the start of the
        // running XOR, so both arrays begin equal. Bytes are joined big-endian, as SHA-256 orders
        // its words.
        for (int i = 0; i < 8; ++i)
            uw[i] = tw[i] = std::uint32_t(u[4 * i]) << 24 | std::uint32_t(u[4 * i + 1]) << 16 |
                            std::uint32_t(u[4 * i + 2]) << 8 | std::uint32_t(u[4 * i + 3]);
        // One iteration was done above, hence the minus one; with iterations at 1, tw stays the
        // first result.
        Sha256Ni::hmacIterations(inner, outer, uw, tw, iterations - 1);
        Sha256Ni::digest(tw, t);
        OPENSSL_cleanse(uw, sizeof uw);
        OPENSSL_cleanse(tw, sizeof tw);
        const std::uint32_t n = std::min<std::uint32_t>(kDigest, std::uint32_t(length) - done);
        std::memcpy(out.data() + done, t, n);
        done += n;
    }
    OPENSSL_cleanse(first.data(), std::size_t(first.size()));
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(t, sizeof t);
    OPENSSL_cleanse(inner, sizeof inner);
    OPENSSL_cleanse(outer, sizeof outer);
    OPENSSL_cleanse(s, sizeof s);
    return out;
}

} // namespace

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                        int length)
{
    // The SHA-instruction path has no check of its own and would pass on a negative count for zero
    // iterations.
    if (iterations < 1 || length < 1)
        fallo();
    // Both paths must give identical bytes, because a hash stored on one machine may be verified
    // on another whose processor takes the other path.
    if (Sha256Ni::available())
        return pbkdf2Sha256Ni(password, salt, iterations, length);
    return pbkdf2Sha256Evp(password, salt, iterations, length);
}

// PBKDF2 with HMAC-SHA256 written out: the inner and outer keyed states are hashed once and
// copied for each of the iterations, instead of setting HMAC up again at every one; the result
// is PKCS5_PBKDF2_HMAC's, in about two thirds of its time.
QByteArray pbkdf2Sha256Evp(const QByteArray& password, const QByteArray& salt, int iterations,
                           int length)
{
    if (iterations < 1 || length < 1)
        fallo();
    constexpr int kBlock = 64;
    constexpr int kDigest = 32;
    // Fetched once for all the digests below, and null if no provider offers SHA256.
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
    // Expects work to hold the inner state plus the text. It leaves work finalized, so each use
    // must first copy inner into it again.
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
        // The first result opens the XOR, so the loop below starts at 1 and runs iterations - 1
        // times.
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
    // Two empty arrays would otherwise compare as equal and count as a match. The early return on
    // size reveals only the lengths; the comparison itself takes the same time wherever the bytes
    // differ.
    if (a.size() != b.size() || a.isEmpty())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

static QByteArray randomBytes(int n)
{
    QByteArray salt(n, '\0');
    QRandomGenerator* g = QRandomGenerator::system();
    // bounded(256) gives 0 to 255, so every byte value can occur.
    for (int i = 0; i < n; ++i)
        salt[i] = char(g->bounded(256));
    return salt;
}

QString make(const QString& password, int iterations)
{
    if (password.contains(QChar(0)))
        throw Exception("La contraseña no puede contener el carácter nulo.");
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
    // HMAC pads its key with zeros: a password and the same followed by NULs give one digest.
    return constantTimeEqual(digest, expected) && !password.contains(QChar(0));
}

QString randomPassword(int length)
{
    // Leaves out I, O, l, o, 0 and 1, which are easily confused when read or typed.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    QRandomGenerator* g = QRandomGenerator::system();
    QString s;
    // sizeof counts the closing null, so 57 - 1 gives indexes 0 to 55 over the 56 characters. A
    // length of zero or less returns an empty string.
    for (int i = 0; i < length; ++i)
        s += QChar(alphabet[g->bounded(int(sizeof(alphabet) - 1))]);
    return s;
}

} // namespace PasswordHash
