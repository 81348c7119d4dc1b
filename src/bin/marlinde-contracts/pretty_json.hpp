#pragma once
// The pretty JSON layout shared by the tool's JSON exports: two-space
// indentation, ": " between key and value, "[]" for an empty list, one line
// feed after the closing bracket.
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace marlinde::contracts {

// The whole text of `value` in the export layout, without the final line feed.
std::string contract_json_text(const nlohmann::ordered_json& value);

// Writes the records (each turned into JSON by its `to_contract_json`) as one
// array in a single write, followed by one line feed.
template <class Record>
void print_contract_json(std::ostream& out, const std::vector<Record>& records) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& record : records) list.push_back(to_contract_json(record));
    out << contract_json_text(list) + "\n";
}

}  // namespace marlinde::contracts
