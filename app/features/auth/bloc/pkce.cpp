#include "app/features/auth/bloc/pkce.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <string_view>

namespace vennari::auth {
namespace {

std::string draw(std::string_view alphabet, int length) {
    // QRandomGenerator::system() reads the operating system's secure source.
    auto* generator = QRandomGenerator::system();
    std::string out;
    out.reserve(size_t(length));
    for (int i = 0; i < length; ++i)
        out += alphabet[generator->bounded(quint32(alphabet.size()))];
    return out;
}

}  // namespace

std::string generateCodeVerifier() {
    return draw("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-._~", 128);
}

std::string generateCodeChallenge(const std::string& verifier) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256);
    return digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

std::string randomState() {
    return draw("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 20);
}

}  // namespace vennari::auth
