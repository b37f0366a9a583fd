#include "ModelTestSupport.h"

#include "support/AsyncTestHelpers.h"

namespace orvane::modeltest {
namespace {

class Escape : public ModelTest {
protected:
    std::unique_ptr<AppModel> model = makeModel();
};

TEST_F(Escape, WithNothingOpenTheKeyGoesOn) {
    EXPECT_FALSE(model->handleEscape());
}

TEST_F(Escape, EachPressClosesOneLevelSearchThenThreadThenIssue) {
    model->setSearchVisible(true);
    model->setThread(message(QStringLiteral("spaces/A/messages/1")));
    model->setThreadMessages({message(QStringLiteral("spaces/A/messages/2"))});
    model->setIssue(QStringLiteral("Google denied access."));

    EXPECT_TRUE(model->handleEscape());
    EXPECT_FALSE(model->searchVisible());
    EXPECT_TRUE(model->thread().has_value());

    const QUuid threadVersion = model->threadVersion;
    EXPECT_TRUE(model->handleEscape());
    ASSERT_TRUE(waitUntil([&] { return !model->thread().has_value(); }));
    EXPECT_TRUE(model->threadMessages().isEmpty());
    EXPECT_NE(model->threadVersion, threadVersion);
    EXPECT_TRUE(model->issue().has_value());

    EXPECT_TRUE(model->handleEscape());
    EXPECT_FALSE(model->issue().has_value());
    EXPECT_FALSE(model->handleEscape());
}

TEST_F(Escape, ClosingTheThreadGivesTheComposerTheFocusUnlessThePaletteIsShown) {
    for (const bool paletteShown : {false, true}) {
        model->setPalette(paletteShown);
        model->setThread(message(QStringLiteral("spaces/A/messages/1")));
        const QUuid focus = model->focusComposer();
        runTask(model->closeThread());
        EXPECT_EQ(model->focusComposer() != focus, !paletteShown) << paletteShown;
    }
}

} // namespace
} // namespace orvane::modeltest
