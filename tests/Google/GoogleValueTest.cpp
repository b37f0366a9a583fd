/*
 * Checks how JSON becomes typed values and objects, and how these are read, compared and written
 * back. parse() runs text through Qt's JSON parser and wraps the root object; the tests then read
 * members through accessors that give nullopt, an empty list or 0 when a member is missing or of
 * the wrong kind. Many expectations rest on value equality, so its own rules are checked as well.
 */
#include "Google/GoogleObject.h"
#include "Google/GoogleValue.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvane;

namespace {

// Text that is not a JSON object gives an empty GoogleObject, because Qt's object() then returns
// an empty object; a typing error in a test's JSON shows up as missing members.
GoogleObject parse(const char *json) {
    return GoogleObject(QJsonDocument::fromJson(QByteArray(json)).object());
}

} // namespace

TEST(GoogleValue, JsonBooleansStayBooleansAndEveryNumberIsADouble) {
    const GoogleObject object = parse(R"({"t": true, "f": false, "one": 1, "oneDot": 1.0, "n": null,
                                          "s": "x", "o": {"a": [1, "b"]}, "big": 12345678901234567890})");
    EXPECT_EQ(*object.member("t"), GoogleValue::boolean(true));
    EXPECT_EQ(*object.member("f"), GoogleValue::boolean(false));
    EXPECT_NE(*object.member("t"), GoogleValue::number(1));
    EXPECT_EQ(*object.member("one"), GoogleValue::number(1.0));
    EXPECT_EQ(*object.member("oneDot"), GoogleValue::number(1.0));
    EXPECT_EQ(object.member("n")->valueCase(), GoogleValue::Case::null);
    // The literal is beyond the qint64 range, so both sides hold the nearest double, not the exact
    // integer.
    EXPECT_EQ(*object.member("big"), GoogleValue::number(12345678901234567890.0));
    EXPECT_EQ(*object.member("o"), GoogleValue::object(GoogleObject(
                                       {{"a", GoogleValue::array({GoogleValue::number(1), GoogleValue::string("b")})}})));
    // Undefined is what Qt gives for a missing member; it becomes null and not a case of its own.
    EXPECT_EQ(GoogleValue(QJsonValue(QJsonValue::Undefined)).valueCase(), GoogleValue::Case::null);
}

TEST(GoogleValue, AccessorsFallBackInsteadOfFailing) {
    const GoogleObject object = parse(R"({"name": "spaces/A", "empty": "", "number": 5, "n": null,
                                          "list": [{"a": 1}, "text", {"b": 2}, null], "single": {"a": 1},
                                          "flag": true, "zero": 0})");
    EXPECT_EQ(object.string("name"), QStringLiteral("spaces/A"));
    // string() counts empty text as absent while rawString() keeps it; both refuse a number
    // instead of converting it.
    EXPECT_EQ(object.string("empty"), std::nullopt);
    EXPECT_EQ(object.string("number"), std::nullopt);
    EXPECT_EQ(object.string("n"), std::nullopt);
    EXPECT_EQ(object.string("missing"), std::nullopt);
    EXPECT_EQ(object.rawString("empty"), QString());
    EXPECT_EQ(object.rawString("number"), std::nullopt);

    const QList<GoogleObject> list = object.objects("list");
    // Of the four elements only the two objects are kept, in their order; the text and the null
    // are skipped, not turned into empty objects.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0], parse(R"({"a": 1})"));
    EXPECT_EQ(list[1], parse(R"({"b": 2})"));
    EXPECT_TRUE(object.objects("single").isEmpty());
    EXPECT_TRUE(object.objects("missing").isEmpty());

    EXPECT_EQ(object.boolean("flag"), true);
    EXPECT_EQ(object.boolean("zero"), std::nullopt) << "0 is a number, not false";
    EXPECT_EQ(object.object("single"), parse(R"({"a": 1})"));
    EXPECT_EQ(object.object("list"), std::nullopt);
}

TEST(GoogleValue, IntegerAccessorTruncatesParsesOrGivesZero) {
    // Numbers are cut toward zero, so 12.9 gives 12 and -3.7 gives -3. Text must be ASCII digits
    // with an optional sign, so "4.2", " 7" and the Arabic-Indic digits of "o" give 0. For doubles
    // the lower bound is included and the upper one is not: "m" is -2^63, which fits in a qint64,
    // but "n" is 2^63, one past the maximum.
    const GoogleObject object = parse(R"({"a": 12.9, "b": -3.7, "c": 1e20, "d": "42", "e": "+7", "f": "4.2",
                                          "g": true, "h": "-9223372036854775808", "i": "9223372036854775808",
                                          "j": " 7", "k": "", "l": "-", "m": -9.2233720368547758e18,
                                          "n": 9.2233720368547758e18, "o": "\u0661\u0662", "p": [1]})");
    const struct {
        const char *name;
        qint64 value;
    } cases[] = {{"a", 12},  {"b", -3}, {"c", 0}, {"d", 42}, {"e", 7}, {"f", 0},
                 {"g", 0},   {"h", std::numeric_limits<qint64>::min()}, {"i", 0}, {"j", 0}, {"k", 0}, {"l", 0},
                 {"m", std::numeric_limits<qint64>::min()}, {"n", 0}, {"o", 0}, {"p", 0}, {"missing", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(object.integer(QString::fromLatin1(c.name)), c.value) << c.name;

    // JSON text cannot hold NaN or infinity, so these members are built directly instead of
    // through parse().
    const GoogleObject notFinite({{"nan", GoogleValue::number(std::nan(""))},
                                  {"inf", GoogleValue::number(std::numeric_limits<double>::infinity())}});
    EXPECT_EQ(notFinite.integer("nan"), 0);
    EXPECT_EQ(notFinite.integer("inf"), 0);
}

TEST(GoogleValue, EqualityIsByCaseAndCanonicalPayload) {
    // One code point on the left, e plus a combining accent on the right: canonically equivalent
    // text compares equal although the code units differ.
    EXPECT_EQ(GoogleValue::string(QStringLiteral("Caf\u00e9")), GoogleValue::string(QStringLiteral("Cafe\u0301")));
    EXPECT_NE(GoogleValue::string(QStringLiteral("1")), GoogleValue::number(1));
    EXPECT_NE(GoogleValue::number(std::nan("")), GoogleValue::number(std::nan("")));
    EXPECT_EQ(GoogleValue::null(), GoogleValue());
    EXPECT_NE(GoogleValue::array({GoogleValue::number(1), GoogleValue::number(2)}),
              GoogleValue::array({GoogleValue::number(2), GoogleValue::number(1)}));
    EXPECT_NE(GoogleValue::array({GoogleValue::number(1)}), GoogleValue::array({}));
    EXPECT_EQ(parse(R"({"a": 1, "b": [true]})"), parse(R"({"b": [true], "a": 1.0})")) << "member order is not kept";
    EXPECT_NE(parse(R"({"a": 1})"), parse(R"({"a": 1, "b": null})"));
    EXPECT_NE(parse(R"({"a": 1})"), parse(R"({"b": 1})"));
}

TEST(GoogleValue, CopiesAreIndependent) {
    GoogleObject original = parse(R"({"inner": {"a": 1}})");
    const GoogleObject copy = original;
    // Written after the copy was made, so any storage the two might share has to be separated by
    // this insert.
    original.values.insert("added", GoogleValue::boolean(true));
    EXPECT_FALSE(copy.member("added"));
    EXPECT_EQ(copy, parse(R"({"inner": {"a": 1}})"));
}

TEST(GoogleValue, CodedFormRoundTripsAsTheBareJsonValue) {
    const QByteArray json = R"({"a":[1.5,"x",true,null,{"b":{}}],"c":-2,"d":"\u00e9"})";
    const GoogleObject object = parse(json.constData());
    const QJsonObject coded = object.toJson();
    EXPECT_EQ(coded, QJsonDocument::fromJson(json).object()) << "an object codes as its members, unwrapped";
    EXPECT_EQ(GoogleObject(coded), object);
    EXPECT_EQ(GoogleValue(QJsonValue(1)).toJson().type(), QJsonValue::Double) << "a number never decodes as a boolean";
    EXPECT_EQ(GoogleValue(GoogleValue::boolean(false).toJson()), GoogleValue::boolean(false));
}
