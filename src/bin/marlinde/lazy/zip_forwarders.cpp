// libzip, loaded when a backup archive is first written.
#include <zip.h>

#include <cstdarg>

#include "bin/marlinde/lazy/lazy_symbol.hpp"

namespace {
// The 4 is the ABI number in the soname, not a libzip release number. Change it only together with
// signatures taken from a header of that ABI.
constexpr const char* kZip = "libzip.so.4";
}

// Neighbouring parameters of one type are the ones to watch when editing an entry: time and date
// in zip_file_set_dostime, or zip_code and system_code in zip_error_set, can be swapped in the
// second list without a compile error.
MARLINDE_LAZY_FORWARD(kZip, zip_t*, zip_open, (const char* path, int flags, int* error), (path, flags, error))
MARLINDE_LAZY_FORWARD(kZip, int, zip_close, (zip_t * archive), (archive))
MARLINDE_LAZY_FORWARD(kZip, void, zip_discard, (zip_t * archive), (archive))
MARLINDE_LAZY_FORWARD(kZip, const char*, zip_strerror, (zip_t * archive), (archive))
MARLINDE_LAZY_FORWARD(kZip, void, zip_error_init, (zip_error_t * error), (error))
MARLINDE_LAZY_FORWARD(kZip, void, zip_error_init_with_code, (zip_error_t * error, int code), (error, code))
MARLINDE_LAZY_FORWARD(kZip, void, zip_error_fini, (zip_error_t * error), (error))
MARLINDE_LAZY_FORWARD(kZip, void, zip_error_set, (zip_error_t * error, int zip_code, int system_code),
                      (error, zip_code, system_code))
MARLINDE_LAZY_FORWARD(kZip, const char*, zip_error_strerror, (zip_error_t * error), (error))
MARLINDE_LAZY_FORWARD(kZip, zip_int64_t, zip_error_to_data, (const zip_error_t* error, void* data, zip_uint64_t length),
                      (error, data, length))
MARLINDE_LAZY_FORWARD(kZip, zip_int64_t, zip_file_add,
                      (zip_t * archive, const char* name, zip_source_t* source, zip_flags_t flags),
                      (archive, name, source, flags))
MARLINDE_LAZY_FORWARD(kZip, int, zip_file_set_dostime,
                      (zip_t * archive, zip_uint64_t index, zip_uint16_t time, zip_uint16_t date, zip_flags_t flags),
                      (archive, index, time, date, flags))
MARLINDE_LAZY_FORWARD(kZip, int, zip_set_file_compression,
                      (zip_t * archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t level),
                      (archive, index, method, level))
MARLINDE_LAZY_FORWARD(kZip, zip_source_t*, zip_source_function_create,
                      (zip_source_callback callback, void* user, zip_error_t* error), (callback, user, error))
MARLINDE_LAZY_FORWARD(kZip, void, zip_source_free, (zip_source_t * source), (source))
MARLINDE_LAZY_FORWARD(kZip, void, zip_stat_init, (zip_stat_t * stat), (stat))

// The commands, ended by -1, as one bit each: the header's own bit rule, so
// no va_list needs passing on.
extern "C" zip_int64_t zip_source_make_command_bitmap(zip_source_cmd_t first, ...) {
    // The first command is a named parameter, so its bit is set before the loop. For
    // ZIP_SOURCE_OPEN (0), ZIP_SOURCE_READ (1), -1 the bitmap starts as 1, gains 2 and is returned
    // as 3.
    zip_int64_t bitmap = ZIP_SOURCE_MAKE_COMMAND_BITMASK(first);
    va_list arguments;
    va_start(arguments, first);
    // Command 0 is a real command, so the loop must stop on a negative value and not on zero. The
    // enum values arrive promoted to int, which is why int is the type read. A call without the
    // closing -1 would read past its arguments.
    for (int command = va_arg(arguments, int); command >= 0; command = va_arg(arguments, int))
        bitmap |= ZIP_SOURCE_MAKE_COMMAND_BITMASK(command);
    va_end(arguments);
    return bitmap;
}
