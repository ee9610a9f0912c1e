#pragma once
// Staff PIN hashes: bcrypt, checked offline through libxcrypt.

#include <QString>

namespace pin_hash {

// Whether pin matches the bcrypt hash. The "$2y$" prefix that PHP writes is the same scheme
// as "$2a$" and is read as such. Throws std::runtime_error when the hash cannot be read.
bool matches(const QString& pin, const QString& hash);

}  // namespace pin_hash
