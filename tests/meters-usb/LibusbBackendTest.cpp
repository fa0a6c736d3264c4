// What of the libusb backend can be checked without a meter on the bus: the context, an
// empty device list, refusals for unknown devices; and the identifier settings and the
// matching rule, which are pure functions.
#include <gtest/gtest.h>

#include "meters/transport/ConnectionErrors.h"
#include "meters/transport/LibusbBackend.h"
#include "meters/transport/UsbConnection.h"
#include "meters/transport/UsbManager.h"
#include "meters/transport/UsbSettings.h"
#include "platform/Log.h"
#include "platform/MessageProbe.h"

namespace kestrion {
namespace {

// Only the first case has both fields equal to the meter's 0x1209:0x0001. The fourth case swaps
// the two values, so comparing them as an unordered pair would fail it. The all-zero case is
// expected not to match either.
TEST(UsbMatchingRule, BothIdentifiersMustBeEqual) {
    const structUsbMatch meter{0x1209, 0x0001};
    struct Case {
        std::uint16_t vendor;
        std::uint16_t product;
        bool matches;
    };
    const Case cases[] = {{0x1209, 0x0001, true},
                          {0x1209, 0x0002, false},
                          {0x1208, 0x0001, false},
                          {0x0001, 0x1209, false},
                          {0x0000, 0x0000, false}};
    for (const Case& c : cases) {
        // The streamed vendor:product text in hex appears only when an expectation fails, and it
        // names the failing case.
        EXPECT_EQ(UsbDeviceMatches(meter, c.vendor, c.product), c.matches)
            << std::hex << c.vendor << ":" << c.product;
    }
}

TEST(UsbMeterIdentifiers, ParseTheEnvironmentForm) {
    struct Case {
        const char* text;
        bool ok;
        std::uint16_t vendor;
        std::uint16_t product;
    };
    // Accepted forms are an optional 0x prefix, hex letters in either case, and blanks around the
    // fields and the colon. A short field takes its value, so 12 becomes 0x0012. A five-digit
    // field, a missing product and non-hex text are refused.
    const Case cases[] = {{"1209:0001", true, 0x1209, 0x0001},
                          {"0x04d8:0xF00D", true, 0x04D8, 0xF00D},
                          {" abcd : 12 ", true, 0xABCD, 0x0012},
                          {"12090:0001", false, 0, 0},  // beyond 16 bits
                          {"1209", false, 0, 0},
                          {"1209:", false, 0, 0},
                          {"xyz:0001", false, 0, 0}};
    for (const Case& c : cases) {
        // Seeding with 0x1111:0x2222 lets each refused case prove that parsing leaves both fields
        // untouched. For example, "1209:" must not set the vendor even though its first half
        // parses.
        structUsbMatch ids{0x1111, 0x2222};
        EXPECT_EQ(ParseUsbIdentifiers(c.text, ids), c.ok) << c.text;
        EXPECT_EQ(ids.vendorId, c.ok ? c.vendor : 0x1111) << c.text;
        EXPECT_EQ(ids.productId, c.ok ? c.product : 0x2222) << c.text;
    }
}

TEST(UsbMeterIdentifiers, SettingsSectionOverridesTheDefaults) {
    structUsbMatch ids = DefaultUsbMeterIdentifiers();
    EXPECT_EQ(ids.vendorId, 0x1209);
    EXPECT_EQ(ids.productId, 0x0001);
    // Only the [USB] section counts: VendorId under [Ports] and ProductId under [Other] are
    // ignored. Keys match regardless of case and surrounding blanks. 61453 is decimal for 0xF00D.
    // ProductId=banana is skipped without undoing the ProductId read before it.
    const char* text =
        "[Ports]\nVendorId=0x9999\n"
        "[USB]\n; comment\n  vendorid = 0x04D8 \nProductId=61453\nProductId=banana\n"
        "[Other]\nProductId=0x0005\n";
    // The return value counts the settings that were applied: the vendor and the decimal product,
    // so 2.
    EXPECT_EQ(ApplyUsbSettingsText(text, ids), 2);
    EXPECT_EQ(ids.vendorId, 0x04D8);
    EXPECT_EQ(ids.productId, 0xF00D);
}

TEST(LibusbBackend, ContextWithoutAMatchingDeviceGivesAnEmptyList) {
    CLibusbBackend backend;
    // Skipping rather than failing keeps this test from breaking on machines where libusb cannot
    // start.
    if (!backend.HasContext())
        GTEST_SKIP() << "libusb cannot create a context on this machine";
    EXPECT_NE(backend.VersionText().find("libusb 1."), std::string::npos);
    int attached = 0;
    structUsbCallbacks callbacks;
    callbacks.attach = [&attached](UsbDeviceHandle, const structUsbDeviceInfo&) {
        ++attached;
        return true;
    };
    // Vendor 0 is never given out, so no device on any machine matches.
    ASSERT_EQ(backend.Init(structUsbMatch{0x0000, 0x0000}, callbacks), kUsbOk);
    EXPECT_TRUE(backend.Devices().empty());
    structUsbDeviceInfo info;
    // Handle 1 was never listed, so every per-device call is refused with kUsbErrorNoDevice.
    // Transfer still resets transferred from 99 to 0, so a caller reading it after a failure sees
    // no bytes.
    EXPECT_EQ(backend.GetDeviceInfo(1, info), kUsbErrorNoDevice);
    EXPECT_EQ(backend.Open(1), kUsbErrorNoDevice);
    std::uint8_t buffer[3] = {};
    std::size_t transferred = 99;
    EXPECT_EQ(backend.Transfer(1, 0x81, true, buffer, 3, transferred, 10), kUsbErrorNoDevice);
    EXPECT_EQ(transferred, 0u);
    // CancelTransfers and Close on an unknown handle return nothing to check; calling them shows
    // they can be made on a handle the backend does not know.
    backend.CancelTransfers(1);
    backend.Close(1);
    backend.Uninit();
    // The attach callback never ran, because the match excluded every device.
    EXPECT_EQ(attached, 0);
    // Init again after Uninit works (each scan starts a new manager).
    ASSERT_EQ(backend.Init(structUsbMatch{0x0000, 0x0000}, {}), kUsbOk);
}

TEST(LibusbBackend, ManagerOnLibusbIsReadyAndAnnouncesNothingUnmatched) {
    auto backend = std::make_shared<CLibusbBackend>();
    if (!backend->HasContext())
        GTEST_SKIP() << "libusb cannot create a context on this machine";
    // The probe receives whatever the manager posts to the switchboard id passed to Start.
    CMessageProbe switchboard(EndpointKind::Thread);
    std::vector<std::string> log;
    {
        // The start-up line goes to the program's log, area "usb", at Debug.
        CLogCapture capture(
            [&log](LogLevel level, std::string_view area, std::string_view text) {
                if (level == LogLevel::Debug && area == "usb")
                    log.emplace_back(text);
            },
            LogLevel::Debug);
        CUsbManager manager(backend);
        EXPECT_TRUE(manager.Start(switchboard.Id(), structUsbMatch{0x0000, 0x0000}));
        // No notice arrives within 200 ms because no device matched.
        EXPECT_FALSE(switchboard.WaitNext(200));
        EXPECT_EQ(manager.DeviceCount(), 0u);
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("version 10.3.0"), std::string::npos);

    // A connection without a device refuses to start and to connect.
    CUsbConnection connection(backend);
    // Handle 12345 was never listed, so Start fails with kErrorUsbDescriptor. Connect then fails
    // with kErrorUsbPipes because no device was opened. Each call returns a negative value and
    // leaves its reason in GetErrorCode.
    EXPECT_LT(connection.Start(12345, 1), 0);
    EXPECT_EQ(connection.GetErrorCode(), kErrorUsbDescriptor);
    EXPECT_LT(connection.Connect(), 0);
    EXPECT_EQ(connection.GetErrorCode(), kErrorUsbPipes);
}

}  // namespace
}  // namespace kestrion
