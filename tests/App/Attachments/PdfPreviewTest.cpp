/*
 * Checks the geometry that places PDF pages in one scrolling column, and the preview widget that
 * opens real files. The layout tests are plain arithmetic on page sizes in points and a view width
 * in pixels, with no window or file. The widget tests write bytes to a temporary folder and then
 * wait, because loading and rendering finish some time after the calls that start them. A preview
 * is loaded first, then sized and shown, and a page is rendered once it comes into view.
 */
#include "App/Attachments/PdfPageLayout.h"
#include "App/Attachments/PdfPagesView.h"
#include "App/Attachments/PreviewWidget.h"

#include "App/Widgets/QuietEmptyState.h"
#include "NumberedPagesPdf.h"
#include "support/AsyncTestHelpers.h"
#include "support/TemporaryFolder.h"

#include <QPageSize>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace orvane {
namespace {

TEST(PdfPageLayout, PagesStandInOneColumnScaledAlikeWithEmptyPagesTakingNoRoom) {
    // 842 points between the margins: one pixel per point.
    const int width = 842 + 2 * PdfPageLayout::kMargin;
    // The widest page, 842 points, sets the scale for all of them. Narrower pages are centred: the
    // first starts at 12 + (842 - 595) / 2, rounded down to 135.
    const PdfPageLayout layout({{595, 842}, {842, 595}, {0, 0}, {595, 842}});
    EXPECT_DOUBLE_EQ(layout.scale(width), 1.0);
    EXPECT_EQ(layout.pageRect(0, width), QRect(135, 12, 595, 842));
    EXPECT_EQ(layout.pageRect(1, width), QRect(12, 866, 842, 595));
    // An empty page adds no height but keeps its gap: it stands at 866 + 595 + 12 = 1473, and the
    // next page follows 12 pixels below, at 1485.
    EXPECT_EQ(layout.pageRect(2, width), QRect(433, 1473, 0, 0));
    EXPECT_EQ(layout.pageRect(3, width), QRect(135, 1485, 595, 842));
    EXPECT_EQ(layout.contentHeight(width), 2339);
    // 866 / 2 + 12 = 445 leaves 421 pixels between the margins, half of 842.
    EXPECT_EQ(layout.pageRect(0, width / 2 + PdfPageLayout::kMargin).size(), QSize(298, 421)) << "half as wide";

    struct Band {
        int top;
        int bottom;
        std::pair<qsizetype, qsizetype> pages;
    };
    // A band includes its top and excludes its bottom, so one starting at 854, where the first
    // page ends, misses that page. A band without pages answers with a first page one above its
    // last.
    const Band bands[] = {
        {0, 12, {0, -1}},         // the margin above the first page
        {854, 866, {1, 0}},       // the gap between the first two
        {853, 867, {0, 1}},       // a pixel of each
        {0, 100'000, {0, 3}},
        {2327, 2339, {4, 3}},     // the margin below the last
    };
    for (const Band &band : bands)
        EXPECT_EQ(layout.pagesBetween(band.top, band.bottom, width), band.pages) << band.top << "-" << band.bottom;

    // Pages repeat every 812 pixels: page 2499 ends exactly at 2,030,000 and page 2500 starts at
    // 2,030,012, so the band meets only the latter.
    const PdfPageLayout thousands(QList<QSizeF>(5'000, QSizeF(600, 800)));
    EXPECT_EQ(thousands.pagesBetween(2'030'000, 2'030'100, 624), std::make_pair(qsizetype(2500), qsizetype(2500)));
    EXPECT_FALSE(PdfPageLayout({{0, 0}, {-1, 5}}).hasArea());
    EXPECT_FALSE(PdfPageLayout().hasArea());
}

// Every page shown lies within the column, below the one before it and within the width; the pages
// not shown come after all those shown and have no place.
void expectSaneColumn(const PdfPageLayout &layout, int width, qsizetype shown) {
    const int height = layout.contentHeight(width);
    ASSERT_GE(height, 0);
    ASSERT_LE(height, PdfPageLayout::kTallestColumn);
    // When no page is shown this expects {0, -1}, the same empty range as for a band between
    // pages.
    ASSERT_EQ(layout.pagesBetween(0, height, width), std::make_pair(qsizetype(0), shown - 1));
    const auto [first, last] = layout.pagesBetween(height, std::numeric_limits<int>::max(), width);
    ASSERT_GT(first, last) << "nothing below the column";
    int bottom = 0;
    for (qsizetype page = 0; page < layout.pageCount(); ++page) {
        const QRect place = layout.pageRect(page, width);
        if (page >= shown) {
            ASSERT_EQ(place, QRect()) << "page " << page;
            continue;
        }
        ASSERT_TRUE(place.top() >= bottom && place.height() >= 0 && place.top() + place.height() <= height
                    && place.left() >= 0 && place.left() + place.width() <= width)
            << "page " << page << " at " << place.x() << "," << place.y() << " " << place.width() << "x"
            << place.height() << " below " << bottom << " in " << width << "x" << height;
        bottom = place.top() + place.height();
    }
}

TEST(PdfPageLayout, HostilePageSizesKeepTheColumnWithinAnInt) {
    constexpr double most = std::numeric_limits<double>::max();
    constexpr double least = std::numeric_limits<double>::denorm_min();
    constexpr QSizeF a4(595, 842);
    // PDF's largest page, a column 23,436 pixels a page at 1000 wide.
    constexpr QSizeF tallest(600, 14'400);
    struct Case {
        const char *what;
        QList<QSizeF> pages;
        int width;
        qsizetype shown;
    };
    // Once a page does not fit, the ones after it are not shown either, however small. At 1000
    // wide a page one point wide is scaled by 976: 1,000,000 points become 976,000,000 pixels and
    // fit, 1,200,000 become 1,171,200,000 and do not. The tallest pages shown end at 45,815 *
    // 23,436 + 12 = 1,073,720,352; one page more would pass the limit.
    const Case cases[] = {
        {"a point wide, nearly as tall as the column holds", {{1, 1'000'000}}, 1'000, 1},
        {"a point wide, taller than the column holds", {{1, 1'200'000}}, 1'000, 0},
        {"a huge height", {a4, {595, 1e12}, a4}, 1'000, 1},
        {"the largest height", {a4, {595, most}, {595, most}, a4}, 1'000, 1},
        {"the largest width and height", {{most, most}, a4}, 1'000, 2},
        {"the largest width beside a page", {{most, 1}, a4}, 1'000, 2},
        {"the least width that is measured", {{PdfPageLayout::kLeastPoints, 842}, a4}, 1'000, 2},
        {"the least width and a huge height", {{PdfPageLayout::kLeastPoints, 1e300}}, 1'000, 0},
        {"too narrow to measure", {{least, 842}, {PdfPageLayout::kLeastPoints / 2, most}, a4}, 1'000, 3},
        {"a view as wide as an int", {a4, a4}, std::numeric_limits<int>::max(), 0},
        {"a view a pixel wide", {a4, {1, most}}, 1, 1},
        {"a million of the tallest pages", QList<QSizeF>(1'000'000, tallest), 1'000, 45'815},
        {"a million A4 pages in a wide view", QList<QSizeF>(1'000'000, a4), 1'000, 770'722},
        {"a million A4 pages in a narrow view", QList<QSizeF>(1'000'000, a4), 400, 1'000'000},
    };
    for (const Case &hostile : cases) {
        // A failed ASSERT in the helper ends only the helper, so the loop goes on and the trace
        // tells which case failed.
        SCOPED_TRACE(hostile.what);
        expectSaneColumn(PdfPageLayout(hostile.pages), hostile.width, hostile.shown);
    }
}

class PdfPreviewTest : public ::testing::Test {
protected:
    QString write(const QString &name, const QByteArray &bytes) { return folder.writeFile(name, bytes).toLocalFile(); }

    // As a fixture member the folder outlives the previews, which are local to the test bodies, so
    // their files stay in place while they read.
    TemporaryFolder folder;
};

TEST_F(PdfPreviewTest, TheDocumentOpensOffTheMainThreadAndItsPagesArriveAsTheyComeIntoView) {
    const QByteArray threePages = attachmenttest::numberedPagesPdf(3, QPageSize(QPageSize::A5));
    PreviewWidget preview(write("three.pdf", threePages), "three.pdf", "application/pdf");
    EXPECT_EQ(preview.kind(), PreviewWidget::Kind::pdf);
    EXPECT_FALSE(preview.isLoaded()) << "opening the file is left to a worker";
    ASSERT_TRUE(waitUntil([&] { return preview.isLoaded(); }));
    auto *pages = qobject_cast<PdfPagesView *>(preview.content());
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->pageCount(), 3);

    // At this size an A5 page fitted to the width is taller than the view, which keeps the third
    // page out of sight until the view is scrolled.
    preview.resize(500, 400);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    ASSERT_TRUE(waitUntil([&] { return pages->isRendered(0); }));
    EXPECT_FALSE(pages->isRendered(2)) << "only what is in view is rendered";
    const QImage shown = pages->viewport()->grab().toImage();
    qsizetype ink = 0;
    // The sampled area starts at 20, inside the 12 pixel margin, so the dark pixels counted come
    // from the page and not from its edge.
    for (int y = 20; y < 120; ++y)
        for (int x = 20; x < 480; ++x)
            ink += qGray(shown.pixel(x, y)) < 128 ? 1 : 0;
    EXPECT_GT(ink, 0) << "the first page's number is drawn";

    pages->verticalScrollBar()->setValue(pages->verticalScrollBar()->maximum());
    EXPECT_TRUE(waitUntil([&] { return pages->isRendered(2); }));
}

TEST_F(PdfPreviewTest, AFileThatOpensAsNoPdfWithPagesIsUnavailable) {
    // The catalog points to a page tree, object 2, that the file does not contain; the other file
    // is nothing but a header line.
    QByteArray damaged("%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    damaged.append(QByteArray(4'096, '\x7f'));
    for (const auto &[name, bytes] : {std::pair{"damaged.pdf", damaged}, std::pair{"empty.pdf", QByteArray("%PDF-1.4\n")}}) {
        PreviewWidget preview(write(name, bytes), name, "application/pdf");
        // A failure counts as loaded too, so waiting ends for both outcomes and the content widget
        // tells them apart.
        ASSERT_TRUE(waitUntil([&] { return preview.isLoaded(); })) << name;
        auto *shown = qobject_cast<QuietEmptyState *>(preview.content());
        ASSERT_NE(shown, nullptr) << name;
        EXPECT_EQ(shown->title(), "Preview Unavailable");
    }
}

} // namespace
} // namespace orvane
