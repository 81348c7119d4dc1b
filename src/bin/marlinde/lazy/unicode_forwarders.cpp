// ICU, loaded when text outside ASCII first needs a Unicode property or
// mapping (core/unicode.cpp answers ASCII itself). The headers give every
// function the library's version suffix, so the names follow the headers.
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <unicode/uvernum.h>

#include "bin/marlinde/lazy/lazy_symbol.hpp"

namespace {
// U_ICU_VERSION_SHORT is a string literal, so the compiler joins the two parts into one file name.
// The library loaded at run time is therefore the major version whose headers were used for the
// build, which the suffixed function names need as well.
constexpr const char* kIcu = "libicuuc.so." U_ICU_VERSION_SHORT;
}

// The order of the bare names matters most in the two UTF-8 conversions, where capacity,
// src_length and substitute are all 32-bit integers and a swap would compile.
// utf8_prevCharSafeBody is here because ICU's U8_PREV macro calls it, so code may need it without
// ever naming it.
MARLINDE_LAZY_FORWARD(kIcu, UBool, u_isUWhiteSpace, (UChar32 c), (c))
MARLINDE_LAZY_FORWARD(kIcu, UBool, u_hasBinaryProperty, (UChar32 c, UProperty property), (c, property))
MARLINDE_LAZY_FORWARD(kIcu, int8_t, u_charType, (UChar32 c), (c))
MARLINDE_LAZY_FORWARD(kIcu, UChar32, u_tolower, (UChar32 c), (c))
MARLINDE_LAZY_FORWARD(kIcu, int32_t, u_strToLower,
                      (UChar * dest, int32_t capacity, const UChar* src, int32_t length, const char* locale,
                       UErrorCode* status),
                      (dest, capacity, src, length, locale, status))
MARLINDE_LAZY_FORWARD(kIcu, UChar*, u_strFromUTF8WithSub,
                      (UChar * dest, int32_t capacity, int32_t* length, const char* src, int32_t src_length,
                       UChar32 substitute, int32_t* substitutions, UErrorCode* status),
                      (dest, capacity, length, src, src_length, substitute, substitutions, status))
MARLINDE_LAZY_FORWARD(kIcu, char*, u_strToUTF8WithSub,
                      (char* dest, int32_t capacity, int32_t* length, const UChar* src, int32_t src_length,
                       UChar32 substitute, int32_t* substitutions, UErrorCode* status),
                      (dest, capacity, length, src, src_length, substitute, substitutions, status))
MARLINDE_LAZY_FORWARD(kIcu, UChar32, utf8_prevCharSafeBody,
                      (const uint8_t* s, int32_t start, int32_t* i, UChar32 c, UBool strict), (s, start, i, c, strict))
