/*
 * Checks the UUID generator and the validator, using the validator on freshly generated values as
 * well. The validator accepts either letter case and any version digit, while the generator
 * promises upper case and version 4.
 */
#include "Platform/Uuid.h"

#include <gtest/gtest.h>

TEST(Uuid, NewUuidsAreRandomVersion4InUpperCase) {
    const QString first = orvane::newUuidString();
    const QString second = orvane::newUuidString();
    EXPECT_NE(first, second);
    for (const QString &uuid : {first, second}) {
        SCOPED_TRACE(uuid.toStdString());
        EXPECT_TRUE(orvane::isUuid(uuid));
        EXPECT_EQ(uuid, uuid.toUpper());
        // In the 8-4-4-4-12 layout the third group starts at 8 + 1 + 4 + 1 = 14 with the version
        // digit. The fourth starts at 19 with the variant, whose top bits 10 allow 8, 9, A or B.
        EXPECT_EQ(uuid.at(14), QLatin1Char('4'));
        EXPECT_TRUE(QStringLiteral("89AB").contains(uuid.at(19)));
    }
}

TEST(Uuid, RecognisesTheCanonicalTextOnly) {
    struct Case {
        const char *text;
        bool valid;
    };
    const Case cases[] = {
        {"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", true},
        {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}", false},
        {"0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D", false},
        {"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4", false},
        {"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4DE", false},
        {"0A1B2C3D-4E5F-4A6B-8C7D_9E0F1A2B3C4D", false},
        {"0G1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(orvane::isUuid(QString::fromLatin1(c.text)), c.valid);
    }
}
