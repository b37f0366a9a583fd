/*
 * Draws named symbols into images and counts their pixels to check colour and size. The list of
 * names at the top is both the expected catalogue and the input for drawing: one test compares it
 * with Symbol::names and draws each entry, and the last lays them all out on one sheet and saves a
 * picture of it. The tests between cover unknown names, themed icon names and device pixel ratios.
 */
#include "App/Widgets/Symbol.h"

#include "support/PixelProbes.h"
#include "support/Screenshot.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QGridLayout>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Every symbol the layouts name.
const char *const kLayoutSymbols[] = {
    "arrow.clockwise", "arrow.right", "arrow.up", "arrow.up.right.square", "arrow.up.right.video", "at",
    "bubble.left", "bubble.left.and.bubble.right", "bubble.left.and.bubble.right.fill", "bubble.right",
    "chevron.down", "chevron.left", "chevron.right", "chevron.up", "command", "doc", "doc.fill", "doc.on.doc",
    "ellipsis", "exclamationmark.circle", "exclamationmark.triangle", "externaldrive.fill", "face.smiling",
    "gearshape", "lock.shield", "magnifyingglass", "number", "paperclip", "pencil", "person", "person.3",
    "person.crop.circle", "photo.badge.exclamationmark", "plus", "rectangle.stack", "return", "slash.circle",
    "sparkle", "square.and.pencil", "star", "star.fill", "trash", "video", "xmark", "xmark.circle.fill"};

// Starting from a transparent image means that a pixel with any opacity came from the symbol.
QImage drawn(const QString &name, const QColor &colour, int size = 48) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Symbol::paint(painter, QRectF(0, 0, size, size), name, colour);
    return image;
}

TEST(SymbolTest, EverySymbolOfTheLayoutsDrawsInItsColourWithoutAnIconTheme) {
    // A desktop icon theme could supply the pictures instead, so the test stops unless no theme is
    // set or the set one lacks this icon.
    ASSERT_TRUE(QIcon::themeName().isEmpty() || QIcon::fromTheme("edit-find-symbolic").isNull())
        << "the tests draw our own symbols";
    QStringList names;
    for (const char *name : kLayoutSymbols)
        names.append(QString::fromLatin1(name));
    // The order counts as well as the content: a symbol new to the catalogue has to be added to
    // the list above at the same place.
    EXPECT_EQ(Symbol::names(), names) << "the catalogue holds what the layouts name";
    const QColor colour(200, 40, 120);
    for (const QString &name : names) {
        const QImage image = drawn(name, colour);
        const int painted = pixelsOpaque(image);
        // What is left after taking the tinted pixels from the opaque ones was painted in some
        // other colour.
        const int other = painted - pixelsTinted(image, colour);
        EXPECT_EQ(other, 0) << name.toStdString() << " is drawn in one colour";
    }
}

TEST(SymbolTest, UnknownNamesDrawNothingAndEachKnownOneHasItsThemeName) {
    EXPECT_FALSE(Symbol::isKnown("heart"));
    EXPECT_EQ(drawn("heart", Qt::black), drawn("", Qt::black));
    // An unknown name leaves all 2304 pixels of the 48 by 48 image clear.
    EXPECT_EQ(pixelsNear(drawn("heart", Qt::black), Qt::transparent), 48 * 48);
    EXPECT_TRUE(Symbol::pixmap("heart", 24, Qt::black, 1).isNull());
    const std::pair<const char *, const char *> themed[] = {
        {"magnifyingglass", "edit-find"}, {"xmark", "window-close"}, {"trash", "user-trash"},
        {"exclamationmark.triangle", "dialog-warning"}, {"face.smiling", "face-smile"}, {"number", ""}};
    for (const auto &[symbol, themeName] : themed)
        EXPECT_EQ(Symbol::themeIconName(symbol), themeName) << symbol;
}

TEST(SymbolTest, ImagesFollowTheDevicePixelRatioAndIconsPaintTheSymbol) {
    // The size is in logical pixels: 16 at a ratio of 2 needs 32 device pixels a side.
    const QPixmap sharp = Symbol::pixmap("plus", 16, Qt::black, 2);
    EXPECT_EQ(sharp.size(), QSize(32, 32));
    EXPECT_EQ(sharp.devicePixelRatio(), 2);
    EXPECT_EQ(Symbol::pixmap("plus", 16, Qt::black, 1).size(), QSize(16, 16));

    const QIcon icon = Symbol::icon("plus", Qt::blue);
    const QImage image = icon.pixmap(24, 24).toImage();
    EXPECT_GT(pixelsTinted(image, Qt::blue), 10);
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
}

TEST(SymbolTest, LooksLikeTheSymbolsTheyStandFor) {
    QWidget sheet;
    sheet.setAutoFillBackground(true);
    auto *grid = new QGridLayout(&sheet);
    int index = 0;
    for (const char *name : kLayoutSymbols) {
        auto *image = new QLabel;
        image->setPixmap(Symbol::pixmap(QString::fromLatin1(name), 24, QColor(40, 60, 90), 1));
        image->setToolTip(QString::fromLatin1(name));
        auto *label = new QLabel(QString::fromLatin1(name));
        label->setFont(QFont(label->font().family(), 7));
        // Nine symbols to a line, each line taking two grid rows, picture above name: index 10
        // goes to row 2 with its name in row 3, both in column 1.
        grid->addWidget(image, (index / 9) * 2, index % 9, Qt::AlignCenter);
        grid->addWidget(label, (index / 9) * 2 + 1, index % 9, Qt::AlignCenter);
        ++index;
    }
    sheet.resize(sheet.sizeHint());
    saveScreenshot(sheet, "symbols");
}

} // namespace
} // namespace orvane
