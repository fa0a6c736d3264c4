/*
 * Widget-free logic for three meter dialogs. The status bar maps a display code to colour, text
 * and beep, and remembers the last colour and count so that Show asks for a beep only on a change.
 * The port search model holds the scan options, reads COM numbers out of the combo labels and
 * remembers the TQ6 radio while serial ports are excluded. The RS232 model keeps one index per
 * setting list plus the indices it was opened with; after every change it re-derives the preset by
 * comparing those indices with the three fixed presets, and ApplyTo turns them back into codes
 * through Rs232Entries.
 */
#include "app/MeterDialogs.h"

#include <algorithm>

#include "platform/Text.h"

namespace kestrion {

// --- meter status bar ---------------------------------------------------------------------

std::u16string MetersDetectedText(std::size_t count) {
    if (count == 0)
        return u"No Meter Detected";
    // The singular/plural choice gives "1 Meter Detected" and "3 Meters Detected".
    return Sprintf(count == 1 ? "%zu Meter %s" : "%zu Meters %s", count, "Detected");
}

structMeterStatusDisplay MeterStatusDisplay(int code, std::size_t count) {
    structMeterStatusDisplay display;
    switch (code) {
        // Scanning changes only the text; colour stays white and beepHz 0, so Show never beeps for
        // it.
        case 1:
            display.textChanges = true;
            display.text = u"Scanning for Meters...";
            break;
        case 2:
            // Fields in declaration order: colour, textChanges, text, beepHz, beepMs; each colour
            // beeps at its own pitch for 200 ms.
            display = {IndicatorColour::Red, true, MetersDetectedText(count), 740, 200};
            break;
        case 3:
            display = {IndicatorColour::Yellow, true, MetersDetectedText(count), 1000, 200};
            break;
        case 4:
            display = {IndicatorColour::Green, true, MetersDetectedText(count), 1440, 200};
            break;
        default:
            break;  // 0 and unknown codes: white, text unchanged
    }
    return display;
}

bool CMeterStatusBarModel::Show(int code, std::size_t count) {
    display_ = MeterStatusDisplay(code, count);
    // Example: Show(4, 2) twice beeps only the first time. Show(1, 2) in between stores white
    // without beeping, since beepHz is 0, so the next Show(4, 2) beeps again.
    const bool changed = display_.colour != colour_ || count != count_;
    colour_ = display_.colour;
    count_ = count;
    if (display_.textChanges)
        text_ = display_.text;
    return changed && display_.beepHz != 0;
}

// --- port search options ------------------------------------------------------------------

int PortNumberOfLabel(const std::u16string& label) {
    // Only digits directly after the first "COM" in the first 20 characters count: "COM12 (USB)"
    // gives 12, "COM" alone gives 0, and anything above 0xFFFF gives 0.
    const std::u16string head = label.substr(0, 20);
    const std::size_t com = head.find(u"COM");
    if (com == std::u16string::npos)
        return 0;
    int number = 0;
    for (std::size_t i = com + 3; i < head.size() && head[i] >= u'0' && head[i] <= u'9'; ++i) {
        number = number * 10 + (head[i] - u'0');
        if (number > 0xFFFF)
            return 0;
    }
    return number;
}

void CPortSearchModel::Open(const structSearchChoice& choice,
                            const std::vector<std::u16string>& portLabels) {
    choice_ = choice;
    tq6Radio_ = choice.secondGeneration;
    items_.assign(1, u"All ports");
    // Each label is a copy, so trimming its trailing dots ("COM3..." to "COM3") leaves the
    // caller's list as it was.
    for (std::u16string label : portLabels) {
        while (!label.empty() && label.back() == u'.') label.pop_back();
        items_.push_back(label);
    }
}

std::size_t CPortSearchModel::SelectedItem() const {
    for (std::size_t i = 1; i < items_.size(); ++i) {
        // The first label with a matching number wins; a limit of 0, or one that no label carries,
        // selects "All ports".
        if (PortNumberOfLabel(items_[i]) == choice_.portLimit && choice_.portLimit != 0)
            return i;
    }
    return 0;
}

void CPortSearchModel::SetIncludeSerial(bool on) {
    choice_.includeSerial = on;
    // TQ6 is searched only with serial ports included; tq6Radio_ is kept, so switching serial back
    // on restores the radio.
    choice_.secondGeneration = on && tq6Radio_;
}

void CPortSearchModel::ChooseTq6(bool tq6) {
    tq6Radio_ = tq6;
    if (choice_.includeSerial)
        choice_.secondGeneration = tq6;
}

void CPortSearchModel::ChoosePortItem(std::size_t item) {
    // Item 0, an index past the list and a label without a COM number all clear the limit to 0,
    // meaning all ports.
    choice_.portLimit = item == 0 || item >= items_.size() ? 0 : PortNumberOfLabel(items_[item]);
}

// --- RS232 connection dialog --------------------------------------------------------------

const std::vector<structRs232Entry>& Rs232Entries(Rs232List list) {
    static const std::vector<structRs232Entry> baud = {
        {u"1200", BAUD_1200},   {u"2400", BAUD_2400},     {u"4800", BAUD_4800},
        {u"9600", BAUD_9600},   {u"19200", BAUD_19200},   {u"38400", BAUD_38400},
        {u"57600", BAUD_57600}, {u"115200", BAUD_115200},
    };
    static const std::vector<structRs232Entry> dataBits = {{u"7", DATABITS_7}, {u"8", DATABITS_8}};
    static const std::vector<structRs232Entry> parity = {
        {u"Even", PARITY_EVEN}, {u"Odd", PARITY_ODD}, {u"None", PARITY_NONE}};
    static const std::vector<structRs232Entry> stopBits = {{u"1", STOPBITS_10},
                                                           {u"2", STOPBITS_20}};
    switch (list) {
        case Rs232List::Baud:
            return baud;
        case Rs232List::DataBits:
            return dataBits;
        case Rs232List::Parity:
            return parity;
        case Rs232List::StopBits:
            break;
    }
    // StopBits, and any value outside the enum, falls through to the stop bits list.
    return stopBits;
}

namespace {

// Positions in the Rs232Entries lists: baud 1200 and 9600, data bits 7 and 8, parity None, stop
// bits 2; they must follow the lists' order.
constexpr std::size_t kBaud1200 = 0;
constexpr std::size_t kBaud9600 = 3;
constexpr std::size_t kData7 = 0;
constexpr std::size_t kData8 = 1;
constexpr std::size_t kParityNone = 2;
constexpr std::size_t kStop2 = 1;

std::size_t IndexOfCode(Rs232List list, std::uint32_t code) {
    const auto& entries = Rs232Entries(list);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].code == code)
            return i;
    }
    // A code the list does not offer (a record never filled) is shown as its first entry.
    return 0;
}

std::uint32_t CodeOfIndex(Rs232List list, std::size_t index) {
    const auto& entries = Rs232Entries(list);
    return index < entries.size() ? entries[index].code : 0;
}

}  // namespace

void CRs232DialogModel::Fill(const std::u16string& caption, const structMeterInfo& record) {
    caption_ = caption;
    current_ = {IndexOfCode(Rs232List::Baud, record.baud),
                IndexOfCode(Rs232List::DataBits, record.dataBits),
                IndexOfCode(Rs232List::Parity, record.parity),
                IndexOfCode(Rs232List::StopBits, record.stopBits)};
    // The opened indices are what Changed compares with and what Discard returns to.
    opened_ = current_;
    DerivePreset();
}

bool CRs232DialogModel::Changed() const {
    return current_ != opened_;
}

void CRs232DialogModel::Choose(Rs232List list, std::size_t index) {
    if (index < Rs232Entries(list).size())
        current_[static_cast<int>(list)] = index;
    DerivePreset();
}

void CRs232DialogModel::ChoosePreset(Rs232Preset preset) {
    const auto set = [&](std::size_t baud, std::size_t data) {
        // Every preset sets parity None and 2 stop bits, since DerivePreset recognises a preset
        // only with both.
        current_ = {baud, data, kParityNone, kStop2};
    };
    switch (preset) {
        case Rs232Preset::A:
            set(kBaud1200, kData7);
            break;
        case Rs232Preset::B:
            set(kBaud1200, kData8);
            break;
        case Rs232Preset::C:
            set(kBaud9600, kData8);
            break;
        case Rs232Preset::Custom:
            // Custom changes nothing, so if the settings still equal a preset, DerivePreset names
            // that preset again.
            break;
    }
    DerivePreset();
}

void CRs232DialogModel::Discard() {
    current_ = opened_;
    DerivePreset();
}

void CRs232DialogModel::DerivePreset() {
    preset_ = Rs232Preset::Custom;
    const auto& [baud, data, parity, stop] = current_;
    // Example: 9600 baud, 8 data bits, None and 2 stop bits gives C; the same with 1 stop bit
    // gives Custom.
    if (parity != kParityNone || stop != kStop2)
        return;
    if (baud == kBaud1200 && data == kData7)
        preset_ = Rs232Preset::A;
    else if (baud == kBaud1200 && data == kData8)
        preset_ = Rs232Preset::B;
    else if (baud == kBaud9600 && data == kData8)
        preset_ = Rs232Preset::C;
}

void CRs232DialogModel::ApplyTo(structMeterInfo& record) const {
    record.baud = CodeOfIndex(Rs232List::Baud, current_[0]);
    record.dataBits = static_cast<std::uint16_t>(CodeOfIndex(Rs232List::DataBits, current_[1]));
    record.parity = static_cast<std::uint16_t>(CodeOfIndex(Rs232List::Parity, current_[2]));
    record.stopBits = static_cast<std::uint16_t>(CodeOfIndex(Rs232List::StopBits, current_[3]));
}

std::uint16_t CRs232DialogModel::DataBitsCode() const {
    return static_cast<std::uint16_t>(CodeOfIndex(Rs232List::DataBits, current_[1]));
}

void CRs232DialogModel::StartProgress() {
    progress_ = 0;
    progressVisible_ = true;
}

void CRs232DialogModel::AnimateProgress() {
    // From 0 the bar goes 2, 4, ... 12 (10 is still stepped by 2), then 13 to 20 one by one, then
    // back to 0.
    if (progress_ <= 10)
        progress_ += kRs232ProgressStep;
    else
        progress_ = progress_ >= kRs232ProgressMax ? 0 : progress_ + 1;
}

}  // namespace kestrion
