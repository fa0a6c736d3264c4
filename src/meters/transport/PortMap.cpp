/*
 * Maps COM port numbers to Unix device paths. A map starts from fixed defaults, then takes entries
 * from the [Ports] section of a settings file, then from a semicolon-separated list in an
 * environment variable, so later sources override earlier ones. One process-wide active map is
 * built lazily from those sources on first use and guarded by a mutex; callers get copies or
 * single paths from it.
 */
#include "meters/transport/PortMap.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

namespace kestrion {

namespace {

std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// "COM12" (any case, "COM012" too) -> 12; nullopt for anything else.
std::optional<int> ParsePortName(std::string_view name) {
    name = TrimSpaces(name);
    // Four to six characters means "COM" followed by one to three digits, so "com012" parses to 12
    // and "COM1234" is refused.
    if (name.size() < 4 || name.size() > 6)
        return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return std::nullopt;
    }
    int port = 0;
    for (const char c : name.substr(3)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + (c - '0');
    }
    // A number outside the map's range, such as COM0, is refused.
    if (port < CPortMap::kFirstPort || port > CPortMap::kLastPort)
        return std::nullopt;
    return port;
}

std::mutex& ActiveMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<CPortMap>& Active() {
    static std::optional<CPortMap> map;
    return map;
}

}  // namespace

CPortMap CPortMap::Defaults() {
    CPortMap map;
    // Ports 1 to 4 get /dev/ttyS0 to ttyS3, ports 5 to 10 get /dev/ttyUSB0 to ttyUSB5, and ports
    // 11 to 15 get /dev/ttyACM0 to ttyACM4; any other port keeps an empty path.
    for (int port = 1; port <= 4; ++port) map.Set(port, "/dev/ttyS" + std::to_string(port - 1));
    for (int port = 5; port <= 10; ++port) {
        map.Set(port, "/dev/ttyUSB" + std::to_string(port - 5));
    }
    for (int port = 11; port <= 15; ++port) {
        map.Set(port, "/dev/ttyACM" + std::to_string(port - 11));
    }
    return map;
}

std::string CPortMap::PathFor(int port) const {
    // An out-of-range port yields an empty path, the same as an unset one.
    if (port < kFirstPort || port > kLastPort)
        return {};
    return paths_[static_cast<std::size_t>(port - 1)];
}

bool CPortMap::Set(int port, std::string path) {
    if (port < kFirstPort || port > kLastPort)
        return false;
    paths_[static_cast<std::size_t>(port - 1)] = std::move(path);
    return true;
}

bool CPortMap::ApplyEntry(std::string_view name, std::string_view path) {
    const auto port = ParsePortName(name);
    if (!port)
        return false;
    path = TrimSpaces(path);
    // Strips one pair of surrounding quotes, so "\"/dev/ttyUSB0\"" becomes /dev/ttyUSB0; spaces
    // inside the quotes are kept.
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
        path = path.substr(1, path.size() - 2);
    }
    return Set(*port, std::string(path));
}

// Entries look like COM3=/dev/ttyUSB0;COM4=/dev/ttyS1. Empty pieces and pieces without '=' are
// skipped, and the count of entries actually applied is returned.
int CPortMap::ApplyOverrides(std::string_view entries) {
    int applied = 0;
    while (!entries.empty()) {
        const std::size_t end = entries.find(';');
        const std::string_view entry = entries.substr(0, end);
        entries = end == std::string_view::npos ? std::string_view{} : entries.substr(end + 1);
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (ApplyEntry(entry.substr(0, equals), entry.substr(equals + 1)))
            ++applied;
    }
    return applied;
}

int CPortMap::ApplySettingsText(std::string_view text) {
    int applied = 0;
    bool inPorts = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = TrimSpaces(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Lines starting with ';' or '#' are comments.
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Only an exact "[Ports]" header opens the section, and any other header closes it.
            inPorts = line == "[Ports]";
            continue;
        }
        if (!inPorts)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (ApplyEntry(line.substr(0, equals), line.substr(equals + 1)))
            ++applied;
    }
    return applied;
}

// Returns true whenever the file could be opened, even if no entry in it applied.
bool CPortMap::ApplySettingsFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    ApplySettingsText(text.str());
    return true;
}

CPortMap CPortMap::FromEnvironment() {
    CPortMap map = Defaults();
    if (const std::string settings = DefaultSettingsFilePath(); !settings.empty()) {
        map.ApplySettingsFile(settings);
    }
    // The environment list is applied last, so its entries override both the defaults and the
    // settings file.
    if (const char* overrides = std::getenv("KESTRION_PORTS"); overrides != nullptr) {
        map.ApplyOverrides(overrides);
    }
    return map;
}

// Uses XDG_CONFIG_HOME, then HOME plus /.config; with neither set, the empty result means no
// settings file is read.
std::string DefaultSettingsFilePath() {
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != 0) {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) {
        base = std::string(home) + "/.config";
    } else {
        return {};
    }
    return base + "/Kestrion by Dravencort Instrument Ltd./Kestrion.conf";
}

// Returns a copy, so a later SetActivePortMap doesn't change a map a caller already holds.
CPortMap ActivePortMap() {
    std::lock_guard lock(ActiveMutex());
    if (!Active())
        Active() = CPortMap::FromEnvironment();
    return *Active();
}

void SetActivePortMap(CPortMap map) {
    std::lock_guard lock(ActiveMutex());
    Active() = std::move(map);
}

// Builds the active map on first use, the same way ActivePortMap does, and returns an empty path
// for an out-of-range port.
std::string PortDevicePath(int port) {
    std::lock_guard lock(ActiveMutex());
    if (!Active())
        Active() = CPortMap::FromEnvironment();
    return Active()->PathFor(port);
}

}  // namespace kestrion
