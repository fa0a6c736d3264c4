// The command line's operator: messages go to standard error as "CAPTION text" lines;
// nobody is there to answer, so every question gets its cautious answer (Cancel or No;
// OK where OK is the only button) and every value or text question is cancelled.
#pragma once

#include <cstdio>

#include "core/OperatorMessages.h"

namespace kestrion {

class CCliOperator : public IOperatorMessages {
public:
    explicit CCliOperator(std::FILE* out = stderr) : out_(out) {}

    MessageAnswer ShowMessage(std::u16string_view text, std::u16string_view caption,
                              MessageIcon icon, MessageButtons buttons) override;
    bool AskText(structTextQuestion& question) override;
    bool AskValue(structValueQuestion& question) override;

private:
    std::FILE* out_;
};

}  // namespace kestrion
