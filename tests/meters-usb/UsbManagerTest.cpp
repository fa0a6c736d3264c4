// The USB manager's attach and detach notices to the switchboard, over the simulated bus.
#include <gtest/gtest.h>

#include <algorithm>

#include "meters-usb/UsbTestSupport.h"

namespace kestrion::usbtest {
namespace {

using UsbManagerTest = UsbBusTest;

// The other meter differs from the default only by product id + 1, so the product comparison alone
// rejects it.
constexpr structUsbMatch kOtherMeter{kDefaultMeterVendorId, kDefaultMeterProductId + 1};

TEST_F(UsbManagerTest, AnnouncesOnlyMatchingMetersWithAStartedConnection) {
    // The foreign device is announced first, so once the meter's notice is in, the
    // foreign one has been handled too.
    backend_->AddDevice(QuietMeter(), kOtherMeter);
    meter_ = backend_->AddDevice(QuietMeter(), DefaultUsbMeterIdentifiers());
    manager_ = std::make_unique<CUsbManager>(backend_, clock_);
    ASSERT_TRUE(manager_->Start(switchboard_.Id(), DefaultUsbMeterIdentifiers()));
    EXPECT_TRUE(manager_->IsReady());

    // NextAttached takes the connection out of the notice payload. Pending 0 then shows the
    // foreign device produced no notice of its own.
    connection_ = NextAttached();
    ASSERT_NE(connection_, nullptr);
    EXPECT_EQ(switchboard_.Pending(), 0u);
    EXPECT_EQ(connection_->DeviceHandle(), backend_->HandleOf(meter_));
    // A connection's DeviceCount reports the meters the manager holds, here only the matched one.
    EXPECT_EQ(connection_->DeviceCount(), 1u);
    const auto devices = manager_->AttachedDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].device, connection_->DeviceHandle());
    EXPECT_EQ(devices[0].vendorId, kDefaultMeterVendorId);
    EXPECT_EQ(manager_->AnnouncedDevices(), std::vector<UsbDeviceHandle>{devices[0].device});

    // The connection handed over is ready to work.
    ASSERT_EQ(connection_->Connect(), kConnectionSuccess);
    auto ping = Ping();
    Run(ping);
    EXPECT_EQ(ping->status.load(), -1);
}

// Two identical meters each get a connection. Unplugging the first posts a detach with its handle,
// and the manager's lists shrink to the second.
TEST_F(UsbManagerTest, UnplugRemovesExactlyThatMeterAndReplugAnnouncesItAfresh) {
    const auto first = backend_->AddDevice(QuietMeter(), DefaultUsbMeterIdentifiers());
    const auto second = backend_->AddDevice(QuietMeter(), DefaultUsbMeterIdentifiers());
    manager_ = std::make_unique<CUsbManager>(backend_, clock_);
    ASSERT_TRUE(manager_->Start(switchboard_.Id(), DefaultUsbMeterIdentifiers()));
    auto a = NextAttached();
    auto b = NextAttached();
    ASSERT_TRUE(a && b);
    const UsbDeviceHandle firstHandle = backend_->HandleOf(first);
    const UsbDeviceHandle secondHandle = backend_->HandleOf(second);
    EXPECT_EQ(b->DeviceCount(), 2u);

    backend_->Unplug(first);
    auto detach = switchboard_.WaitFor(WM_SB_USB_DEVICE, 2000);
    ASSERT_TRUE(detach);
    EXPECT_EQ(detach->message.wParam, kUsbDeviceDetached);
    // lParam carries the detached handle, so the switchboard can tell which of two equal meters
    // went.
    EXPECT_EQ(static_cast<UsbDeviceHandle>(detach->message.lParam), firstHandle);
    // The manager forgets the handle right after posting the notice.
    ASSERT_TRUE(Eventually(
        [&] { return manager_->DeviceCount() == 1 && manager_->AnnouncedDevices().size() == 1; }));
    EXPECT_EQ(manager_->AttachedDevices()[0].device, secondHandle);
    EXPECT_EQ(manager_->AnnouncedDevices(), std::vector<UsbDeviceHandle>{secondHandle});

    backend_->Plug(first);
    auto again = NextAttached();
    ASSERT_NE(again, nullptr);
    // Replugging the same simulated device yields a handle different from both earlier ones, so a
    // stale handle never matches the new meter.
    EXPECT_NE(again->DeviceHandle(), firstHandle);
    EXPECT_NE(again->DeviceHandle(), secondHandle);
    EXPECT_EQ(manager_->DeviceCount(), 2u);
}

// The first meter's DeviceInfo fault leaves it counted by DeviceCount (2) but absent from
// AnnouncedDevices (1). The only notice that arrives is for the good meter.
TEST_F(UsbManagerTest, MeterThatCannotDescribeItselfIsListedButNotAnnounced) {
    meter_ = backend_->AddDevice(QuietMeter(), DefaultUsbMeterIdentifiers());
    backend_->SetUsbFault(meter_, SimUsbFault::DeviceInfo, 1);
    const auto good = backend_->AddDevice(QuietMeter(), DefaultUsbMeterIdentifiers());
    manager_ = std::make_unique<CUsbManager>(backend_, clock_);
    ASSERT_TRUE(manager_->Start(switchboard_.Id(), DefaultUsbMeterIdentifiers()));
    connection_ = NextAttached();
    ASSERT_NE(connection_, nullptr);
    EXPECT_EQ(connection_->DeviceHandle(), backend_->HandleOf(good));
    EXPECT_EQ(switchboard_.Pending(), 0u);
    EXPECT_EQ(manager_->DeviceCount(), 2u);
    EXPECT_EQ(manager_->AnnouncedDevices().size(), 1u);
}

TEST_F(UsbManagerTest, NewManagerAnnouncesPresentMetersAgainAndOldOneFallsSilent) {
    meter_ = backend_->AddDevice(QuietMeter(), DefaultUsbMeterIdentifiers());
    manager_ = std::make_unique<CUsbManager>(backend_, clock_);
    ASSERT_TRUE(manager_->Start(switchboard_.Id(), DefaultUsbMeterIdentifiers()));
    auto old = NextAttached();
    ASSERT_NE(old, nullptr);
    const UsbDeviceHandle oldHandle = old->DeviceHandle();
    old.reset();  // the scan removes the meters before it replaces the manager

    // A second manager on the same backend announces the present meter again, with a handle
    // different from the one the first manager used.
    manager_ = std::make_unique<CUsbManager>(backend_, clock_);
    ASSERT_TRUE(manager_->Start(switchboard_.Id(), DefaultUsbMeterIdentifiers()));
    connection_ = NextAttached();
    ASSERT_NE(connection_, nullptr);
    EXPECT_NE(connection_->DeviceHandle(), oldHandle);

    manager_.reset();
    backend_->Unplug(meter_);
    // With the manager destroyed, unplugging posts nothing within 100 ms of real time.
    EXPECT_FALSE(switchboard_.WaitNext(100));
}

}  // namespace
}  // namespace kestrion::usbtest
