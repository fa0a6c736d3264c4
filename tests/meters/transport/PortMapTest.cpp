/*
 * Tests how COM port numbers become device paths. It covers the built-in Linux defaults, overrides
 * from a semicolon-separated string, and the [Ports] section of a settings text. It also covers
 * the layering of environment over settings file over defaults, and the process-wide active map
 * that PortDevicePath reads. CScopedEnv lets the layering test change environment variables
 * without leaking them into later tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "meters/transport/PortMap.h"

namespace kestrion {
namespace {

// Sets (or removes) an environment variable for the life of the object.
class CScopedEnv {
public:
    // The old value is saved before the change so the destructor can put it back; a variable that
    // was unset beforehand is unset again, not set to empty.
    CScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            previous_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~CScopedEnv() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(PortMap, DefaultsFollowTheUsualLinuxNames) {
    const CPortMap map = CPortMap::Defaults();
    // Ports 1–4 map to ttyS0–3, 5–10 to ttyUSB0–5 and 11–15 to ttyACM0–4, so COM10 is ttyUSB5;
    // anything outside 1–15 yields an empty path.
    const struct {
        int port;
        const char* path;
    } cases[] = {
        {1, "/dev/ttyS0"},
        {4, "/dev/ttyS3"},
        {5, "/dev/ttyUSB0"},
        {10, "/dev/ttyUSB5"},
        {11, "/dev/ttyACM0"},
        {15, "/dev/ttyACM4"},
        {0, ""},
        {16, ""},
        {-3, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(map.PathFor(c.port), c.path) << "COM" << c.port;
}

TEST(PortMap, OverridesTakeWellFormedEntriesAndSkipTheRest) {
    CPortMap map = CPortMap::Defaults();
    // Five entries apply: COM3, com4 (case and surrounding spaces ignored), COM1= (empty path,
    // removing the port), COM012 (read as 12) and quoted COM7. COM16 is out of range, COMx has no
    // number, COM5 lacks '=', '=/dev/z' lacks a name, and ';;' is empty.
    const int applied = map.ApplyOverrides(
        "COM3=/dev/ttyUSB0; com4 = /tmp/sim-tq6 ;COM16=/dev/x;COMx=/dev/y;COM5;"
        "=/dev/z;COM1=;COM012=/dev/twelve;;COM7=\"/tmp/with space\"");
    EXPECT_EQ(applied, 5);
    EXPECT_EQ(map.PathFor(3), "/dev/ttyUSB0");
    EXPECT_EQ(map.PathFor(4), "/tmp/sim-tq6");
    EXPECT_EQ(map.PathFor(5), "/dev/ttyUSB0") << "an entry without a path changed the port";
    EXPECT_EQ(map.PathFor(1), "") << "an empty path removes the port";
    EXPECT_EQ(map.PathFor(12), "/dev/twelve");
    EXPECT_EQ(map.PathFor(7), "/tmp/with space");
    EXPECT_EQ(map.PathFor(16), "");
}

TEST(PortMap, SettingsTextIsReadOnlyFromItsPortsSection) {
    CPortMap map = CPortMap::Defaults();
    // Only the two lines under [Ports] count; the same keys under other sections are ignored, CRLF
    // endings are accepted and a line starting with ';' is a comment.
    const int applied = map.ApplySettingsText(
        "[Settings]\r\nCOM2=/dev/not-this\r\nX=1\r\n"
        "[Ports]\r\n; a comment\r\nCOM2=/dev/ttyUSB3\r\nCOM9 = /dev/pts/7\r\n"
        "[Recent File List]\r\nCOM9=/dev/nor-this\r\n");
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(map.PathFor(2), "/dev/ttyUSB3");
    EXPECT_EQ(map.PathFor(9), "/dev/pts/7");
}

TEST(PortMap, EnvironmentOverridesTheSettingsFileWhichOverridesTheDefaults) {
    const auto dir = std::filesystem::temp_directory_path() / "kestrion-portmap-test";
    const auto folder = dir / "Kestrion by Dravencort Instrument Ltd.";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Kestrion.conf") << "[Ports]\nCOM2=/dev/from-file\nCOM3=/dev/file3\n";
    // Pointing XDG_CONFIG_HOME at the temporary directory makes DefaultSettingsFilePath resolve to
    // the file just written instead of the user's own configuration.
    CScopedEnv config("XDG_CONFIG_HOME", dir.string());
    {
        CScopedEnv ports("KESTRION_PORTS", "COM3=/dev/from-env");
        EXPECT_EQ(DefaultSettingsFilePath(), (folder / "Kestrion.conf").string());
        const CPortMap map = CPortMap::FromEnvironment();
        EXPECT_EQ(map.PathFor(1), "/dev/ttyS0");
        EXPECT_EQ(map.PathFor(2), "/dev/from-file");
        EXPECT_EQ(map.PathFor(3), "/dev/from-env");
    }
    {
        CScopedEnv ports("KESTRION_PORTS", std::nullopt);
        EXPECT_EQ(CPortMap::FromEnvironment().PathFor(3), "/dev/file3");
    }
    std::filesystem::remove_all(dir);
}

TEST(PortMap, ActiveMapIsWhatPortsOpenThrough) {
    // The active map is process-wide, so it is saved and restored to leave later tests the map
    // they expect.
    const CPortMap previous = ActivePortMap();
    CPortMap map = CPortMap::Defaults();
    map.Set(6, "/tmp/elsewhere");
    SetActivePortMap(map);
    EXPECT_EQ(PortDevicePath(6), "/tmp/elsewhere");
    SetActivePortMap(previous);
    EXPECT_EQ(PortDevicePath(6), previous.PathFor(6));
}

}  // namespace
}  // namespace kestrion
