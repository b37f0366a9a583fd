/*
 * Checks reading JSON through JsonReader and writing it with canonicalJson. The reader tests parse
 * a literal document and ask for typed values; a failed read throws a JsonError whose path leads
 * from the root to the offending key or element. The writer tests compare exact bytes, then parse
 * the text again to show that nothing was lost on the way. Both directions share the rule that an
 * absent value differs from an empty, false or zero one.
 */
#include "Platform/Json.h"

#include <QJsonDocument>

#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using orvane::JsonError;
using orvane::JsonReader;
using orvane::jsonErrorOf;
using orvane::Timestamp;

namespace {

// Converts one list element for list and optionalList. It adds no error handling, so a missing or
// mistyped "emoji" throws from here and the path still gains the list's key and index, as in
// "reactions[2].emoji".
QString emojiOf(const JsonReader &reaction) {
    return reaction.string(QStringLiteral("emoji"));
}

} // namespace

TEST(Json, ErrorsNameTheKeyPath) {
    const JsonReader root = JsonReader::parse(R"({
        "reactions": [{"emoji": "a"}, {"emoji": "b"}, {"emoji": 3}],
        "sender": {"id": 5, "profile": {"photo": null}},
        "names": ["a", 2],
        "unread": 1,
        "kind": "Direct",
        "items": [{"x": 1}, "oops"]
    })");

    struct Case {
        // Holds the read back until the loop runs it inside jsonErrorOf, which hands back the
        // error it throws.
        std::function<void()> read;
        const char *path;
        // Only a fragment is compared, so the rest of the wording can change without breaking the
        // case.
        const char *messagePart;
    };
    // The paths cover an index within a list, nested readers, and both together. In "names" the
    // first element is a valid string, so the error must point at names[1] and not at the list as
    // a whole.
    const Case cases[] = {
        {[&] { (void)root.list<QString>("reactions", emojiOf); }, "reactions[2].emoji", "\"emoji\" must be a string, found a number"},
        {[&] { (void)root.reader("sender").string("id"); }, "sender.id", "\"id\" must be a string"},
        {[&] { (void)root.reader("sender").reader("profile").string("photo"); }, "sender.profile.photo", "required key \"photo\" is null"},
        {[&] { (void)root.reader("sender").string("name"); }, "sender.name", "missing required key \"name\""},
        {[&] { (void)root.stringList("names"); }, "names[1]", "\"names\""},
        {[&] { (void)root.boolean("unread"); }, "unread", "\"unread\" must be a Boolean, found a number"},
        {[&] { (void)root.enumeration("kind", {"direct", "group", "space"}); }, "kind", "\"kind\" names no known case"},
        {[&] { (void)root.list<QString>("items", emojiOf); }, "items[0].emoji", "missing required key \"emoji\""},
        {[&] { (void)root.reader("reactions"); }, "reactions", "\"reactions\" must be an object, found an array"},
        {[&] { (void)root.array("sender"); }, "sender", "\"sender\" must be an array, found an object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const JsonError error = jsonErrorOf(c.read);
        EXPECT_EQ(error.path(), QString::fromLatin1(c.path));
        EXPECT_TRUE(error.message().contains(QString::fromLatin1(c.messagePart))) << error.message().toStdString();
        EXPECT_TRUE(QByteArray(error.what()).startsWith(c.path)) << error.what();
    }
    // Element 0 has an integer "x" and converts without error, so the read goes on to "oops". That
    // is a string and has no keys to read, and the path stops at the index.
    const JsonError element = jsonErrorOf([&] {
        (void)root.list<QString>("items", [](const JsonReader &item) { return QString::number(item.integer("x")); });
    });
    EXPECT_EQ(element.path(), "items[1]") << "an element that is no object";
}

TEST(Json, KeepsAbsentNullEmptyAndFalseApart) {
    const JsonReader reader = JsonReader::parse(R"({"null": null, "empty": "", "no": false, "none": [], "zero": 0})");
    // A key holding null counts as absent, just like one that is not there. An empty string is a
    // value, so has reports true for it.
    EXPECT_FALSE(reader.has("null"));
    EXPECT_FALSE(reader.has("missing"));
    EXPECT_TRUE(reader.has("empty"));
    EXPECT_EQ(reader.optionalString("null"), std::nullopt);
    EXPECT_EQ(reader.optionalString("missing"), std::nullopt);
    EXPECT_EQ(reader.optionalString("empty"), QString(""));
    EXPECT_EQ(reader.optionalBoolean("no"), false);
    EXPECT_EQ(reader.optionalBoolean("null"), std::nullopt);
    EXPECT_EQ(reader.optionalStringList("none"), QStringList());
    EXPECT_EQ(reader.optionalStringList("null"), std::nullopt);
    EXPECT_EQ(reader.optionalInteger("zero"), 0);
    EXPECT_EQ(reader.optionalReader("null"), std::nullopt);
    // The converter is not called for an empty array; the result is a list without elements, not
    // nullopt.
    const auto none = reader.optionalList<QString>("none", emojiOf);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    // Present but of the wrong type is an error, not absent.
    EXPECT_THROW((void)reader.optionalString("no"), JsonError);
    // Zero is not taken for false: a number is a type error even in the optional getter.
    EXPECT_THROW((void)reader.optionalBoolean("zero"), JsonError);
}

TEST(Json, IntegersMustBeIntegralAndFit) {
    const JsonReader reader = JsonReader::parse(R"({
        "plain": 42, "point": 42.0, "exponent": 4.2e1, "negative": -7,
        "max": 9223372036854775807, "min": -9223372036854775808,
        "half": 1.5, "over": 9223372036854775808, "huge": 1e300, "text": "42"
    })");
    EXPECT_EQ(reader.integer("plain"), 42);
    // The value decides, not the spelling: 42.0 and 4.2e1 both have no fraction and read as 42.
    EXPECT_EQ(reader.integer("point"), 42);
    EXPECT_EQ(reader.integer("exponent"), 42);
    EXPECT_EQ(reader.integer("negative"), -7);
    // Both limits must come through without a detour over double. A double has 53 bits of
    // precision, so the maximum would turn into 9223372036854775808 and no longer fit.
    EXPECT_EQ(reader.integer("max"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(reader.integer("min"), std::numeric_limits<qint64>::min());
    // Each key fails for its own reason: 1.5 has a fraction, "over" is one more than the largest
    // qint64, 1e300 is whole but far too large, and "42" is a string that is not converted.
    for (const char *key : {"half", "over", "huge", "text"}) {
        SCOPED_TRACE(key);
        const JsonError error = jsonErrorOf([&] { (void)reader.integer(key); });
        EXPECT_EQ(error.path(), key);
        EXPECT_TRUE(error.message().contains(QStringLiteral("\"%1\"").arg(key))) << error.message().toStdString();
    }
}

TEST(Json, ReadsEnumerationsUuidsAndTimestamps) {
    const JsonReader reader = JsonReader::parse(R"({
        "kind": "direct", "shout": "DIRECT_MESSAGE",
        "upper": "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "lower": "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
        "short": "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4", "braces": "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}",
        "when": -63113904000, "fraction": 736259400.123456
    })");
    EXPECT_EQ(reader.enumeration("kind", {"direct", "group", "space"}), "direct");
    // The text must equal one of the listed names; a value outside the list throws instead of
    // falling back to a default.
    EXPECT_THROW((void)reader.enumeration("shout", {"direct", "group", "space"}), JsonError);
    EXPECT_EQ(reader.uuid("upper"), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    EXPECT_EQ(reader.uuid("lower"), "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d") << "returned as written";
    // The last group has 11 digits instead of 12.
    EXPECT_THROW((void)reader.uuid("short"), JsonError);
    // Braces are refused although QUuid::toString writes them by default, so text from that call
    // needs QUuid::WithoutBraces to be readable here.
    EXPECT_THROW((void)reader.uuid("braces"), JsonError);
    EXPECT_EQ(reader.timestamp("when"), Timestamp{-63113904000.0});
    EXPECT_EQ(reader.optionalTimestamp("fraction"), Timestamp{736259400.123456});
    EXPECT_EQ(reader.optionalTimestamp("missing"), std::nullopt);
}

TEST(Json, ParseRejectsMalformedTextAndOtherTopLevelValues) {
    // "[]" and "\"text\"" are valid JSON but not objects, and "{\"a\":1} x" has text after the
    // object. The other inputs are malformed or empty.
    for (const char *text : {"", "{", "[]", "\"text\"", "{\"a\":1} x", "{\"a\":}", "{'a':1}"}) {
        SCOPED_TRACE(text);
        const JsonError error = jsonErrorOf([&] { (void)JsonReader::parse(text); });
        // The failure concerns the document as a whole, so there is no key to name.
        EXPECT_TRUE(error.path().isEmpty());
        EXPECT_FALSE(error.message().isEmpty());
    }
}

TEST(Json, CanonicalFormIsByteExact) {
    QJsonObject inner;
    inner.insert("y", "a/b");
    inner.insert("b", QJsonArray{true, QJsonValue::Null, QString::fromUtf16(u"\u00E9\U0001F600\u2028")});
    QJsonObject root;
    root.insert("z", 1);
    root.insert("a", inner);
    root.insert("ctrl", QString::fromUtf16(u"\u0001\b\f\n\r\t\"\\\u001F\u007F"));
    root.insert("empty", QJsonObject());
    // The keys are given as k2, k1 and come out as k1, k2: sorting also reaches objects inside
    // arrays.
    root.insert("list", QJsonArray{QJsonObject{{"k2", 2}, {"k1", 1}}, QJsonArray()});
    // The expected text is joined from pieces because a raw string does not process escapes; bytes
    // such as \xC3\xA9 for U+00E9 need an ordinary literal.
    EXPECT_EQ(orvane::canonicalJson(root),
              QByteArray(R"({"a":{"b":[true,null,")") + "\xC3\xA9\xF0\x9F\x98\x80\xE2\x80\xA8"
                  + R"("],"y":"a\/b"},"ctrl":"\u0001\b\f\n\r\t\"\\\u001f)" + "\x7F"
                  + R"(","empty":{},"list":[{"k1":1,"k2":2},[]],"z":1})");

    // A member written by the cache: three keys, in order, the slash escaped.
    const QJsonObject member{{"name", "Ann"}, {"type", "HUMAN"}, {"id", "users/1"}};
    EXPECT_EQ(orvane::canonicalJson(member), R"({"id":"users\/1","name":"Ann","type":"HUMAN"})");

    // Keys sort by UTF-16 code units: a surrogate pair (U+D83D…) sorts before U+FF21.
    const QJsonObject keys{{QString::fromUtf16(u"\uFF21"), 1}, {QString::fromUtf16(u"\U0001F600"), 2}, {"a", 3}, {"B", 4}};
    // Sorting by UTF-8 bytes would give the reverse order for the last two keys, since EF BC A1 is
    // less than F0 9F 98 80.
    EXPECT_EQ(orvane::canonicalJson(QJsonValue(keys)),
              QByteArray(R"({"B":4,"a":3,")") + "\xF0\x9F\x98\x80" + R"(":2,")" + "\xEF\xBC\xA1" + R"(":1})");

    // The canonical text reads back to the same document.
    EXPECT_EQ(QJsonDocument::fromJson(orvane::canonicalJson(root)).object(), root);
}

TEST(Json, NumbersReadBackExactly) {
    struct Case {
        double value;
        const char *text; // nullptr: only the round trip is checked
    };
    // The listed texts fix the layout as well as the value: 3e15 is written out in digits, 1e20
    // keeps an exponent, and a small exponent has two digits, as in 1e-07. The values without text
    // include the largest, the smallest normal and the smallest subnormal double.
    const Case cases[] = {
        {0, "0"},
        {1, "1"},
        {-1, "-1"},
        {0.1, "0.1"},
        {-0.5, "-0.5"},
        {1e-7, "1e-07"},
        {7e8 + 0.123456, "700000000.123456"},
        {-7e8 - 0.987654, "-700000000.987654"},
        {3e15, "3000000000000000"},
        {9007199254740991.0, "9007199254740991"},
        {1e20, "1e+20"},
        {-63113904000.0, "-63113904000"},
        {1.0 / 3.0, nullptr},
        {M_PI, nullptr},
        {123456789.000001, nullptr},
        {736259400.1234567, nullptr},
        {9007199254740994.0, nullptr},
        {std::numeric_limits<double>::max(), nullptr},
        {std::numeric_limits<double>::min(), nullptr},
        {std::numeric_limits<double>::denorm_min(), nullptr},
        {-std::numeric_limits<double>::max(), nullptr},
        {1.7976931348623157e300, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const QByteArray text = orvane::canonicalJson(QJsonObject{{"v", c.value}});
        if (c.text) {
            EXPECT_EQ(text, QByteArray(R"({"v":)") + c.text + "}");
        }
        const double back = JsonReader::parse(text).number("v");
        // Compares for equality without a tolerance, so a text that is short of even one needed
        // digit fails.
        EXPECT_EQ(back, c.value) << text.constData();
    }
    // A qint64 is written from its integer value. As a double the maximum would print as a
    // different number. These calls also show that a bare value is accepted, not just an object or
    // array.
    EXPECT_EQ(orvane::canonicalJson(QJsonValue(std::numeric_limits<qint64>::max())), "9223372036854775807");
    EXPECT_EQ(orvane::canonicalJson(QJsonValue(std::numeric_limits<qint64>::min())), "-9223372036854775808");
    // JSON has no notation for NaN or infinity, so writing throws; an infinity inside an array is
    // caught too.
    EXPECT_THROW((void)orvane::canonicalJson(QJsonValue(std::nan(""))), JsonError);
    EXPECT_THROW((void)orvane::canonicalJson(QJsonArray{std::numeric_limits<double>::infinity()}), JsonError);
}

TEST(Json, TimestampsAndOptionalsRoundTrip) {
    QJsonObject object;
    object.insert("when", orvane::toJson(Timestamp{736259400.123456}));
    orvane::insertOptional(object, "past", std::optional<Timestamp>(Timestamp{-63113904000.0}));
    orvane::insertOptional(object, "noTime", std::optional<Timestamp>());
    orvane::insertOptional(object, "name", std::optional<QString>(""));
    orvane::insertOptional(object, "noName", std::optional<QString>());
    orvane::insertOptional(object, "flag", std::optional<bool>(false));
    orvane::insertOptional(object, "noFlag", std::optional<bool>());
    orvane::insertOptional(object, "ratio", std::optional<double>(0.25));
    orvane::insertOptional(object, "count", std::optional<qint64>(std::numeric_limits<qint64>::max()));
    orvane::insertOptional(object, "noCount", std::optional<qint64>());
    // Ten values were offered and six keys remain. An empty optional adds no key, not even a null,
    // while the empty string and false are kept because they are values.
    EXPECT_EQ(object.keys(), (QStringList{"count", "flag", "name", "past", "ratio", "when"}));

    // Goes through the text rather than the QJsonObject, so writing and reading are checked
    // together.
    const JsonReader reader = JsonReader::parse(orvane::canonicalJson(object));
    EXPECT_EQ(reader.timestamp("when"), Timestamp{736259400.123456});
    EXPECT_EQ(reader.timestamp("past"), Timestamp{-63113904000.0});
    EXPECT_EQ(reader.optionalString("name"), QString(""));
    EXPECT_EQ(reader.optionalBoolean("flag"), false);
    EXPECT_EQ(reader.number("ratio"), 0.25);
    EXPECT_EQ(reader.integer("count"), std::numeric_limits<qint64>::max());
}
