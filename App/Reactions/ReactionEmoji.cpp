/*
 * Holds the built-in table of 42 reactions, each pairing an emoji's text with a few English words.
 * The table is set up on the first call of catalog() and is read-only from then on. Its order
 * shows wherever it is displayed unchanged: an EmojiGrid given the whole table puts the first six
 * entries in its top row and fills exactly seven rows.
 */
#include "App/Reactions/ReactionEmoji.h"

#include <array>

namespace orvane {

// A symbol is a string, not a character, and should be compared and stored whole. The thumbs-up is
// one code point held as two UTF-16 units, the heart is U+2764 followed by the variation selector
// U+FE0F that asks for the emoji form, and the check mark is a single unit. The escapes are what
// the program uses; the glyph after each line is for the reader, so change both together. The
// array's size is spelled out, so adding an entry means raising the count, or the code won't
// compile.
std::span<const ReactionEmoji> ReactionEmoji::catalog() {
    // Literal data: nothing is assembled or allocated at run time.
    static const std::array<ReactionEmoji, 42> entries{{
        {QStringLiteral("\U0001F44D"), QStringLiteral("Thumbs up yes like")}, // 👍
        {QStringLiteral("\U00002764\U0000FE0F"), QStringLiteral("Heart love")}, // ❤️
        {QStringLiteral("\U0001F602"), QStringLiteral("Laughing tears of joy")}, // 😂
        {QStringLiteral("\U0001F389"), QStringLiteral("Celebrate party")}, // 🎉
        {QStringLiteral("\U0001F64C"), QStringLiteral("Raised hands hooray")}, // 🙌
        {QStringLiteral("\U0001F440"), QStringLiteral("Eyes looking")}, // 👀
        {QStringLiteral("\U0001F525"), QStringLiteral("Fire hot")}, // 🔥
        {QStringLiteral("\U00002705"), QStringLiteral("Check done yes")}, // ✅
        {QStringLiteral("\U0001F914"), QStringLiteral("Thinking hmm")}, // 🤔
        {QStringLiteral("\U0001F62E"), QStringLiteral("Surprised wow")}, // 😮
        {QStringLiteral("\U0001F622"), QStringLiteral("Sad crying")}, // 😢
        {QStringLiteral("\U0001F44E"), QStringLiteral("Thumbs down no")}, // 👎
        {QStringLiteral("\U0001F923"), QStringLiteral("Rolling laughing")}, // 🤣
        {QStringLiteral("\U0001F60A"), QStringLiteral("Smile happy")}, // 😊
        {QStringLiteral("\U0001F604"), QStringLiteral("Grinning smile happy")}, // 😄
        {QStringLiteral("\U0001F60D"), QStringLiteral("Heart eyes love")}, // 😍
        {QStringLiteral("\U0001F970"), QStringLiteral("Smiling hearts love")}, // 🥰
        {QStringLiteral("\U0001F60E"), QStringLiteral("Cool sunglasses")}, // 😎
        {QStringLiteral("\U0001F913"), QStringLiteral("Nerd smart")}, // 🤓
        {QStringLiteral("\U0001F973"), QStringLiteral("Party celebrating")}, // 🥳
        {QStringLiteral("\U0001F44F"), QStringLiteral("Clapping applause")}, // 👏
        {QStringLiteral("\U0001F64F"), QStringLiteral("Thanks please praying")}, // 🙏
        {QStringLiteral("\U0001F4AA"), QStringLiteral("Strong muscle")}, // 💪
        {QStringLiteral("\U0001F91D"), QStringLiteral("Handshake agreement")}, // 🤝
        {QStringLiteral("\U0001F4AF"), QStringLiteral("Hundred perfect")}, // 💯
        {QStringLiteral("\U0001F680"), QStringLiteral("Rocket launch")}, // 🚀
        {QStringLiteral("\U00002728"), QStringLiteral("Sparkles")}, // ✨
        {QStringLiteral("\U0001F4A1"), QStringLiteral("Idea light bulb")}, // 💡
        {QStringLiteral("\U0001F92F"), QStringLiteral("Mind blown")}, // 🤯
        {QStringLiteral("\U0001F605"), QStringLiteral("Sweat relieved laugh")}, // 😅
        {QStringLiteral("\U0001F62D"), QStringLiteral("Crying sobbing")}, // 😭
        {QStringLiteral("\U0001F62C"), QStringLiteral("Grimace awkward")}, // 😬
        {QStringLiteral("\U0001F91E"), QStringLiteral("Fingers crossed luck")}, // 🤞
        {QStringLiteral("\U0001FAE1"), QStringLiteral("Salute understood")}, // 🫡
        {QStringLiteral("\U0001F49A"), QStringLiteral("Green heart")}, // 💚
        {QStringLiteral("\U0001F499"), QStringLiteral("Blue heart")}, // 💙
        {QStringLiteral("\U0001FA77"), QStringLiteral("Pink heart")}, // 🩷
        {QStringLiteral("\U0001F49C"), QStringLiteral("Purple heart")}, // 💜
        {QStringLiteral("\U00002757"), QStringLiteral("Exclamation important")}, // ❗
        {QStringLiteral("\U00002753"), QStringLiteral("Question")}, // ❓
        {QStringLiteral("\U00002615"), QStringLiteral("Coffee break")}, // ☕
        {QStringLiteral("\U0001F382"), QStringLiteral("Birthday cake")}, // 🎂
    }};
    // The span owns nothing: it points into the static array, which outlives the call, so callers
    // may keep it while the program runs. Copying it copies a pointer and a length, not the
    // entries.
    return entries;
}

} // namespace orvane
