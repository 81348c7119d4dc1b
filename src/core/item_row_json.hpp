#pragma once
// Item rows written straight into their JSON text, without the records in
// between: a whole view runs to tens of thousands of items, and building each
// record only to write it out costs more than reading the rows.
#include <string>

#include "core/error.hpp"
#include "core/sqlite/db.hpp"

namespace marlinde {

// Appends the JSON object of a row of a statement that begins with
// ITEM_SELECT_SQL, up to the value of its last member, "assets", which the
// caller appends with the closing brace. The text is the record writer's for
// map_item_row's record, byte for byte; a row that map_item_row refuses fails
// with its error and leaves `out` as it was.
Result<void> append_item_row_json_head(const sql::Row& row, std::string& out);

}  // namespace marlinde
