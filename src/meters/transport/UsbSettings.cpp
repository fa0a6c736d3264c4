/*
 * Works out the vendor and product identifiers a USB backend matches, starting from compiled-in
 * defaults. Settings text is scanned line by line, and only assignments inside the [USB] section
 * count. The environment string is split at its first colon and parsed as hexadecimal by default.
 * Later sources overwrite earlier ones, so the environment variable wins over the file.
 */
#include "meters/transport/UsbSettings.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "meters/transport/PortMap.h"

namespace kestrion {

namespace {

// Carriage returns are stripped too, so a file with CRLF line endings reads the same as one with
// LF endings.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Only ASCII letters are folded; every other byte must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A 16-bit identifier: hexadecimal with `hexDefault` or a 0x prefix, else decimal.
bool ParseId(std::string_view text, bool hexDefault, std::uint16_t& out) {
    text = Trim(text);
    int base = hexDefault ? 16 : 10;
    // The prefix is taken only when digits follow it, so "0x" alone fails. Example: "1209" is
    // decimal 1209 in a settings file but 0x1209 in KESTRION_USB_IDS; "0x1209" means 0x1209 in
    // both.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty())
        return false;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Trailing characters or a value above 0xFFFF reject the whole text instead of truncating it.
    if (error != std::errc{} || end != text.data() + text.size() || value > 0xFFFF)
        return false;
    out = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

structUsbMatch DefaultUsbMeterIdentifiers() {
    return structUsbMatch{kDefaultMeterVendorId, kDefaultMeterProductId};
}

bool ParseUsbIdentifiers(std::string_view text, structUsbMatch& ids) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    // Parsed into a copy so a bad half leaves ids untouched; "1209:0001:2" fails because the
    // product half keeps the second colon.
    structUsbMatch parsed;
    if (!ParseId(text.substr(0, colon), true, parsed.vendorId) ||
        !ParseId(text.substr(colon + 1), true, parsed.productId)) {
        return false;
    }
    ids = parsed;
    return true;
}

int ApplyUsbSettingsText(std::string_view text, structUsbMatch& ids) {
    int applied = 0;
    bool inUsb = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // The header must be exactly "[USB]", case included; any other header ends the
            // section.
            inUsb = line == "[USB]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inUsb || equals == std::string_view::npos)
            continue;
        const std::string_view name = Trim(line.substr(0, equals));
        std::uint16_t* target = EqualsNoCase(name, "VendorId")    ? &ids.vendorId
                                : EqualsNoCase(name, "ProductId") ? &ids.productId
                                                                  : nullptr;
        // A repeated key overwrites the earlier value and is counted again.
        if (target != nullptr && ParseId(line.substr(equals + 1), false, *target))
            ++applied;
    }
    return applied;
}

structUsbMatch UsbMeterIdentifiersFromEnvironment() {
    structUsbMatch ids = DefaultUsbMeterIdentifiers();
    if (const std::string path = DefaultSettingsFilePath(); !path.empty()) {
        if (std::ifstream file(path, std::ios::binary); file) {
            std::ostringstream text;
            text << file.rdbuf();
            ApplyUsbSettingsText(text.str(), ids);
        }
    }
    // An empty variable counts as unset; a malformed one keeps the file or default values.
    if (const char* env = std::getenv("KESTRION_USB_IDS"); env != nullptr && *env != 0)
        ParseUsbIdentifiers(env, ids);
    return ids;
}

}  // namespace kestrion
