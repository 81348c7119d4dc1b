// The image codecs (thumbnails, image attachments) and the decompressors of
// backup archives, loaded when first used.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <lzma.h>
#include <png.h>
#include <zlib.h>
#include <zstd.h>

#include "bin/marlinde/lazy/lazy_symbol.hpp"

namespace {
// These are sonames, the versioned names the dynamic loader searches for; the unversioned link
// normally comes only with a development package. The number stands for the library's binary
// interface and must fit the header included above, because structs and constants laid out by that
// header are passed through unchanged.
constexpr const char* kPng = "libpng16.so.16";
// jpeg_create_compress and jpeg_create_decompress are macros that add JPEG_LIB_VERSION and the
// size of the struct. The library compares both with its own and calls the error handler on a
// difference, so the jpeglib.h of the build must describe interface 62.
constexpr const char* kJpeg = "libjpeg.so.62";
// inflateInit2 is a macro over inflateInit2_ that adds ZLIB_VERSION and sizeof(z_stream); zlib
// answers Z_VERSION_ERROR if the major version or the size differs from its own.
constexpr const char* kZlib = "libz.so.1";
// Two decoders share one stream type: lzma_alone_decoder for the older .lzma format and
// lzma_stream_decoder for .xz. Either one sets up the lzma_stream, lzma_code then runs it step by
// step until LZMA_STREAM_END or an error, and lzma_end frees the decoder's memory.
constexpr const char* kLzma = "liblzma.so.5";
// Zstandard returns errors inside the size_t result, so ZSTD_isError has to test it before it is
// used as a count. From ZSTD_decompressStream, 0 means that a frame is fully decoded and flushed.
constexpr const char* kZstd = "libzstd.so.1";
}  // namespace

// Each entry gives the library, the return type, the function, its parameters, and then the
// parameter names again in the order they are passed on. A slip in that last list can still
// compile: in png_set_IHDR, width and height are both png_uint_32, so swapping them would go
// unnoticed until an image came out wrong. The two create calls return null if the version string
// they receive does not fit the loaded library.
MARLINDE_LAZY_FORWARD(kPng, png_structp, png_create_read_struct,
                      (png_const_charp version, png_voidp error_ptr, png_error_ptr error_fn, png_error_ptr warn_fn),
                      (version, error_ptr, error_fn, warn_fn))
MARLINDE_LAZY_FORWARD(kPng, png_structp, png_create_write_struct,
                      (png_const_charp version, png_voidp error_ptr, png_error_ptr error_fn, png_error_ptr warn_fn),
                      (version, error_ptr, error_fn, warn_fn))
MARLINDE_LAZY_FORWARD(kPng, png_infop, png_create_info_struct, (png_const_structrp png), (png))
MARLINDE_LAZY_FORWARD(kPng, void, png_destroy_read_struct, (png_structpp png, png_infopp info, png_infopp end),
                      (png, info, end))
MARLINDE_LAZY_FORWARD(kPng, void, png_destroy_write_struct, (png_structpp png, png_infopp info), (png, info))
MARLINDE_LAZY_FORWARD(kPng, png_byte, png_get_bit_depth, (png_const_structrp png, png_const_inforp info), (png, info))
MARLINDE_LAZY_FORWARD(kPng, png_byte, png_get_channels, (png_const_structrp png, png_const_inforp info), (png, info))
MARLINDE_LAZY_FORWARD(kPng, png_byte, png_get_color_type, (png_const_structrp png, png_const_inforp info), (png, info))
MARLINDE_LAZY_FORWARD(kPng, png_voidp, png_get_error_ptr, (png_const_structrp png), (png))
MARLINDE_LAZY_FORWARD(kPng, png_uint_32, png_get_image_height, (png_const_structrp png, png_const_inforp info),
                      (png, info))
MARLINDE_LAZY_FORWARD(kPng, png_uint_32, png_get_image_width, (png_const_structrp png, png_const_inforp info),
                      (png, info))
MARLINDE_LAZY_FORWARD(kPng, png_voidp, png_get_io_ptr, (png_const_structrp png), (png))
MARLINDE_LAZY_FORWARD(kPng, size_t, png_get_rowbytes, (png_const_structrp png, png_const_inforp info), (png, info))
MARLINDE_LAZY_FORWARD(kPng, png_uint_32, png_get_valid,
                      (png_const_structrp png, png_const_inforp info, png_uint_32 flag), (png, info, flag))
MARLINDE_LAZY_FORWARD(kPng, void, png_read_image, (png_structrp png, png_bytepp rows), (png, rows))
MARLINDE_LAZY_FORWARD(kPng, void, png_read_info, (png_structrp png, png_inforp info), (png, info))
MARLINDE_LAZY_FORWARD(kPng, void, png_read_update_info, (png_structrp png, png_inforp info), (png, info))
MARLINDE_LAZY_FORWARD(kPng, void, png_set_IHDR,
                      (png_const_structrp png, png_inforp info, png_uint_32 width, png_uint_32 height, int bit_depth,
                       int color_type, int interlace, int compression, int filter),
                      (png, info, width, height, bit_depth, color_type, interlace, compression, filter))
MARLINDE_LAZY_FORWARD(kPng, void, png_set_compression_level, (png_structrp png, int level), (png, level))
MARLINDE_LAZY_FORWARD(kPng, void, png_set_expand, (png_structrp png), (png))
MARLINDE_LAZY_FORWARD(kPng, void, png_set_filter, (png_structrp png, int method, int filters), (png, method, filters))
MARLINDE_LAZY_FORWARD(kPng, int, png_set_interlace_handling, (png_structrp png), (png))
MARLINDE_LAZY_FORWARD(kPng, jmp_buf*, png_set_longjmp_fn, (png_structrp png, png_longjmp_ptr jump, size_t size),
                      (png, jump, size))
MARLINDE_LAZY_FORWARD(kPng, void, png_set_read_fn, (png_structrp png, png_voidp io, png_rw_ptr read), (png, io, read))
MARLINDE_LAZY_FORWARD(kPng, void, png_set_scale_16, (png_structrp png), (png))
MARLINDE_LAZY_FORWARD(kPng, void, png_set_write_fn,
                      (png_structrp png, png_voidp io, png_rw_ptr write, png_flush_ptr flush), (png, io, write, flush))
MARLINDE_LAZY_FORWARD(kPng, void, png_write_end, (png_structrp png, png_inforp info), (png, info))
MARLINDE_LAZY_FORWARD(kPng, void, png_write_image, (png_structrp png, png_bytepp rows), (png, rows))
MARLINDE_LAZY_FORWARD(kPng, void, png_write_info, (png_structrp png, png_const_inforp info), (png, info))

// The two calls that do not return.
extern "C" void png_error(png_const_structrp png, png_const_charp message) {
    ::marlinde::cli::lazy_function<&png_error>(kPng, "png_error")(png, message);
    // png.h declares png_error as not returning, and returning from such a function is undefined.
    // libpng calls the handler given at creation, which usually leaves by longjmp; abort keeps the
    // promise should control come back here.
    std::abort();
}
// Jumps with the function stored by png_set_longjmp_fn, which is what the png_jmpbuf macro calls.
// The frame that ran setjmp(png_jmpbuf(png)) must therefore still be active; `value` becomes the
// result of that setjmp.
extern "C" void png_longjmp(png_const_structrp png, int value) {
    ::marlinde::cli::lazy_function<&png_longjmp>(kPng, "png_longjmp")(png, value);
    // Without this, a library call that returned would run off the end of a function declared as
    // not returning.
    std::abort();
}

// jpeg_std_error fills the error manager and returns the same pointer. It has to be stored in the
// struct's `err` field before jpeg_CreateCompress or jpeg_CreateDecompress, which may already
// report through it. The standard error_exit ends the process, so a caller that wants to survive a
// bad image has to replace it.
MARLINDE_LAZY_FORWARD(kJpeg, struct jpeg_error_mgr*, jpeg_std_error, (struct jpeg_error_mgr * error), (error))
MARLINDE_LAZY_FORWARD(kJpeg, void, jpeg_CreateCompress, (j_compress_ptr jpeg, int version, size_t size),
                      (jpeg, version, size))
MARLINDE_LAZY_FORWARD(kJpeg, void, jpeg_CreateDecompress, (j_decompress_ptr jpeg, int version, size_t size),
                      (jpeg, version, size))
MARLINDE_LAZY_FORWARD(kJpeg, void, jpeg_destroy_compress, (j_compress_ptr jpeg), (jpeg))
MARLINDE_LAZY_FORWARD(kJpeg, void, jpeg_destroy_decompress, (j_decompress_ptr jpeg), (jpeg))
MARLINDE_LAZY_FORWARD(kJpeg, void, jpeg_finish_compress, (j_compress_ptr jpeg), (jpeg))
MARLINDE_LAZY_FORWARD(kJpeg, boolean, jpeg_finish_decompress, (j_decompress_ptr jpeg), (jpeg))
MARLINDE_LAZY_FORWARD(kJpeg, void, jpeg_mem_dest, (j_compress_ptr jpeg, unsigned char** buffer, unsigned long* size),
                      (jpeg, buffer, size))
MARLINDE_LAZY_FORWARD(kJpeg, void, jpeg_mem_src,
                      (j_decompress_ptr jpeg, const unsigned char* buffer, unsigned long size), (jpeg, buffer, size))
MARLINDE_LAZY_FORWARD(kJpeg, int, jpeg_read_header, (j_decompress_ptr jpeg, boolean require_image),
                      (jpeg, require_image))
MARLINDE_LAZY_FORWARD(kJpeg, JDIMENSION, jpeg_read_scanlines,
                      (j_decompress_ptr jpeg, JSAMPARRAY lines, JDIMENSION count), (jpeg, lines, count))
MARLINDE_LAZY_FORWARD(kJpeg, void, jpeg_set_defaults, (j_compress_ptr jpeg), (jpeg))
MARLINDE_LAZY_FORWARD(kJpeg, void, jpeg_set_quality, (j_compress_ptr jpeg, int quality, boolean baseline),
                      (jpeg, quality, baseline))
MARLINDE_LAZY_FORWARD(kJpeg, void, jpeg_start_compress, (j_compress_ptr jpeg, boolean write_all), (jpeg, write_all))
MARLINDE_LAZY_FORWARD(kJpeg, boolean, jpeg_start_decompress, (j_decompress_ptr jpeg), (jpeg))
MARLINDE_LAZY_FORWARD(kJpeg, JDIMENSION, jpeg_write_scanlines,
                      (j_compress_ptr jpeg, JSAMPARRAY lines, JDIMENSION count), (jpeg, lines, count))

MARLINDE_LAZY_FORWARD(kZlib, uLong, crc32, (uLong crc, const Bytef* bytes, uInt length), (crc, bytes, length))
MARLINDE_LAZY_FORWARD(kZlib, int, inflate, (z_streamp stream, int flush), (stream, flush))
MARLINDE_LAZY_FORWARD(kZlib, int, inflateEnd, (z_streamp stream), (stream))
MARLINDE_LAZY_FORWARD(kZlib, int, inflateInit2_, (z_streamp stream, int window_bits, const char* version, int size),
                      (stream, window_bits, version, size))
MARLINDE_LAZY_FORWARD(kZlib, const char*, zError, (int code), (code))

MARLINDE_LAZY_FORWARD(kLzma, lzma_ret, lzma_alone_decoder, (lzma_stream * stream, uint64_t memory_limit),
                      (stream, memory_limit))
MARLINDE_LAZY_FORWARD(kLzma, lzma_ret, lzma_stream_decoder,
                      (lzma_stream * stream, uint64_t memory_limit, uint32_t flags), (stream, memory_limit, flags))
MARLINDE_LAZY_FORWARD(kLzma, lzma_ret, lzma_code, (lzma_stream * stream, lzma_action action), (stream, action))
MARLINDE_LAZY_FORWARD(kLzma, void, lzma_end, (lzma_stream * stream), (stream))

MARLINDE_LAZY_FORWARD(kZstd, ZSTD_DStream*, ZSTD_createDStream, (), ())
MARLINDE_LAZY_FORWARD(kZstd, size_t, ZSTD_freeDStream, (ZSTD_DStream * stream), (stream))
MARLINDE_LAZY_FORWARD(kZstd, size_t, ZSTD_decompressStream,
                      (ZSTD_DStream * stream, ZSTD_outBuffer* output, ZSTD_inBuffer* input), (stream, output, input))
MARLINDE_LAZY_FORWARD(kZstd, const char*, ZSTD_getErrorName, (size_t code), (code))
MARLINDE_LAZY_FORWARD(kZstd, unsigned, ZSTD_isError, (size_t code), (code))
