/*
 * Checks that GetConnectionErrorText maps each known connection error code to its message, and
 * maps every other code to the unknown-error text. The other codes include zero, a negative code
 * and gaps between known codes. The result goes through ToUtf8 first, so the expected strings are
 * compared byte for byte, trailing spaces included.
 */
#include <gtest/gtest.h>

#include "meters/transport/ConnectionErrors.h"
#include "platform/Text.h"

namespace kestrion {
namespace {

TEST(ConnectionErrorText, KnownCodesAndTheUnknownRest) {
    // Codes 7 and 10 lie between known codes, and 26, 50 and 56 lie beyond the last one, so a new
    // message added for any of them changes this table.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {1, "Connection Error: Parameters not set"},
        {4, "Connection Error: Baud-Rate argument not valid"},
        {11, "Connection Error: Connection failed to open"},
        {14, "Connection Error: Received buffer is invalid "},
        {15, "Connection Error: Connection is not opened "},
        {16, "Connection Error: Error while setting the interrupt mask "},
        {17, "Connection Error: Device not responding"},
        {19, "Connection Error: Failed to handle communication event proper"},
        {24, "Connection Error: Device is busy!"},
        {25, "Connection Error: The device was disconnected."},
        {7, "Connection Error: Unknown Error"},
        {10, "Connection Error: Unknown Error"},
        {0, "Connection Error: Unknown Error"},
        {-1, "Connection Error: Unknown Error"},
        {26, "Connection Error: Unknown Error"},
        {50, "Connection Error: Unknown Error"},
        {56, "Connection Error: Unknown Error"},
    };
    for (const auto& c : cases) {
        // Streaming the code into the failure message names the broken case, since all cases run
        // inside one test.
        EXPECT_EQ(ToUtf8(GetConnectionErrorText(c.code)), c.text) << c.code;
    }
}

}  // namespace
}  // namespace kestrion
