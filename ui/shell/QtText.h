// Texts between the logic layers (UTF-16 std::u16string) and Qt (QString, also UTF-16):
// the one place where they are converted.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kestrion {

inline QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::u16string FromQString(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

}  // namespace kestrion
