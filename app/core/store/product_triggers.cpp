/*
 * Composes the SQL text that adds or removes temporary triggers on main.products; nothing is
 * executed here, and both functions need the same prefix to mean the same triggers.
 */
#include "core/store/product_triggers.h"

namespace db {

std::string productChangeTriggers(const char* prefix, const char* function) {
    const std::string create = std::string("CREATE TEMP TRIGGER IF NOT EXISTS ") + prefix;
    const std::string call = std::string("SELECT ") + function;
    // The replaced row's id is read before the insert, while that row still exists. An update
    // reports both ids because it can change the rowid itself.
    return create + "_replaced BEFORE INSERT ON main.products BEGIN " + call +
           "(rowid) FROM main.products WHERE xid = NEW.xid; END;" + create +
           "_inserted AFTER INSERT ON main.products BEGIN " + call + "(NEW.rowid); END;" + create +
           "_updated AFTER UPDATE ON main.products BEGIN " + call + "(OLD.rowid), " + function +
           "(NEW.rowid); END;" + create + "_deleted AFTER DELETE ON main.products BEGIN " + call +
           "(OLD.rowid); END;";
}

std::string dropProductChangeTriggers(const char* prefix) {
    std::string out;
    for (const char* kind : {"_replaced", "_inserted", "_updated", "_deleted"})
        out += std::string("DROP TRIGGER IF EXISTS temp.") + prefix + kind + ";";
    return out;
}

}  // namespace db
