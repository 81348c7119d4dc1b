/*
 * Runs interface_font_installed against fontconfig configurations built in memory around one real
 * font file. The font is looked up on the machine and its family read from the file; each case
 * then loads its own rules and that file into a fresh configuration. As the match itself cannot
 * vary, the answer turns on how the rules rank and bind the families.
 */
#include "desktop_shell/first_screen/interface_font.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <filesystem>
#include <memory>
#include <string>

namespace marlinde::desktop_shell {
namespace {

struct ConfigDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using Config = std::unique_ptr<FcConfig, ConfigDeleter>;

struct InstalledFont {
    std::string family;
    std::string file;
};

// A font this machine has: the configurations below hold it and nothing
// else, so that every match finds it. (Found without the system's own
// configuration, whose loading leaks inside fontconfig.)
InstalledFont some_installed_font() {
    // Takes the error of opening the directory: when it is missing, the loop has nothing to visit
    // and the empty font below is returned.
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/share/fonts", error)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".ttf" && extension != ".otf") continue;
        int count = 0;
        FcPattern* face = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(entry.path().c_str()), 0, nullptr, &count);
        if (!face) continue;
        FcChar8* family = nullptr;
        InstalledFont font;
        // The family text belongs to the face, so it is copied before the face is destroyed.
        if (FcPatternGetString(face, FC_FAMILY, 0, &family) == FcResultMatch)
            font = {reinterpret_cast<const char*>(family), entry.path().string()};
        FcPatternDestroy(face);
        if (!font.family.empty()) return font;
    }
    return {};
}

Config config_with(const InstalledFont& font, const std::string& rules) {
    Config config(FcConfigCreate());
    const std::string xml = fmt::format("<?xml version=\"1.0\"?><fontconfig>{}</fontconfig>", rules);
    // EXPECT, not ASSERT: gtest's fatal assertions return without a value, which a function
    // returning a Config cannot do.
    EXPECT_TRUE(FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue));
    EXPECT_TRUE(FcConfigAppFontAddFile(config.get(), reinterpret_cast<const FcChar8*>(font.file.c_str())));
    return config;
}

// With no binding given the attribute is left out, and fontconfig then binds the preferred family
// weakly.
std::string alias(const std::string& family, const std::string& preferred, const std::string& binding = "") {
    return fmt::format("<alias{}><family>{}</family><prefer><family>{}</family></prefer></alias>",
                       binding.empty() ? "" : fmt::format(" binding=\"{}\"", binding), family, preferred);
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

TEST(InterfaceFont, InstalledOnlyWhenSystemUiLeadsToAFontThatIsThere) {
    const InstalledFont font = some_installed_font();
    ASSERT_FALSE(font.file.empty()) << "no font installed";
    const std::string missing = "Marlinde Missing Sans";
    struct Case {
        const char* what;
        std::string rules;
        bool installed;
    };
    // In the strong alias case system-ui expands to the missing family first, which differs from
    // the font found; expanding the missing family then puts the installed one before it, strongly
    // bound, so the answer is true. In the last case the installed family is appended weakly after
    // the missing one and is cut from the aliases, so the answer is false.
    const Case cases[] = {
        {"system-ui prefers the installed family", alias("system-ui", font.family), true},
        {"the configuration names the family in other letter case", alias("system-ui", upper(font.family)), true},
        {"system-ui prefers a family that is not installed", alias("system-ui", missing), false},
        {"no rule for system-ui", "", false},
        // The missing family's own rule comes first, so system-ui's list starts with it.
        {"the preferred family is a strong alias of the installed one",
         alias(missing, font.family, "strong") + alias("system-ui", missing), true},
        {"the preferred family only falls back, weakly, to defaults",
         "<match><edit name=\"family\" mode=\"append_last\"><string>" + font.family + "</string></edit></match>" +
             alias("system-ui", missing),
         false},
    };
    for (const Case& c : cases) {
        Config config = config_with(font, c.rules);
        EXPECT_EQ(interface_font_installed(config.get()), c.installed) << c.what << " (" << font.family << ")";
    }
}

}  // namespace
}  // namespace marlinde::desktop_shell
