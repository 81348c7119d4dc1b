// The lookups against real libraries, through a forwarder table of this test's
// own (a program's is generated from its imports).
#include "lazy_libraries/lazy_libraries.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <iterator>

extern "C" {
const MarlindeLazySymbol marlinde_lazy_symbols[] = {
    {"libz.so.1", "crc32"},
    {"libzstd.so.1", "ZSTD_versionNumber"},
    {"libmarlinde-absent.so.1", "marlinde_absent_function"},
    {"libz.so.1", "zlibVersion"},
    {"libzstd.so.1", "marlinde_absent_function"},
};
const std::size_t marlinde_lazy_symbol_count = std::size(marlinde_lazy_symbols);
void* marlinde_lazy_slots[std::size(marlinde_lazy_symbols)] = {};
}

namespace marlinde::lazy_libraries {
namespace {

void* function_of(const char* library, const char* name) { return ::dlsym(::dlopen(library, RTLD_NOW), name); }

TEST(LoadLazyLibraryTest, FillsEverySlotOfTheLibraryOrNamesWhatFailed) {
    // Not among the program's forwarders: nothing to look up.
    EXPECT_FALSE(load_lazy_library("libpng16.so."));

    EXPECT_FALSE(load_lazy_library("libz.so."));
    EXPECT_EQ(marlinde_lazy_slots[0], function_of("libz.so.1", "crc32"));
    EXPECT_EQ(marlinde_lazy_slots[3], function_of("libz.so.1", "zlibVersion"));
    EXPECT_FALSE(load_lazy_library("libz.so.")) << "a library that loaded stays loaded";

    // The library loads, one of its functions is missing: the others are bound all the same.
    auto missing = load_lazy_library("libzstd.so.");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->library, "libzstd.so.1");
    EXPECT_NE(missing->reason.find("marlinde_absent_function"), std::string::npos) << missing->reason;
    EXPECT_EQ(marlinde_lazy_slots[1], function_of("libzstd.so.1", "ZSTD_versionNumber"));
    EXPECT_TRUE(load_lazy_library("libzstd.so.")) << "a failure is looked at again";

    auto absent = load_lazy_library("libmarlinde-absent.so.");
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->library, "libmarlinde-absent.so.1");
    EXPECT_NE(absent->reason.find("libmarlinde-absent.so.1"), std::string::npos) << absent->reason;
    EXPECT_EQ(marlinde_lazy_slots[2], nullptr);
}

// What a forwarder's first call does with each entry.
TEST(LoadLazyLibraryTest, LooksOneFunctionUpWithTheLoadersReason) {
    const char* reason = nullptr;
    EXPECT_EQ(look_up(3, reason), function_of("libz.so.1", "zlibVersion"));
    EXPECT_EQ(reason, nullptr);
    EXPECT_EQ(look_up(2, reason), nullptr);
    ASSERT_NE(reason, nullptr);
    EXPECT_NE(std::string(reason).find("libmarlinde-absent.so.1"), std::string::npos) << reason;
}

}  // namespace
}  // namespace marlinde::lazy_libraries
