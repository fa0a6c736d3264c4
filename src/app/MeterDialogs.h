// The logic of the small meter dialogs of the main frame, without widgets: the meter status
// bar's indicator, the port search options dialog (`CLimitPortSearchDlg`) and the RS232
// connection dialog (`CSettingsRS232Port`). The Qt dialogs show these records and forward
// the operator's choices to them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "meters/MeterInfo.h"

namespace kestrion {

// --- meter status bar ---------------------------------------------------------------------

enum class IndicatorColour { White, Red, Yellow, Green };

// What the meter status bar shows for a display code (0 to 4) and a meter count.
struct structMeterStatusDisplay {
    IndicatorColour colour = IndicatorColour::White;
    bool textChanges = false;  // code 0 leaves the text as it is
    std::u16string text;
    int beepHz = 0;  // 0: no beep; the beep sounds only when colour or count changed
    int beepMs = 0;
};
structMeterStatusDisplay MeterStatusDisplay(int code, std::size_t count);

// "No Meter Detected", "1 Meter Detected", "3 Meters Detected".
std::u16string MetersDetectedText(std::size_t count);

// The status bar's "?" button.
inline constexpr char16_t kScanInfoText[] =
    u"Please select 'Find Meters...' in the 'Meters' Menu to start scan the PC's Serial Ports";
inline constexpr char16_t kScanInfoCaption[] = u"HARDWARE SCAN INFO";

// The status bar: remembers the last colour and count, so that it beeps only on a change.
class CMeterStatusBarModel {
public:
    // Applies a display code; true when the view should beep (`Display().beepHz`).
    bool Show(int code, std::size_t count);
    IndicatorColour Colour() const { return colour_; }
    const std::u16string& Text() const { return text_; }
    const structMeterStatusDisplay& Display() const { return display_; }

private:
    IndicatorColour colour_ = IndicatorColour::White;
    std::size_t count_ = 0;
    std::u16string text_;
    structMeterStatusDisplay display_;
};

// --- port search options ------------------------------------------------------------------

// The four search options of the next scan.
struct structSearchChoice {
    bool includeUsb = true;
    bool includeSerial = true;
    bool secondGeneration = false;  // search TQ6 instead of TQ4 on the serial ports
    int portLimit = 0;              // 0: all ports
};

class CPortSearchModel {
public:
    // Opening with the current options and the port labels of the last scan ("COM3...").
    void Open(const structSearchChoice& choice, const std::vector<std::u16string>& portLabels);

    const structSearchChoice& Choice() const { return choice_; }
    // The combo: "All ports" and every label without its trailing dots.
    const std::vector<std::u16string>& PortItems() const { return items_; }
    // The combo entry of the current port limit (0: "All ports").
    std::size_t SelectedItem() const;
    // The TQ4/TQ6 radios, the combo and its label take input only with RS232 included.
    bool RadiosEnabled() const { return choice_.includeSerial; }
    // "Settings" needs a port.
    bool SettingsEnabled() const { return choice_.portLimit != 0; }
    // Which radio is checked (kept while RS232 is off, so that switching it on restores it).
    bool Tq6Checked() const { return tq6Radio_; }

    void SetIncludeUsb(bool on) { choice_.includeUsb = on; }
    void SetIncludeSerial(bool on);
    void ChooseTq6(bool tq6);
    void ChoosePortItem(std::size_t item);

private:
    structSearchChoice choice_;
    std::vector<std::u16string> items_{u"All ports"};
    bool tq6Radio_ = false;
};

// The port number that follows "COM" in a label (at most 20 characters are read); 0 when
// there is none.
int PortNumberOfLabel(const std::u16string& label);

// --- RS232 connection dialog --------------------------------------------------------------

enum class Rs232List { Baud, DataBits, Parity, StopBits };

struct structRs232Entry {
    const char16_t* text;
    std::uint32_t code;
};
// The four setting lists and their communications-property codes, in the dialog's order.
const std::vector<structRs232Entry>& Rs232Entries(Rs232List list);

enum class Rs232Preset { Custom = 0, A = 1, B = 2, C = 3 };
inline constexpr std::array<const char16_t*, 4> kRs232PresetTexts = {u"TQ4 - Custom", u"TQ4 - A",
                                                                     u"TQ4/6 - B", u"TQ4/6 - C"};

// The message field's texts, chosen by index 0 to 4.
inline constexpr std::array<const char16_t*, 5> kRs232MessageTexts = {
    u"Before attampting to test the connection, ensure that the \r\n hardware's port setting "
    u"switch does match the configuration above. \r\nThe hardware must be switched on after "
    u"it's port settings change.",
    u"Trying to connect to the device...",
    u"There was an internal error, while trying to communicate with the device.",
    u"Connection to the device was successful.",
    u"Connection to the device failed! \r\nPlease check the hardware and its settings before "
    u"trying again.",
};

// The progress bar of a connection test: range 0 to 20, step 2.
inline constexpr int kRs232ProgressMax = 20;
inline constexpr int kRs232ProgressStep = 2;

class CRs232DialogModel {
public:
    // Filling: the entries whose codes equal the record's become current and opened.
    void Fill(const std::u16string& caption, const structMeterInfo& record);

    const std::u16string& Caption() const { return caption_; }
    void SetCaption(std::u16string caption) { caption_ = std::move(caption); }
    std::size_t Index(Rs232List list) const { return current_[static_cast<int>(list)]; }
    Rs232Preset Preset() const { return preset_; }
    // "Discard changes" is shown while a setting differs from what was opened.
    bool Changed() const;

    void Choose(Rs232List list, std::size_t index);
    // A preset sets baud, data bits, stop bits and (so that it holds) parity None.
    void ChoosePreset(Rs232Preset preset);
    void Discard();

    // The record's four codes from the current choices (an out-of-range choice gives 0).
    void ApplyTo(structMeterInfo& record) const;
    std::uint16_t DataBitsCode() const;

    // The message field and the progress bar, driven by the frame.
    int MessageIndex() const { return message_; }
    void SetMessageIndex(int index) { message_ = index; }
    bool ProgressVisible() const { return progressVisible_; }
    int Progress() const { return progress_; }
    void StartProgress();
    // One step of the test animation: step while at most 10, then one by one, back to 0 at
    // the end.
    void AnimateProgress();
    void HideProgress() { progressVisible_ = false; }

private:
    void DerivePreset();

    std::u16string caption_;
    std::array<std::size_t, 4> current_{};
    std::array<std::size_t, 4> opened_{};
    Rs232Preset preset_ = Rs232Preset::Custom;
    int message_ = 0;
    bool progressVisible_ = false;
    int progress_ = 0;
};

}  // namespace kestrion
