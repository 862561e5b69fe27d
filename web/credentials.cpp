/*
 * Wraps libsodium for the console's secrets. `credentialsReady` initialises the library once, and
 * every other function calls it first. Passwords are hashed and checked as argon2id strings, and
 * tokens are made from random bytes. Token hashes use SHA-256, and stored secrets are compared in
 * constant time.
 */
#include "web/credentials.h"

#include <QByteArray>

#include <sodium.h>

bool credentialsReady()
{
    // A function-local static is initialised only once, even with concurrent callers, so
    // `sodium_init` runs a single time.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QString hashPassword(const QString &password)
{
    if (!credentialsReady())
        return {};
    const QByteArray utf8 = password.toUtf8();
    // `crypto_pwhash_STRBYTES` holds the whole NUL-terminated hash string, which libsodium writes
    // in ASCII, so Latin-1 converts it unchanged.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &password, const QString &hash)
{
    // An empty stored hash never verifies, so an account with no hash cannot log in with any
    // password.
    if (!credentialsReady() || hash.isEmpty())
        return false;
    const QByteArray utf8 = password.toUtf8();
    const QByteArray stored = hash.toLatin1();
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

QString randomToken()
{
    credentialsReady();
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // 32 bytes make 256 bits; URL-safe base64 without padding gives 43 characters that can sit in
    // a cookie or a URL.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString tokenHash(const QString &token)
{
    credentialsReady();
    const QByteArray utf8 = token.toUtf8();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(utf8.constData()),
                       static_cast<unsigned long long>(utf8.size()));
    // 32 digest bytes become 64 lowercase hex characters.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}

bool sameSecret(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // Texts of different lengths fail without a byte comparison. Two empty texts also fail, so an
    // empty stored secret never matches.
    if (x.size() != y.size() || x.isEmpty())
        return false;
    return sodium_memcmp(x.constData(), y.constData(), static_cast<size_t>(x.size())) == 0;
}
