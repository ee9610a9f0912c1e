#pragma once
// Sample records that the tests and the screenshot programs share: the shop they sell for and
// rows of its local catalogue.

#include "core/store/db.h"

#include <corvane/json.h>

#include <optional>
#include <string>

namespace support {

// The shop of the samples, Kofi Stores, as the boot data names it: paid in Ghana cedis.
inline nlohmann::ordered_json kofiStores() {
    return nlohmann::ordered_json::object(
        {{"name", "Kofi Stores"},
         {"currency", nlohmann::ordered_json::object({{"symbol", "GH₵"}, {"code", "GHS"}})}});
}

// Stores a row of the local catalogue, as the owner's pages and the till read it, in the open
// database: no picture; no low-stock alert of its own (the shop's rule) and no category where
// none is given.
inline void insertProduct(const std::string& xid, const std::string& name, const std::string& type,
                          double price, double stock, std::optional<double> lowAlert = std::nullopt,
                          const std::string& itemCode = std::string(),
                          std::optional<std::string> category = std::nullopt) {
    LocalDb::open().execute(
        "INSERT INTO products (xid, name, item_code, image_url, product_type, category, price, "
        "stock, low_alert) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {xid, name, itemCode, "", type, category, price, stock, lowAlert});
}

}  // namespace support
