/*
 * Turns the serial settings remembered per port into text and back. Encoding writes one line of
 * six space-separated decimal numbers for each serial record and skips records of any other
 * transport. Decoding reads the text line by line, checks each field against the port range, the
 * two accepted models and the tables of serial codes, and drops any line that fails. When several
 * valid lines name one port, only the last one is kept.
 */
#include "app/RememberedPorts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <sstream>

#include "meters/transport/SerialSettings.h"

namespace kestrion {

namespace {

// A decoded baud, data-bit, parity or stop-bit value must equal one entry of its table.
constexpr std::array<std::uint32_t, 13> kBauds = {
    BAUD_1200,  BAUD_1800,  BAUD_2400, BAUD_4800, BAUD_7200,   BAUD_9600, BAUD_14400,
    BAUD_19200, BAUD_38400, BAUD_56K,  BAUD_128K, BAUD_115200, BAUD_57600};
constexpr std::array<std::uint16_t, 6> kDataBits = {DATABITS_5, DATABITS_6,  DATABITS_7,
                                                    DATABITS_8, DATABITS_16, DATABITS_16X};
constexpr std::array<std::uint16_t, 5> kParities = {PARITY_NONE, PARITY_ODD, PARITY_EVEN,
                                                    PARITY_MARK, PARITY_SPACE};
constexpr std::array<std::uint16_t, 3> kStopBits = {STOPBITS_10, STOPBITS_15, STOPBITS_20};
// Decoded ports must lie from 1 to this value.
constexpr std::int64_t kHighestPort = 256;

// The values are compared after promotion to 64 bits, so a negative decoded number matches no
// code.
template <typename Codes>
bool OneOf(const Codes& codes, std::int64_t value) {
    return std::find(codes.begin(), codes.end(), value) != codes.end();
}

}  // namespace

std::string EncodeRememberedPorts(const std::vector<structMeterInfo>& records) {
    std::string text;
    for (const structMeterInfo& record : records) {
        // Records of other transports have no serial settings to remember.
        if (record.transport != kMeterTransportSerial)
            continue;
        // Every line ends in a newline; an empty vector, or one without serial records, gives an
        // empty string.
        text += std::to_string(record.port) + ' ' + std::to_string(record.model) + ' ' +
                std::to_string(record.baud) + ' ' + std::to_string(record.dataBits) + ' ' +
                std::to_string(record.parity) + ' ' + std::to_string(record.stopBits) + '\n';
    }
    return text;
}

std::vector<structMeterInfo> DecodeRememberedPorts(std::string_view text) {
    std::vector<structMeterInfo> records;
    std::istringstream lines{std::string(text)};
    // Lines split at '\n'; a '\r' left by CRLF text is whitespace to the word extraction below and
    // is ignored.
    for (std::string line; std::getline(lines, line);) {
        std::array<std::int64_t, 6> values{};
        std::size_t count = 0;
        bool whole = true;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            std::int64_t value = 0;
            const auto [end, error] =
                std::from_chars(word.data(), word.data() + word.size(), value);
            // A word with any trailing non-digit, or a seventh word, marks the line broken, e.g.
            // "3 1 9600 8 0 0 x".
            if (error != std::errc() || end != word.data() + word.size() ||
                count == values.size()) {
                whole = false;
                break;
            }
            values[count++] = value;
        }
        const auto [port, model, baud, dataBits, parity, stopBits] = values;
        // An empty or short line leaves count below six and is skipped, as is any value outside
        // its allowed set.
        if (!whole || count != values.size() || port < 1 || port > kHighestPort ||
            (model != kMeterModelTQ4 && model != kMeterModelTQ6) || !OneOf(kBauds, baud) ||
            !OneOf(kDataBits, dataBits) || !OneOf(kParities, parity) || !OneOf(kStopBits, stopBits))
            continue;
        structMeterInfo record;
        record.transport = kMeterTransportSerial;
        record.port = port;
        record.model = model;
        record.baud = static_cast<std::uint32_t>(baud);
        record.dataBits = static_cast<std::uint16_t>(dataBits);
        record.parity = static_cast<std::uint16_t>(parity);
        record.stopBits = static_cast<std::uint16_t>(stopBits);
        // A port appears once: the last line for it counts, as the switchboard keeps one.
        std::erase_if(records, [&](const structMeterInfo& r) { return r.port == port; });
        // Appended after the erase, so a port named again later in the text moves to the end of
        // the list.
        records.push_back(record);
    }
    return records;
}

}  // namespace kestrion
