// The SQLCipher library as this module uses it: its header with the codec API, and the error of a
// failed call.
#pragma once

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include "ostrevia_local/stockage/erreur.hpp"

namespace ostrevia_local::stockage::sqlite {

// The connection's last error: its message and extended code.
ErreurStockage erreur(sqlite3* connexion);
// A result code without a connection message.
ErreurStockage erreur(int code);

}  // namespace ostrevia_local::stockage::sqlite
