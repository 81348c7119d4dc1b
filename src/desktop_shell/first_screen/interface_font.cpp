#include "desktop_shell/first_screen/interface_font.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace marlinde::desktop_shell {

namespace {

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// `family` as the configuration expands it for matching.
Pattern configured(FcConfig* config, const std::string& family) {
    Pattern pattern(FcPatternCreate());
    if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str())))
        return nullptr;
    if (!FcConfigSubstitute(config, pattern.get(), FcMatchPattern)) return nullptr;
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

std::string first_family(const FcPattern& pattern) {
    FcChar8* name = nullptr;
    if (FcPatternGetString(&pattern, FC_FAMILY, 0, &name) != FcResultMatch) return {};
    return reinterpret_cast<const char*>(name);
}

// The families bound to `family` as strongly as itself: all up to the last
// one not weakly bound (the weak ones after it are the defaults every
// family gets).
std::vector<std::string> strong_aliases(FcConfig* config, const std::string& family) {
    std::vector<std::string> names;
    Pattern pattern = configured(config, family);
    if (!pattern) return names;
    std::size_t strong = 0;
    FcValue value;
    FcValueBinding binding;
    for (int id = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, id, &value, &binding) == FcResultMatch; ++id) {
        names.emplace_back(value.type == FcTypeString ? reinterpret_cast<const char*>(value.u.s) : "");
        if (binding != FcValueBindingWeak) strong = names.size();
    }
    names.resize(strong);
    return names;
}

bool same_family(std::string_view a, std::string_view b) {
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

bool interface_font_installed(FcConfig* config) {
    // Whatever cannot be told keeps the page as it is.
    Pattern pattern = configured(config, "system-ui");
    if (!pattern) return true;
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(config, pattern.get(), &result));
    if (!match) return true;
    const std::string wanted = first_family(*pattern);
    const std::string found = first_family(*match);
    if (same_family(wanted, found)) return true;
    return std::ranges::any_of(strong_aliases(config, wanted),
                               [&](const std::string& alias) { return same_family(alias, found); });
}

}  // namespace marlinde::desktop_shell
