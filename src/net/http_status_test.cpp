/*
 * Pins the text of http_status_text for common codes and for codes that get the placeholder
 * instead of a phrase.
 */
#include "net/http_status.hpp"

#include <gtest/gtest.h>

namespace marlinde::net {
namespace {

TEST(HttpStatusTextTest, CodeAndStandardReasonPhrase) {
    // The last three rows expect the placeholder: 306 and 418 show that lying between known codes
    // is not enough to get a phrase.
    const std::pair<int, const char*> cases[] = {
        {200, "200 OK"},
        {204, "204 No Content"},
        {302, "302 Found"},
        {400, "400 Bad Request"},
        {401, "401 Unauthorized"},
        {404, "404 Not Found"},
        {413, "413 Content Too Large"},
        {429, "429 Too Many Requests"},
        {500, "500 Internal Server Error"},
        {502, "502 Bad Gateway"},
        {503, "503 Service Unavailable"},
        {504, "504 Gateway Timeout"},
        {306, "306 <unknown status code>"},
        {418, "418 <unknown status code>"},
        {599, "599 <unknown status code>"},
    };
    for (auto [status, text] : cases) EXPECT_EQ(http_status_text(status), text);
}

}  // namespace
}  // namespace marlinde::net
