/*
 * Checks the helper that turns Mac modifier signs into this desktop's key names, and the label
 * that shows such text. The label is given the same kind of text and must show, and size itself
 * by, the converted form.
 */
#include "App/Widgets/DesktopShortcutText.h"
#include "App/Widgets/ShortcutLabel.h"

#include "App/Theme/Typography.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(DesktopShortcutTextTest, MacModifierSignsReadAsThisDesktopsKeys) {
    // Signs that touch a key are joined to it with +, while a written space is kept instead. The
    // names come out as Ctrl, Alt, Shift whatever order the signs had.
    const std::pair<const char *, const char *> cases[] = {
        {"⌘ K", "Ctrl K"},
        {"⌘K", "Ctrl+K"},
        {"⇧⌘F", "Ctrl+Shift+F"},
        {"⌘⇧F", "Ctrl+Shift+F"},
        {"⌥⇧⌘M", "Ctrl+Alt+Shift+M"},
        {"⌘,", "Ctrl+,"},
        {"esc", "esc"},
        {"", ""},
        {"New conversation (⌘N)", "New conversation (Ctrl+N)"},
        {"Choose a conversation, or press ⌘K to jump to one.", "Choose a conversation, or press Ctrl+K to jump to one."},
        {"↑ ↓ to navigate · Return to open", "↑ ↓ to navigate · Return to open"},
    };
    for (const auto &[mac, desktop] : cases)
        EXPECT_EQ(desktopShortcutText(QString::fromUtf8(mac)), QString::fromUtf8(desktop)) << mac;
}

TEST(ShortcutLabelTest, ShowsTheDesktopTextPaddedAtItsOwnSize) {
    ShortcutLabel label("⌘ K");
    EXPECT_EQ(label.text(), "Ctrl K");
    const QFontMetricsF metrics(monospacedSystemFont(10, QFont::Medium));
    // The padding adds 10 to the width and 6 to the height before rounding up, so a text 36.2 wide
    // gives 47.
    EXPECT_EQ(label.sizeHint(), QSize(int(std::ceil(metrics.horizontalAdvance("Ctrl K") + 10)),
                                      int(std::ceil(metrics.height() + 6))));
    EXPECT_EQ(label.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_TRUE(label.testAttribute(Qt::WA_TransparentForMouseEvents));
    const QSize before = label.sizeHint();
    label.setText("esc");
    EXPECT_LT(label.sizeHint().width(), before.width());
    EXPECT_EQ(label.accessibleName(), "esc");
}

} // namespace
} // namespace orvane
