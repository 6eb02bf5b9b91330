// Credentials of the server's users: salted slow hashes and their check. A stored hash is the
// text "pbkdf2-sha256$<iterations>$<salt, base64>$<digest, base64>" (PBKDF2-HMAC-SHA256, 16
// random salt bytes, 32 digest bytes). The comparison takes the same time whatever bytes differ.
// Passwords are never kept or logged; callers drop them as soon as the check is done.
#pragma once

#include <QByteArray>
#include <QString>

namespace PasswordHash {

inline constexpr int kMinIterations = 100000;
inline constexpr int kDefaultIterations = 120000;

// A new hash with a fresh random salt; iterations below kMinIterations are raised to it. Raises
// Exception for a password holding a NUL.
QString make(const QString& password, int iterations = kDefaultIterations);
// True when password matches the stored hash; a malformed stored hash never matches, nor does a
// password holding a NUL (HMAC would take "x" and "x\0" for one key).
bool verify(const QString& password, const QString& stored);
// Raw PBKDF2-HMAC-SHA256 (for tests against published vectors): on the processor's SHA
// instructions where it has them, else through OpenSSL's digests (pbkdf2Sha256Evp, the same
// result). Raises Exception for iterations or length below 1.
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                        int length);
QByteArray pbkdf2Sha256Evp(const QByteArray& password, const QByteArray& salt, int iterations,
                           int length);
bool constantTimeEqual(const QByteArray& a, const QByteArray& b);
// A random password of the given length from an unambiguous alphabet (demo users).
QString randomPassword(int length);

} // namespace PasswordHash
