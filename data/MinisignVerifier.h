#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Checks a file against a detached signature in minisign's format with one
// public key. The signature is Ed25519 (libsodium) over the file itself
// (algorithm "Ed") or over its BLAKE2b-512 hash ("ED", minisign's default),
// and a second, global signature covers the first one together with the
// trusted comment, so that neither the file nor that comment can be changed.
// The untrusted comment is what its name says and is not looked at.
class MinisignVerifier
{
public:
    static constexpr int keyIdBytes = 8;
    static constexpr int keyBytes = 32;
    static constexpr int signatureBytes = 64;
    // A signature file is four short lines; one larger than this is none.
    static constexpr qint64 maxFileBytes = 16 * 1024;

    struct PublicKey
    {
        QByteArray keyId; // keyIdBytes, as minisign stores them
        QByteArray key; // keyBytes of Ed25519 public key
    };

    // The key as minisign writes it: the base64 line of a .pub file. None,
    // with the reason, for anything else.
    static std::optional<PublicKey> parsePublicKey(const QByteArray &base64Line, QString *why = nullptr);
    // A key id as minisign prints it ("6D24FD95F9875807"): the eight bytes
    // read as a little-endian number, in upper-case hex without leading
    // zeros, so that it reads as the tool's key files and messages do.
    static QString keyIdText(const QByteArray &keyId);

    explicit MinisignVerifier(const PublicKey &key);

    // Whether `signatureFile` (the text of a .minisig file) is this key's
    // signature of `message`, its trusted comment included. False, with the
    // reason, for anything short of that. On success `trustedComment` gets
    // the comment the signer vouched for.
    bool verify(const QByteArray &message, const QByteArray &signatureFile, QString *why = nullptr,
        QString *trustedComment = nullptr) const;

private:
    PublicKey m_key;
};
