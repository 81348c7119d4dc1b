// The time of a row as the page shows it, through ICU in the process's
// default locale and time zone.
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <memory>

#include "core/rfc3339.hpp"
#include "desktop_shell/first_screen/first_screen.hpp"

namespace marlinde::desktop_shell {

ClockTime locale_clock_time() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateTimePatternGenerator> patterns(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // The skeleton the page's two-digit hour and minute ask for: the locale's own hour cycle.
    const icu::UnicodeString pattern =
        U_SUCCESS(status) ? patterns->getBestPattern(icu::UnicodeString("jjmm"), UDATPG_MATCH_HOUR_FIELD_LENGTH, status)
                          : icu::UnicodeString();
    auto format = std::make_shared<std::unique_ptr<icu::SimpleDateFormat>>(
        U_SUCCESS(status) ? new icu::SimpleDateFormat(pattern, locale, status) : nullptr);
    if (U_FAILURE(status)) format->reset();
    return [format](std::string_view rfc3339) -> std::string {
        const auto time = parse_rfc3339(rfc3339);
        if (!time || !*format) return {};
        icu::UnicodeString text;
        (*format)->format(static_cast<UDate>(unix_millis(*time)), text);
        // The web views' script engines write the narrow no-break space of
        // newer locale data ("08:05\u202FAM") as a plain blank, for pages
        // written against the older; so does the page's time here.
        text.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x202F)), icu::UnicodeString(" "));
        std::string out;
        text.toUTF8String(out);
        return out;
    };
}

}  // namespace marlinde::desktop_shell
