#pragma once
// Descriptions of the records the desktop program and its web UI exchange:
// for each exported type its name and body (string-literal union, object
// with fields in JSON order, or union of other declared types). The
// TypeScript declarations of `export-types` are rendered from these.
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <variant>
#include <vector>

namespace marlinde::contracts {

enum class ValueBase {
    Text,
    Flag,
    Integer,
    Integer64,     // written with the renderer's setting for 64-bit integers
    Declared,      // another declared type, by name
    Fixed,         // ready-made type text, written unchanged
    LiteralUnion,  // a union of string literals inside a field
};
enum class ValueWrap { Nullable, List };

struct ValueType {
    ValueBase base = ValueBase::Text;
    std::string_view text{};                   // Declared and Fixed
    std::vector<std::string_view> literals{};  // LiteralUnion
    std::vector<ValueWrap> wraps{};            // applied from the inside out
};

ValueType text_type();
ValueType flag_type();
ValueType integer_type();
ValueType integer64_type();
ValueType declared_type(std::string_view name);
ValueType fixed_type(std::string_view text);
ValueType literal_union_type(std::vector<std::string_view> literals);
ValueType nullable(ValueType inner);
ValueType list_of(ValueType element);

struct FieldDescription {
    std::string_view name;  // the camelCase key of the record's JSON form
    ValueType type;
    bool optional = false;
};

struct LiteralUnionBody {
    std::vector<std::string_view> values{};
};
struct ObjectBody {
    std::vector<FieldDescription> fields{};
};
struct DeclaredUnionBody {
    std::vector<std::string_view> members{};
};

struct TypeDescription {
    std::string_view name;
    std::variant<LiteralUnionBody, ObjectBody, DeclaredUnionBody> body;
    // Member count of the record's own JSON description when the field names
    // are taken from it, else 0.
    std::size_t native_field_count = 0;
};

// All exported types in output order; every name a body refers to comes
// earlier in the list.
const std::vector<TypeDescription>& ui_contract_types();

}  // namespace marlinde::contracts
