#pragma once
// How a connection hears of the products rows a statement changes: temporary triggers that call
// a function of the connection with the row id of each row before and after the change.

#include <string>

namespace db {

// The statements that make the triggers (named prefix + "_replaced", "_inserted", "_updated"
// and "_deleted", each made only when missing) calling function(rowid). An INSERT OR REPLACE
// removes the row it replaces without a delete trigger (recursive triggers are off), so the
// row that holds the same xid is reported before the insert. Both names are fixed texts of
// the program, never outside input.
std::string productChangeTriggers(const char* prefix, const char* function);
// The statements that drop those triggers (a table renamed aside takes its triggers along).
std::string dropProductChangeTriggers(const char* prefix);

}  // namespace db
