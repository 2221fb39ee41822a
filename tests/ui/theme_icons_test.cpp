/*
 * Tests the application theme and the tool-bar and tree icons. The Theme fixture saves the style
 * name, the palette and the tool-tip palette before each test and restores them afterwards. Its
 * tests check that the theme is Fusion with a purple selection, that text and background pairs
 * meet contrast minimums, and that unknown names fail and leave everything as it was. The Icons
 * fixture saves and restores the icon-theme settings. Its tests check the built-in pictures (size,
 * coverage, disabled and selected modes, no duplicates), and check that installed Adwaita pictures
 * are used and fill their size.
 */
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QToolTip>

#include <algorithm>
#include <vector>

#include "../missing_tool.h"
#include "ui/icons.h"

using namespace dalv::configdb;
using namespace dalv::ui;

namespace {

// WCAG contrast ratio of two colours, 1 (same) to 21 (black on white).
double Contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        // Each channel is linearised the sRGB way: below 0.03928 it is divided by 12.92, above it
        // is raised to the power 2.4. The channels are then weighted by how bright each looks.
        // White gives luminance 1 and black gives 0, so the ratio is (1 + 0.05) / (0 + 0.05) = 21.
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Accepts hues from 255 to 300 degrees with a saturation of at least 0.3. Greys have a hue of -1
// in Qt and so always fail; pure blue (240) fails, and magenta (300) passes.
bool IsPurple(const QColor& c) {
    const QColor hsv = c.toHsv();
    return hsv.hsvHue() >= 255 && hsv.hsvHue() <= 300 && hsv.hsvSaturationF() >= 0.3;
}

// Puts the application's look back after each test, so that the other
// widget tests in this program see the platform's default.
class Theme : public ::testing::Test {
protected:
    void SetUp() override {
        // The style is saved by name, because a restored style object is a new instance.
        styleName_ = QApplication::style()->name();
        palette_ = QApplication::palette();
        toolTips_ = QToolTip::palette();
    }
    void TearDown() override {
        QApplication::setStyle(styleName_);
        QApplication::setPalette(palette_);
        QToolTip::setPalette(toolTips_);
    }

private:
    QString styleName_;
    QPalette palette_;
    QPalette toolTips_;
};

}  // namespace

TEST_F(Theme, AmethystKamriIsFusionWithAnAmethystSelection) {
    // Seeded with text, so the test shows that a successful call empties it.
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(applyTheme(*qApp, kThemeName, &error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    const QPalette pal = QApplication::palette();
    EXPECT_TRUE(IsPurple(pal.color(QPalette::Active, QPalette::Highlight)))
        << pal.color(QPalette::Active, QPalette::Highlight).name().toStdString();
    // The tree keeps showing its selection when it loses the focus.
    EXPECT_TRUE(IsPurple(pal.color(QPalette::Inactive, QPalette::Highlight)))
        << pal.color(QPalette::Inactive, QPalette::Highlight).name().toStdString();
}

TEST_F(Theme, AmethystKamriIsReadable) {
    ASSERT_TRUE(applyTheme(*qApp, kThemeName));
    const QPalette pal = QApplication::palette();
    const QPalette tips = QToolTip::palette();
    // The minimums follow WCAG: 7 for ordinary text (AAA), 4.5 for selected text (AA), and 3 for
    // placeholder and disabled text, which need only stay legible.
    static const struct {
        const char* what;
        const QPalette& palette;
        QPalette::ColorGroup group;
        QPalette::ColorRole text;
        QPalette::ColorRole background;
        double least;
    } kPairs[] = {
        {"window text", pal, QPalette::Active, QPalette::WindowText, QPalette::Window, 7},
        {"text", pal, QPalette::Active, QPalette::Text, QPalette::Base, 7},
        {"text on alternate rows", pal, QPalette::Active, QPalette::Text, QPalette::AlternateBase, 7},
        {"button text", pal, QPalette::Active, QPalette::ButtonText, QPalette::Button, 7},
        {"selection", pal, QPalette::Active, QPalette::HighlightedText, QPalette::Highlight, 4.5},
        {"selection out of focus", pal, QPalette::Inactive, QPalette::HighlightedText, QPalette::Highlight, 4.5},
        {"tool tip", tips, QPalette::Inactive, QPalette::ToolTipText, QPalette::ToolTipBase, 7},
        {"placeholder", pal, QPalette::Active, QPalette::PlaceholderText, QPalette::Base, 3},
        {"disabled text", pal, QPalette::Disabled, QPalette::Text, QPalette::Base, 3},
        {"disabled window text", pal, QPalette::Disabled, QPalette::WindowText, QPalette::Window, 3},
        {"disabled button text", pal, QPalette::Disabled, QPalette::ButtonText, QPalette::Button, 3},
    };
    for (const auto& pair : kPairs) {
        const QColor fg = pair.palette.color(pair.group, pair.text);
        const QColor bg = pair.palette.color(pair.group, pair.background);
        EXPECT_GE(Contrast(fg, bg), pair.least)
            << pair.what << ": " << fg.name().toStdString() << " on " << bg.name().toStdString();
    }
    // Disabled text must still look disabled.
    EXPECT_GE(Contrast(pal.color(QPalette::Active, QPalette::Text), pal.color(QPalette::Disabled, QPalette::Text)),
              2.0);
}

TEST_F(Theme, UnknownNameLeavesTheLookAlone) {
    // Start from a look the theme would change: another style by name (a
    // replaced style object may well reuse the old one's address).
    QApplication::setStyle(QStringLiteral("Windows"));
    const QString style = QApplication::style()->name();
    const QPalette palette = QApplication::palette();
    // An unknown name, the right name in lower case (so the match is case-sensitive) and an empty
    // name must all be refused.
    for (const QString& name : {QStringLiteral("Carbon"), QStringLiteral("amethyst kamri"), QString()}) {
        QString error;
        EXPECT_FALSE(applyTheme(*qApp, name, &error)) << name.toStdString();
        EXPECT_FALSE(error.isEmpty()) << name.toStdString();
        // The error pointer is left out here, so the call must also work without one.
        EXPECT_FALSE(applyTheme(*qApp, name));  // no error text wanted
        EXPECT_EQ(QApplication::style()->name(), style) << name.toStdString();
        EXPECT_TRUE(QApplication::palette() == palette) << name.toStdString();
    }
}

namespace {

// Every tool-bar and tree picture, by its value.
const std::vector<int> kToolBarImages = {
    int(ToolBarPicture::New),          int(ToolBarPicture::Open),    int(ToolBarPicture::Save),
    int(ToolBarPicture::SaveAs),       int(ToolBarPicture::Delete),  int(ToolBarPicture::Connected),
    int(ToolBarPicture::Disconnected), int(ToolBarPicture::Read),    int(ToolBarPicture::Write),
    int(ToolBarPicture::WriteAll),     int(ToolBarPicture::ReadAll), int(ToolBarPicture::CloudResync),
    int(ToolBarPicture::Restart),      int(ToolBarPicture::Exit)};
const std::vector<int> kTreeImages = {
    int(TreePicture::Board),    int(TreePicture::System),     int(TreePicture::Network),
    int(TreePicture::Users),    int(TreePicture::User),       int(TreePicture::Inputs),
    int(TreePicture::Input),    int(TreePicture::Outputs),    int(TreePicture::Output),
    int(TreePicture::Cameras),  int(TreePicture::Camera),     int(TreePicture::Receivers),
    int(TreePicture::Receiver), int(TreePicture::EventLines), int(TreePicture::Configuration)};
// Values no button or node uses still give a picture.
const std::vector<int> kUnlisted = {-1, 15, 19, 99, 200};

// These adapters give both picture functions the same int signature, so the Kind table can hold
// either and the tests can pass unlisted values such as -1 or 99.
QIcon ToolBarImageOf(int value) { return toolBarImage(static_cast<ToolBarPicture>(value)); }
QIcon TreeImageOf(int value) { return treeImage(static_cast<TreePicture>(value)); }

struct Kind {
    const char* name;
    QIcon (*image)(int);
    // px is the size each kind is checked at: 48 for the tool bar, 32 for the tree.
    int px;
    const std::vector<int>& listed;
};
const Kind kKinds[] = {{"tool bar", ToolBarImageOf, 48, kToolBarImages}, {"tree", TreeImageOf, 32, kTreeImages}};

// Share of the pixels that are not fully transparent.
double Coverage(const QImage& img) {
    // Counts any pixel with non-zero alpha. For a 32 × 32 tree picture (1024 pixels), the 0.08
    // minimum used below needs at least 82 visible pixels.
    int seen = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) seen += qAlpha(img.pixel(x, y)) > 0;
    return double(seen) / (img.width() * img.height());
}

// The strongest colour among the solid pixels, 0 (grey) to 1. A disabled
// picture is all greys: a colour left means part of the file did not follow
// the mode, say a fill written in a style attribute or a colour of its own.
double MostSaturated(const QImage& img) {
    // Converting to ARGB32 makes pixel() return alpha and colour whatever the source format. Only
    // pixels with alpha of at least 200 count, so faint anti-aliased edges cannot raise the
    // result.
    const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    double most = 0;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QColor c = QColor::fromRgba(argb.pixel(x, y));
            if (c.alpha() >= 200) most = std::max(most, double(c.hsvSaturationF()));
        }
    }
    return most;
}

// Runs each test with a chosen icon theme and puts the platform's back.
class Icons : public ::testing::Test {
protected:
    void SetUp() override {
        paths_ = QIcon::themeSearchPaths();
        theme_ = QIcon::themeName();
        fallback_ = QIcon::fallbackThemeName();
    }
    void TearDown() override {
        QIcon::setThemeSearchPaths(paths_);
        QIcon::setThemeName(theme_);
        QIcon::setFallbackThemeName(fallback_);
    }
    // The fallback is set to the same name, so lookups cannot fall through to some other installed
    // theme.
    static void UseTheme(const QStringList& paths, const QString& name) {
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(name);
        QIcon::setFallbackThemeName(name);
    }

private:
    QStringList paths_;
    QString theme_, fallback_;
};

}  // namespace

TEST_F(Icons, OwnPicturesWhenThereIsNoIconTheme) {
    // An empty search path and a theme that does not exist force every picture to come from the
    // program's own set.
    UseTheme({}, QStringLiteral("dalv54-no-such-theme"));
    for (const Kind& kind : kKinds) {
        std::vector<QImage> seen;
        for (int index : kind.listed) {
            const QIcon icon = kind.image(index);
            ASSERT_FALSE(icon.isNull()) << kind.name << " " << index;
            const QPixmap normal = icon.pixmap(kind.px, kind.px);
            // The size is compared in logical pixels, so a high device pixel ratio does not break
            // the check.
            EXPECT_EQ(normal.deviceIndependentSize(), QSizeF(kind.px, kind.px)) << kind.name << " " << index;
            const QImage img = normal.toImage();
            EXPECT_GT(Coverage(img), 0.08) << kind.name << " " << index << " is (nearly) empty";
            const QImage disabled = icon.pixmap(kind.px, kind.px, QIcon::Disabled).toImage();
            EXPECT_NE(disabled, img) << kind.name << " " << index << " does not look disabled";
            EXPECT_LT(MostSaturated(disabled), 0.2) << kind.name << " " << index << " keeps a colour when disabled";
            EXPECT_NE(icon.pixmap(kind.px, kind.px, QIcon::Selected).toImage(), img)
                << kind.name << " " << index << " does not change on the selection";
            // Each picture is compared with every one listed before it. The 14 tool-bar pictures
            // make 91 comparisons and the 15 tree pictures make 105.
            for (std::size_t k = 0; k < seen.size(); ++k) {
                EXPECT_NE(seen[k], img) << kind.name << " images " << kind.listed[k] << " and " << index
                                        << " are the same picture";
            }
            seen.push_back(img);
        }
        // Unlisted values are only required to give a non-null picture of the right size.
        for (int index : kUnlisted) {
            const QIcon icon = kind.image(index);
            ASSERT_FALSE(icon.isNull()) << kind.name << " " << index;
            EXPECT_EQ(icon.pixmap(kind.px, kind.px).deviceIndependentSize(), QSizeF(kind.px, kind.px));
        }
    }
}

TEST_F(Icons, ThemePicturesFillTheirPlace) {
    const QString adwaita = QStringLiteral("/usr/share/icons/Adwaita/index.theme");
    // The test is skipped when the Adwaita theme is not installed.
    if (!QFileInfo::exists(adwaita)) DALV_MISSING_TOOL("no Adwaita icon theme installed");
    UseTheme({QStringLiteral("/usr/share/icons")}, QStringLiteral("Adwaita"));
    // The theme is really used where it has the picture...
    EXPECT_EQ(toolBarImage(ToolBarPicture::New).name(), QStringLiteral("document-new"));
    EXPECT_EQ(treeImage(TreePicture::Board).name(), QStringLiteral("computer"));
    // ...and every picture, the theme's or ours, fills the size it is shown at.
    for (const Kind& kind : kKinds) {
        for (int index : kind.listed) {
            const QIcon icon = kind.image(index);
            ASSERT_FALSE(icon.isNull()) << kind.name << " " << index;
            EXPECT_EQ(icon.pixmap(kind.px, kind.px).deviceIndependentSize(), QSizeF(kind.px, kind.px))
                << kind.name << " " << index << " (" << icon.name().toStdString() << ")";
        }
    }
}
