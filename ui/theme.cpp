#include "ui/theme.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>

namespace dalv::ui {

namespace {

// Amethyst Kamri: a light lavender desktop with deep amethyst accents. Text
// is near-black violet on pale surfaces; the selection is a saturated
// amethyst with white text. When its view loses the focus the selection
// turns a lighter amethyst that still carries white text and the light
// selected icons, so the tree keeps showing the chosen section.
QPalette amethystKamri() {
    const QColor window(0xEC, 0xE6, 0xF2);
    const QColor windowText(0x24, 0x1A, 0x30);
    const QColor base(0xFC, 0xFA, 0xFE);
    const QColor alternateBase(0xF3, 0xEE, 0xF8);
    const QColor button(0xE1, 0xD7, 0xEC);
    const QColor text(0x1E, 0x16, 0x29);
    const QColor highlight(0x6B, 0x3F, 0xA0);
    const QColor highlightInactive(0x8A, 0x64, 0xB8);
    const QColor toolTipBase(0x3A, 0x24, 0x52);
    const QColor toolTipText(0xF6, 0xF1, 0xFB);
    const QColor disabledText(0x7C, 0x71, 0x89);

    QPalette pal;
    pal.setColor(QPalette::Window, window);
    pal.setColor(QPalette::WindowText, windowText);
    pal.setColor(QPalette::Base, base);
    pal.setColor(QPalette::AlternateBase, alternateBase);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::PlaceholderText, QColor(0x80, 0x74, 0x8E));
    pal.setColor(QPalette::Button, button);
    pal.setColor(QPalette::ButtonText, windowText);
    pal.setColor(QPalette::BrightText, Qt::white);
    pal.setColor(QPalette::Light, Qt::white);
    pal.setColor(QPalette::Midlight, QColor(0xF2, 0xED, 0xF7));
    pal.setColor(QPalette::Mid, QColor(0xB6, 0xA7, 0xC7));
    pal.setColor(QPalette::Dark, QColor(0x8D, 0x7B, 0xA2));
    pal.setColor(QPalette::Shadow, QColor(0x3E, 0x30, 0x4F));
    pal.setColor(QPalette::Highlight, highlight);
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::ToolTipBase, toolTipBase);
    pal.setColor(QPalette::ToolTipText, toolTipText);
    pal.setColor(QPalette::Link, QColor(0x5E, 0x2F, 0x9A));
    pal.setColor(QPalette::LinkVisited, QColor(0x86, 0x3F, 0x9E));

    pal.setColor(QPalette::Inactive, QPalette::Highlight, highlightInactive);

    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        pal.setColor(QPalette::Disabled, role, disabledText);
    }
    pal.setColor(QPalette::Disabled, QPalette::Base, window);
    pal.setColor(QPalette::Disabled, QPalette::Button, QColor(0xE8, 0xE2, 0xEE));
    pal.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0xB9, 0xAE, 0xC6));
    pal.setColor(QPalette::Disabled, QPalette::HighlightedText, QColor(0x3E, 0x35, 0x48));
    pal.setColor(QPalette::Disabled, QPalette::Light, QColor(0xF6, 0xF3, 0xF9));
    return pal;
}

}  // namespace

bool applyTheme(QApplication& app, const QString& name, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (name != QLatin1String(kThemeName)) {
        return fail(QStringLiteral("Unknown visual theme \"%1\".").arg(name));
    }
    // Fusion draws every control from the palette, so the palette alone
    // gives the whole look on every platform.
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!fusion) {
        return fail(
            QStringLiteral("The visual theme \"%1\" needs the Fusion style, which is not available.").arg(name));
    }
    const QPalette palette = amethystKamri();
    app.setStyle(fusion);
    QApplication::setPalette(palette);
    QToolTip::setPalette(palette);
    if (error) error->clear();
    return true;
}

}  // namespace dalv::ui
