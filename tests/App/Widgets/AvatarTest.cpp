/*
 * Checks how avatars are drawn by painting them into images and probing single pixels, and how the
 * avatar widget follows its photo. A fake photo source installs itself as the one avatars ask, so
 * a test decides when a photo is there and can see which ones were requested. The pure helpers for
 * initials, hue and tile layout are tested by value, and the hue then gives the expected tints for
 * the pixel checks. The last test draws a sheet of sizes and kinds and saves it for both
 * appearances.
 */
#include "App/Widgets/Avatar.h"

#include "App/Theme/AppThemeManager.h"
#include "App/Widgets/AvatarPhotoSource.h"
#include "App/Widgets/AvatarView.h"

#include "support/AsyncTestHelpers.h"
#include "support/PixelProbes.h"
#include "support/Screenshot.h"

#include <QGridLayout>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Photos the test hands out; every request is noted.
class FakePhotoSource final : public AvatarPhotoSource {
public:
    // Installing is global, so the destructor takes the source out again. Declare it before any
    // view in a test, so that it outlives the view.
    FakePhotoSource() { install(this); }
    ~FakePhotoSource() override { install(nullptr); }

    std::optional<QImage> photo(const QUrl &url) override {
        // Repeated requests are kept too, so comparing the list also checks how often a paint
        // asked.
        asked.append(url);
        const auto found = loaded.constFind(url);
        return found == loaded.constEnd() ? std::nullopt : std::optional<QImage>(found.value());
    }
    void load(const QUrl &url, const QColor &colour) {
        QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(colour);
        // The image is stored before the signal goes out, so a receiver that asks again at once
        // finds it.
        loaded.insert(url, image);
        Q_EMIT photoLoaded(url);
    }

    QHash<QUrl, QImage> loaded;
    QList<QUrl> asked;
};

QImage render(const Avatar &avatar, Appearance appearance = Appearance::light) {
    // A fractional size is rounded up, so the last partial pixel still fits. One point is one
    // pixel here, which lets the tests use avatar coordinates as pixel coordinates.
    const int side = int(std::ceil(avatar.size));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // Starting from transparent means that an alpha of 0 later proves nothing was painted there.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    avatar.paint(painter, QPointF(0, 0), appearance);
    return image;
}

// The translucent tint behind initials and the number sign. It has to match what Avatar paints, so
// a change of its saturation, value or opacity must be made here as well.
QColor placeholderTint(const QString &name) {
    return QColor::fromHsvF(float(Avatar::hue(name)), 0.2f, 0.83f, 0.28f);
}

// Mosaic tiles are opaque and darker than the placeholder, with the same hue for the same name.
QColor tileTint(const QString &name) {
    return QColor::fromHsvF(float(Avatar::hue(name)), 0.2f, 0.5f, 1.0f);
}

ChatMember member(const QString &name, std::optional<QUrl> photo = std::nullopt) {
    return ChatMember{QStringLiteral("users/") + name, name, std::nullopt, std::move(photo), std::nullopt};
}

const QUrl kRed(QStringLiteral("https://photos.example.com/red.png"));
const QUrl kBlue(QStringLiteral("https://photos.example.com/blue.png"));

TEST(AvatarTest, InitialsComeFromTheFirstTwoWordsInTheirOwnCase) {
    // Words are split on runs of spaces, so the double space in "Ana  de Souza" gives no empty
    // word and the third word is ignored. An emoji takes two UTF-16 units and must be kept whole.
    const std::pair<const char *, const char *> cases[] = {
        {"Nola Brisk", "NB"}, {"nola brisk", "nb"},  {"Ana  de Souza", "Ad"}, {"Cher", "C"},
        {"", ""},             {"   ", ""},           {" ola  ", "o"},         {"\u00c9mile Zola", "\u00c9Z"},
        // A letter with a combining accent is one character.
        {"E\u0301mile Zola", "E\u0301Z"},
        {"\U0001F600 Smile", "\U0001F600S"}};
    for (const auto &[name, initials] : cases)
        EXPECT_EQ(Avatar::initials(QString::fromUtf8(name)), QString::fromUtf8(initials)) << name;
}

// The hue is the sum modulo 100, divided by 100: 933 gives 33 and so 0.33, and 128512 gives 0.12.
TEST(AvatarTest, TheTintDependsOnlyOnTheSumOfTheScalars) {
    // N 78, o 111, l 108, a 97, space 32, B 66, r 114, i 105, s 115, k 107: 933.
    EXPECT_DOUBLE_EQ(Avatar::hue("Nola Brisk"), 0.33);
    // Both names add up to 195, so the order of the letters makes no difference.
    EXPECT_EQ(Avatar::hue("ab"), Avatar::hue("ba"));
    EXPECT_EQ(Avatar::hue(""), 0.0);
    // One scalar above the basic plane, U+1F600 = 128512.
    EXPECT_DOUBLE_EQ(Avatar::hue(QString::fromUtf8("\U0001F600")), 0.12);
    EXPECT_DOUBLE_EQ(Avatar::hue("c"), 0.99);
}

TEST(AvatarTest, TheMosaicHasUpToFourTilesOneApart) {
    using Grid = QList<QRectF>;
    EXPECT_EQ(Avatar::participantGrid(36, 0), Grid());
    EXPECT_EQ(Avatar::participantGrid(36, 1), Grid({QRectF(0, 0, 36, 36)}));
    // Two tiles share what the gap leaves: (36 - 1) / 2 = 17.5, and the second starts at 17.5 + 1
    // = 18.5.
    EXPECT_EQ(Avatar::participantGrid(36, 2), Grid({QRectF(0, 0, 17.5, 36), QRectF(18.5, 0, 17.5, 36)}));
    // The third tile takes the full width of the lower row, so no corner stays empty.
    EXPECT_EQ(Avatar::participantGrid(36, 3),
              Grid({QRectF(0, 0, 17.5, 17.5), QRectF(18.5, 0, 17.5, 17.5), QRectF(0, 18.5, 36, 17.5)}));
    const Grid four{QRectF(0, 0, 17.5, 17.5), QRectF(18.5, 0, 17.5, 17.5), QRectF(0, 18.5, 17.5, 17.5),
                    QRectF(18.5, 18.5, 17.5, 17.5)};
    EXPECT_EQ(Avatar::participantGrid(36, 4), four);
    // More than four participants give the layout of four.
    EXPECT_EQ(Avatar::participantGrid(36, 6), four);
}

TEST(AvatarTest, APersonIsATintedCircleAndASpaceARoundedSquareWithTheNumberSign) {
    const QImage person = render(Avatar{"Nola Brisk", 100, false, std::nullopt, {}});
    // Pixel (8, 8) is about 59 from the centre, outside the radius of 50, but it lies inside the
    // rounded square of a space. The same point therefore tells the two shapes apart.
    EXPECT_EQ(person.pixelColor(8, 8).alpha(), 0) << "outside the circle";
    // Near the top of the circle there is tint but no glyph, so the colour can be compared
    // directly.
    EXPECT_TRUE(nearColour(person.pixelColor(50, 8), placeholderTint("Nola Brisk")));

    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QImage space = render(Avatar{"Design", 100, true, std::nullopt, {}}, appearance);
        EXPECT_TRUE(nearColour(space.pixelColor(8, 8), placeholderTint("Design"))) << "inside the rounded square";
        EXPECT_EQ(space.pixelColor(1, 1).alpha(), 0) << "but its corner is round";
        const QColor accent = AppThemeManager::shared().tokens().accent.resolved(appearance);
        // Counts accent pixels in the middle of the avatar. The accent is resolved for each
        // appearance, so a sign drawn in the wrong one's colour would not be counted.
        EXPECT_GT(pixelsNear(space, accent, QRect(28, 28, 44, 44)), 60) << "the number sign in the accent colour";
    }

    // Without a name the sum is 0 and so is the hue, and the centre shows plain tint where
    // initials would be.
    const QImage nameless = render(Avatar{"", 100, false, std::nullopt, {}});
    EXPECT_TRUE(nearColour(nameless.pixelColor(50, 50), placeholderTint(""))) << "no text without a name";
}

TEST(AvatarTest, InitialsStandOutFromTheWindowInDarkAsInLight) {
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QColor canvas = AppThemeManager::shared().tokens().canvas.resolved(appearance);
        QImage image(26, 26, QImage::Format_ARGB32_Premultiplied);
        // The tint is translucent, so the avatar is painted over the real window colour; on a
        // transparent image the contrast would mean little.
        image.fill(canvas);
        QPainter painter(&image);
        Avatar{"Nola Brisk", 26, false, std::nullopt, {}}.paint(painter, QPointF(0, 0), appearance);
        painter.end();
        // The strongest difference in lightness between a glyph pixel and the window behind.
        int contrast = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                contrast = std::max(contrast, std::abs(image.pixelColor(x, y).lightness() - canvas.lightness()));
        }
        // The tint alone can't reach this. Its lightness is about 190 of 255 and its opacity 0.28,
        // so even over black it adds only about 53. A difference of 90 has to come from the
        // initials.
        EXPECT_GE(contrast, 90) << (appearance == Appearance::dark ? "dark" : "light");
    }
}

TEST(AvatarTest, APhotoCoversThePlaceholderInACircleOnceItHasLoaded) {
    FakePhotoSource photos;
    const Avatar space{"Design", 100, true, kRed, {}};
    EXPECT_TRUE(nearColour(render(space).pixelColor(50, 50), placeholderTint("Design"))) << "the placeholder until it loads";
    // One paint asks for the photo once, and the placeholder is drawn because none is there yet.
    EXPECT_EQ(photos.asked, QList<QUrl>{kRed});

    photos.load(kRed, Qt::red);
    const QImage loaded = render(space);
    EXPECT_TRUE(nearColour(loaded.pixelColor(50, 50), Qt::red));
    // The 40 by 30 photo is scaled by 100 / 30 to about 133 by 100 and loses its sides. Fitted
    // inside instead, it would be 75 high and leave 12.5 at the top, where this pixel would show
    // the placeholder.
    EXPECT_TRUE(nearColour(loaded.pixelColor(50, 2), Qt::red)) << "the photo covers the frame without distortion";
    // The photo is laid over the placeholder, so the space's rounded square still shows outside
    // the circle.
    EXPECT_TRUE(nearColour(loaded.pixelColor(8, 8), placeholderTint("Design"))) << "clipped to a circle";

    photos.load(kBlue, Qt::blue);
    // An avatar that is no space and has no photo of its own takes the one of its first
    // participant, not the second.
    const Avatar direct{"Nola Brisk", 100, false, std::nullopt, {member("Nola", kBlue), member("Ira", kRed)}};
    EXPECT_TRUE(nearColour(render(direct).pixelColor(50, 50), Qt::blue)) << "the first participant's photo";
}

TEST(AvatarTest, ASpaceWithParticipantsShowsTheMosaicOfTheFirstFour) {
    FakePhotoSource photos;
    photos.load(kRed, Qt::red);
    // Only Bo and Ed have photo addresses, and of the two only Ed's photo is loaded.
    const QList<ChatMember> six{member("Ada"), member("Bo", kBlue), member("Cy"), member("Di"), member("Ed", kRed),
                                member("Fay")};

    // At 101 the tiles are exactly 50 wide, (101 - 1) / 2, so the gap is the whole pixel column 50
    // and can be probed without blended edges.
    const QImage two = render(Avatar{"Design", 101, true, kRed, six.mid(0, 2)});
    EXPECT_TRUE(nearColour(two.pixelColor(30, 12), tileTint("Ada")));
    EXPECT_TRUE(nearColour(two.pixelColor(70, 12), tileTint("Bo"))) << "a photo that has not loaded leaves the tile";
    EXPECT_EQ(two.pixelColor(50, 12).alpha(), 0) << "one point between the tiles";
    EXPECT_EQ(two.pixelColor(3, 3).alpha(), 0) << "the mosaic is round";
    // Neither Ada nor Bo has this address, so a request for it could only come from the space's
    // own photo.
    EXPECT_FALSE(photos.asked.contains(kRed)) << "its own photo is not shown";

    const QImage three = render(Avatar{"Design", 101, true, std::nullopt, six.mid(0, 3)});
    EXPECT_TRUE(nearColour(three.pixelColor(30, 45), tileTint("Ada")));
    EXPECT_TRUE(nearColour(three.pixelColor(70, 45), tileTint("Bo")));
    EXPECT_TRUE(nearColour(three.pixelColor(50, 95), tileTint("Cy"))) << "one wide tile below";
    // Row 50 is the gap between the upper tiles and the wide one.
    EXPECT_EQ(three.pixelColor(50, 50).alpha(), 0);

    // Forgets the requests of the earlier renders, so the list below belongs to the next one
    // alone.
    photos.asked.clear();
    const QImage all = render(Avatar{"Design", 101, true, std::nullopt, six});
    EXPECT_TRUE(nearColour(all.pixelColor(70, 95), tileTint("Di")));
    // Ed's address is missing although his photo is loaded: participants past the fourth are not
    // even looked up.
    EXPECT_EQ(photos.asked, QList<QUrl>{kBlue}) << "the fifth participant's photo is never asked for";

    const QImage one = render(Avatar{"Design", 100, true, std::nullopt, {member("Ed", kRed)}});
    EXPECT_TRUE(nearColour(one.pixelColor(50, 50), Qt::red)) << "one participant is shown as a person";
    // The corner is empty, so this is the circle of a person and not the rounded square of a
    // space.
    EXPECT_EQ(one.pixelColor(8, 8).alpha(), 0);
}

TEST(AvatarViewTest, TakesItsSizeAndRepaintsWhenItsPhotoArrives) {
    FakePhotoSource photos;
    AvatarView view(Avatar{"Nola Brisk", 32, false, kRed, {}});
    EXPECT_EQ(view.sizeHint(), QSize(32, 32));
    EXPECT_EQ(view.size(), QSize(32, 32));
    // Clicks pass through to the widget underneath, so an avatar placed in a row doesn't swallow
    // them.
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Lets the paints caused by showing the window finish, so the counter starts from a quiet
    // view.
    runPendingEvents();

    int paints = 0;
    struct PaintCounter : QObject {
        int &count;
        explicit PaintCounter(int &count) : count(count) {}
        bool eventFilter(QObject *, QEvent *event) override {
            count += event->type() == QEvent::Paint ? 1 : 0;
            // Returning false passes the event on; true would stop the view from painting at all.
            return false;
        }
    } counter(paints);
    view.installEventFilter(&counter);
    // The signal reaches every view, and one that shows a different address must ignore it.
    photos.load(kBlue, Qt::blue);
    runPendingEvents();
    EXPECT_EQ(paints, 0) << "another photo";
    photos.load(kRed, Qt::red);
    // The repaint comes through the event loop, so it has to be waited for.
    EXPECT_TRUE(waitUntil([&] { return paints > 0; }));
    EXPECT_TRUE(nearColour(view.grab().toImage().pixelColor(16, 16), Qt::red));
}

TEST(AvatarTest, LooksRightInLightAndDark) {
    // No pixel is checked in this test; the result is the pair of saved pictures.
    FakePhotoSource photos;
    QImage photo(64, 64, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&photo);
        QLinearGradient gradient(0, 0, 64, 64);
        gradient.setColorAt(0, QColor(240, 180, 120));
        gradient.setColorAt(1, QColor(90, 60, 140));
        // The opaque gradient fills the whole image, whose pixels are uninitialised until then.
        painter.fillRect(photo.rect(), gradient);
    }
    // Put straight into the table without a signal, since no view exists yet that would have to
    // repaint.
    photos.loaded.insert(kRed, photo);
    const QList<ChatMember> team{member("Ada Lovelace"), member("Bo Diddley"), member("Cy Twombly"),
                                 member("Di Gregorio"), member("Ed Ruscha")};
    const QList<Avatar> avatars{
        {"Nola Brisk", 36, false, std::nullopt, {}},       {"ira", 36, false, std::nullopt, {}},
        {"Design Reviews", 36, true, std::nullopt, {}},    {"Photo", 36, false, kRed, {}},
        {"Team", 36, true, std::nullopt, team.mid(0, 2)},  {"Team", 36, true, std::nullopt, team.mid(0, 3)},
        {"Team", 36, true, std::nullopt, team},            {"Nola Brisk", 64, false, std::nullopt, {}},
        {"Design Reviews", 64, true, std::nullopt, {}},    {"Team", 64, true, std::nullopt, team},
        {"Zoë Ödegaard", 26, false, std::nullopt, {}},     {"Space", 26, true, kRed, {}}};
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        QWidget sheet;
        setAppearanceOverride(sheet, appearance);
        sheet.setAutoFillBackground(true);
        // The sheet gets the canvas colour of the current appearance, since translucent tints look
        // different on another background.
        QPalette palette = sheet.palette();
        palette.setColor(QPalette::Window, AppThemeManager::shared().tokens().canvas.resolved(appearance));
        sheet.setPalette(palette);
        auto *grid = new QGridLayout(&sheet);
        grid->setSpacing(12);
        // Six avatars to a row: index 7 goes to row 1, column 1. The layout gives each view to the
        // sheet as its child, so the sheet deletes them at the end of the pass.
        for (qsizetype index = 0; index < avatars.size(); ++index)
            grid->addWidget(new AvatarView(avatars.at(index)), int(index / 6), int(index % 6), Qt::AlignCenter);
        sheet.resize(sheet.sizeHint());
        saveScreenshot(sheet, appearance == Appearance::light ? "avatars-light" : "avatars-dark");
    }
}

} // namespace
} // namespace orvane
