#pragma once
// Number of fields of an aggregate record, found by how many initializers it
// accepts; lets the type descriptions notice a field added to a record.
#include <cstddef>

namespace marlinde::contracts {
namespace detail {

// Converts to any field type; never called, only used in unevaluated checks.
struct AnyField {
    template <class T>
    operator T() const noexcept;
};

}  // namespace detail

template <class Record, class... Initializers>
consteval std::size_t record_field_count() {
    if constexpr (requires { Record{Initializers{}..., detail::AnyField{}}; })
        return record_field_count<Record, Initializers..., detail::AnyField>();
    else
        return sizeof...(Initializers);
}

}  // namespace marlinde::contracts
