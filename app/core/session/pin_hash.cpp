#include "core/session/pin_hash.h"

#include <crypt.h>

#include <QByteArray>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace pin_hash {

namespace {

// Compares every byte of the longer text, so the time taken does not tell how much of a
// guessed hash was right.
bool sameBytes(const char* a, std::size_t aLen, const char* b, std::size_t bLen) {
    const std::size_t n = aLen > bLen ? aLen : bLen;
    unsigned char diff = aLen == bLen ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < aLen ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < bLen ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

}  // namespace

bool matches(const QString& pin, const QString& hash) {
    QString setting = hash;
    const qsizetype at = setting.indexOf(QLatin1String("$2y$"));
    if (at >= 0)
        setting.replace(at, 4, QLatin1String("$2a$"));
    if (!setting.startsWith(QLatin1String("$2")))
        throw std::runtime_error("The staff PIN hash is not a bcrypt hash.");

    const QByteArray phrase = pin.toUtf8();
    const QByteArray wanted = setting.toUtf8();
    // crypt_data is about 32 KB: keep it off the stack.
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* out =
        crypt_rn(phrase.constData(), wanted.constData(), data.get(), sizeof(crypt_data));
    if (!out || out[0] == '*') {
        std::memset(data.get(), 0, sizeof(crypt_data));
        throw std::runtime_error("The staff PIN hash cannot be read.");
    }
    const bool same = sameBytes(out, std::strlen(out), wanted.constData(),
                                static_cast<std::size_t>(wanted.size()));
    std::memset(data.get(), 0, sizeof(crypt_data));  // holds key material
    return same;
}

}  // namespace pin_hash
