#pragma once
// Passwords and tokens of the web console. A password is kept only as an argon2id hash string
// (libsodium's crypto_pwhash_str: salt, cost and hash in one text); an API token is 32 random
// bytes shown to its user once, and kept as the hex SHA-256 of its text (a token is random,
// so a fast hash is enough, and a lookup by it stays cheap). Session identifiers and CSRF
// tokens come from the same random source.
//
// Thread ownership: plain functions, safe on any thread.

#include <QString>

// Initialises libsodium once; false when the library refuses (nothing here works then).
bool credentialsReady();

// The argon2id hash string of a password; empty when hashing failed (out of memory).
QString hashPassword(const QString &password);
// True when `password` matches `hash` (a string made by hashPassword). Slow on purpose.
bool verifyPassword(const QString &password, const QString &hash);

// 32 random bytes as URL-safe base64 without padding (43 characters).
QString randomToken();
// The hex SHA-256 of a token's text.
QString tokenHash(const QString &token);
// Compares two texts in time that does not depend on where they differ.
bool sameSecret(const QString &a, const QString &b);
