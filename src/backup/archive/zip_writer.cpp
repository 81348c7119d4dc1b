/*
 * Builds a zip archive through libzip, which pulls entry content by callback instead of receiving
 * it up front. add() wraps a ZipEntrySource in a heap-allocated SourceContext and registers it;
 * the content is read later, when finish() calls zip_close and libzip drives source_callback.
 * State joins the two phases: it holds the archive handle, keeps the sources alive until they are
 * pulled and carries the first source error around libzip. After a successful finish() there is no
 * archive left, so neither add() nor finish() may follow.
 */
#include "backup/archive/zip_writer.hpp"

#include <zip.h>

#include <optional>
#include <vector>

#include "core/shared_libraries.hpp"

namespace marlinde::backup::archive {

// Sits on the heap so that the pointer in each SourceContext stays valid when the ZipWriter is
// moved.
struct ZipWriter::State {
    // Null after a successful finish(), which tells the destructor that nothing is left to
    // discard.
    zip_t* archive = nullptr;
    // The first failure of a source; libzip only learns that it failed.
    std::optional<Error> source_error;
    // Owns what the contexts reference by raw pointer, so it must outlive the archive handle.
    std::vector<std::unique_ptr<ZipEntrySource>> sources;
};

namespace {

// One per entry, allocated in add() and deleted by the ZIP_SOURCE_FREE command once libzip has
// taken it over.
struct SourceContext {
    ZipWriter::State* state;
    ZipEntrySource* source;
    std::optional<std::uint64_t> size;
    zip_error_t error;
};

// Keeps the first error and drops later ones. The generic read error is set for libzip, which asks
// for it with ZIP_SOURCE_ERROR after the -1.
zip_int64_t fail(SourceContext& context, Error error) {
    if (!context.state->source_error) context.state->source_error = std::move(error);
    zip_error_set(&context.error, ZIP_ER_READ, 0);
    return -1;
}

zip_int64_t source_callback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& context = *static_cast<SourceContext*>(userdata);
    switch (command) {
        case ZIP_SOURCE_OPEN: {
            auto opened = context.source->open();
            if (!opened) return fail(context, std::move(opened).error());
            return 0;
        }
        case ZIP_SOURCE_READ: {
            auto read = context.source->read(std::span<std::uint8_t>(static_cast<std::uint8_t*>(data), length));
            if (!read) return fail(context, std::move(read).error());
            return static_cast<zip_int64_t>(*read);
        }
        case ZIP_SOURCE_CLOSE: context.source->close(); return 0;
        case ZIP_SOURCE_STAT: {
            if (length < sizeof(zip_stat_t)) return -1;
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            // libzip may ask for the size more than once; the cached value keeps the answers
            // equal.
            if (!context.size) {
                auto size = context.source->size();
                if (!size) return fail(context, std::move(size).error());
                context.size = *size;
            }
            stat->size = *context.size;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&context.error, data, length);
        // The last command for a context; nothing may touch it afterwards.
        case ZIP_SOURCE_FREE:
            zip_error_fini(&context.error);
            delete &context;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // The list ends with -1 and leaves out seeking, so libzip reads the source strictly
            // forward.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default: return -1;
    }
}

Error libzip_error(zip_t* archive) { return Error(zip_strerror(archive)); }

}  // namespace

// Packs hours, minutes and half seconds as 5, 6 and 5 bits, and years since 1980, month and day as
// 7, 4 and 5 bits. 2024-03-15 13:45:31 gives time 28079 (13, 45, 15) and date 22639 (44, 3, 15);
// the odd second is lost.
DosTimestamp dos_timestamp(std::chrono::system_clock::time_point utc) {
    auto day = std::chrono::floor<std::chrono::days>(utc);
    std::chrono::year_month_day date{day};
    std::chrono::hh_mm_ss clock{std::chrono::floor<std::chrono::seconds>(utc - day)};
    int year = static_cast<int>(date.year());
    // Seven bits of year end at 1980 + 127 = 2107. The fallback date is month 1, day 1, since zero
    // is not a valid month or day.
    if (year < 1980 || year > 2107) return DosTimestamp{0, static_cast<std::uint16_t>((1 << 5) | 1)};
    auto time = static_cast<std::uint16_t>((clock.hours().count() << 11) | (clock.minutes().count() << 5) |
                                           (clock.seconds().count() / 2));
    auto dos_date = static_cast<std::uint16_t>(((year - 1980) << 9) | (static_cast<unsigned>(date.month()) << 5) |
                                               static_cast<unsigned>(date.day()));
    return DosTimestamp{time, dos_date};
}

Result<void> require_zip_writer_library() { return require_libraries({"libzip.so."}); }

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& output) {
    TRY(require_zip_writer_library());
    int code = 0;
    zip_t* archive = zip_open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        // The text belongs to the zip_error_t, so the Error is built before zip_error_fini.
        Error failure(zip_error_strerror(&error));
        zip_error_fini(&error);
        return failure;
    }
    auto state = std::make_unique<State>();
    state->archive = archive;
    return ZipWriter(std::move(state));
}

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;

// Covers both an unfinished archive and a failed finish(). The discard runs before state_ is
// destroyed, so the sources still exist while libzip releases its contexts.
ZipWriter::~ZipWriter() {
    if (state_ && state_->archive) zip_discard(state_->archive);
}

Result<void> ZipWriter::add(const std::string& name, std::unique_ptr<ZipEntrySource> source, DosTimestamp time) {
    auto* context = new SourceContext{state_.get(), source.get(), std::nullopt, {}};
    zip_error_init(&context->error);
    zip_error_t error;
    zip_error_init(&error);
    // From success on, libzip's source owns the context; on failure it is still ours to delete.
    zip_source_t* zip_source = zip_source_function_create(source_callback, context, &error);
    if (!zip_source) {
        zip_error_fini(&context->error);
        delete context;
        Error failure(zip_error_strerror(&error));
        zip_error_fini(&error);
        return failure;
    }
    // Moving the unique_ptr leaves the object where it is, so the pointer in the context remains
    // valid.
    state_->sources.push_back(std::move(source));
    zip_int64_t index = zip_file_add(state_->archive, name.c_str(), zip_source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // zip_file_add takes the source only on success. Freeing it here also deletes the context
        // through the callback.
        zip_source_free(zip_source);
        return libzip_error(state_->archive);
    }
    auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(state_->archive, at, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(state_->archive, at, time.time, time.date, 0) != 0)
        return libzip_error(state_->archive);
    return ok();
}

Result<void> ZipWriter::finish() {
    zip_t* archive = state_->archive;
    if (zip_close(archive) == 0) {
        state_->archive = nullptr;
        return ok();
    }
    // Preferred over libzip's text, which would name only a read error. The archive handle stays
    // set for the destructor to discard.
    if (state_->source_error) return std::move(*state_->source_error);
    return libzip_error(archive);
}

}  // namespace marlinde::backup::archive
