// The wizard's two general pages, "Report basic settings" and "Report optional settings": a
// title over a few bulleted hints on how the wizard is used.
#pragma once

#include <string_view>

#include "ui/wizard/PageWidget.h"

class QLabel;

namespace kestrion {

class CGeneralPageWidget final : public CPageWidget {
    Q_OBJECT
public:
    enum class Variant { Basic, Optional };

    explicit CGeneralPageWidget(Variant variant, QWidget* parent = nullptr);
    void Refresh() override {}

    QLabel* Title() const { return title_; }
    QLabel* Text() const { return text_; }

private:
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
};

// The hints as rich text: each "\b" mark starts a bullet, its lines kept as written.
QString BulletedText(std::u16string_view text);

}  // namespace kestrion
