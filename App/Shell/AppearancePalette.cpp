/*
 * Builds the forced dark and light palettes from five colours each and passes the desktop's
 * palette through for the other settings. The four neutral colours are fixed here, while the
 * highlight comes from the desktop, so the user's accent colour survives a forced appearance.
 */
#include "App/Shell/AppearancePalette.h"

#include "App/Theme/ThemeRGB.h"

namespace orvane {

namespace {

QPalette paletteOf(QColor window, QColor base, QColor text, QColor mid, QColor highlight) {
    // Qt derives a full palette from this one colour, so the roles not set below still have values
    // that suit the window.
    QPalette palette(window);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        // Alternate rows must stand out from the window either way: the dark window's lightness is
        // about 0.15, so it gets lighter; the light one's is about 0.96, so it gets darker.
        palette.setColor(group, QPalette::AlternateBase, window.lightnessF() < 0.5 ? window.lighter(115) : window.darker(104));
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, window);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Mid, mid);
        palette.setColor(group, QPalette::Highlight, highlight);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::ToolTipBase, base);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::PlaceholderText, mid);
    }
    // Without its own disabled colours a dark palette greys disabled labels to near its background.
    const auto rgb = [](const QColor &colour) { return ThemeRGB::bytes(colour.red(), colour.green(), colour.blue()); };
    const QColor disabledText = rgb(text).movedToward(rgb(window), 0.5).toColor();
    // Reads the Active colours, so it has to come after the loop that sets them.
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

} // namespace

QPalette appearancePalette(const QString &appearance, const QPalette &desktop) {
    // The match is exact and case-sensitive: "Dark" would fall through to the desktop's palette.
    if (appearance == QStringLiteral("dark"))
        return paletteOf(QColor(0x24, 0x25, 0x28), QColor(0x1b, 0x1c, 0x1f), QColor(0xec, 0xec, 0xee),
                         QColor(0x6b, 0x6d, 0x73), desktop.color(QPalette::Highlight));
    if (appearance == QStringLiteral("light"))
        return paletteOf(QColor(0xf4, 0xf4, 0xf6), Qt::white, QColor(0x1c, 0x1c, 0x1e), QColor(0xa0, 0xa2, 0xa8),
                         desktop.color(QPalette::Highlight));
    return desktop;
}

} // namespace orvane
