#include "Chat/ChatError.h"
#include "Chat/GooglePeopleValidation.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvane;
namespace people = orvane::GooglePeopleValidation;

namespace {

const QString kCount = QString::fromUtf8("Choose one person, or 2\u201349 people for a group.");
const QString kOnce = "Choose each person only once.";
const QString kInvalidEmail = "A selected email address is invalid.";
const QString kDirectory = "Choose a directory person or enter an exact email address.";
const QString kPrefix = "Use a name or email prefix of at most 200 characters.";

// The description of the ChatError that `call` throws; empty when it throws none.
QString failureOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const ChatError &error) {
        EXPECT_EQ(error.errorCase(), ChatError::Case::invalidInput);
        return error.errorDescription();
    }
    return {};
}

ChatPerson directory(const QString &id) { return {id, "Someone", std::nullopt, std::nullopt}; }
ChatPerson typed(const QString &email) { return people::person(email); }

QList<ChatPerson> directoryPeople(int count) {
    QList<ChatPerson> result;
    for (int i = 1; i <= count; ++i)
        result.append(directory("users/" + QString::number(i)));
    return result;
}

} // namespace

TEST(GooglePeopleValidation, EmailSyntax) {
    const QString local64 = QString(64, 'a');
    const QString label63 = QString(63, 'b');
    // 64 + 1 + 63 + 1 + 63 + 1 + 61 = 254 characters.
    const QString longest = local64 + "@" + label63 + "." + label63 + "." + QString(61, 'c');
    ASSERT_EQ(longest.size(), 254);
    const struct {
        QString text;
        bool valid;
    } cases[] = {
        {"ann.lee@example.com", true},
        {"a+tag@mail.example.co", true},
        {"x_y-z!$%&'*=^`{|}~@a-b.example", true},
        {longest, true},
        {longest + "c", false},
        {".ann@example.com", false},
        {"ann..lee@example.com", false},
        {"ann.@example.com", false},
        {"ann@localhost", false},
        {"ann@-example.com", false},
        {"ann@example-.com", false},
        {"ann@example..com", false},
        {"a/b@example.com", false},
        {"a?b@example.com", false},
        {"a#b@example.com", false},
        {" ann@example.com", false},
        {"ann@example.com\n", false},
        {"ann@example.com ", false},
        {"ann@exa_mple.com", false},
        {QString::fromUtf8("ren\u00e9@example.com"), false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(people::isValidEmail(c.text), c.valid) << c.text.toStdString();
}

TEST(GooglePeopleValidation, PersonFromATypedAddress) {
    const ChatPerson person = people::person("  Ann.Lee@Example.COM\n");
    EXPECT_EQ(person, (ChatPerson{"users/ann.lee@example.com", "Ann.Lee@Example.COM", "Ann.Lee@Example.COM", std::nullopt}));
    const QString hint = failureOf([] { (void)people::person("ann@"); });
    EXPECT_TRUE(hint.startsWith("Enter a complete email address, such as ")) << hint.toStdString();
    EXPECT_TRUE(hint.endsWith(".")) << hint.toStdString();
    const QString example = hint.mid(41).chopped(1);
    EXPECT_TRUE(people::isValidEmail(example)) << "the hint's example is itself a valid address";
}

TEST(GooglePeopleValidation, MemberNamesOfASelection) {
    EXPECT_EQ(people::memberNames({directory("users/123")}), QStringList{"users/123"});
    EXPECT_EQ(people::memberNames(directoryPeople(49)).size(), 49);
    EXPECT_EQ(people::memberNames({typed("Bo@Example.com"), directory("users/7")}),
              (QStringList{"users/bo@example.com", "users/7"}));
    const ChatPerson directoryWithEmail{"users/55", "Bo", "Bo@Example.com", std::nullopt};
    EXPECT_EQ(people::memberNames({directoryWithEmail}), QStringList{"users/bo@example.com"})
        << "the address wins over the id";
    EXPECT_EQ(people::memberNames({directory(QString::fromUtf8("users/\u0661\u0662\u0663"))}),
              QStringList{QString::fromUtf8("users/\u0661\u0662\u0663")})
        << "any digits with a numeric value";

    const struct {
        const char *name;
        QList<ChatPerson> selection;
        QString failure;
    } cases[] = {
        {"nobody", {}, kCount},
        {"fifty", directoryPeople(50), kCount},
        {"empty id", {directory("")}, kOnce},
        {"ids differing in case", {typed("bo@example.com"), {"USERS/BO@EXAMPLE.COM", "Bo", "bo@example.org", std::nullopt}}, kOnce},
        {"repeated member name", {typed("bo@example.com"), {"users/99", "Bo", "bo@example.com", std::nullopt}}, kOnce},
        {"invalid stored address", {{"users/bo", "Bo", " bo@example.com", std::nullopt}}, kInvalidEmail},
        {"letters", {directory("users/abc")}, kDirectory},
        {"no id after the prefix", {directory("users/")}, kDirectory},
        {"another prefix", {directory("people/123")}, kDirectory},
        {"prefix in another case", {directory("Users/123")}, kDirectory},
        {"three pieces", {directory("users/12/34")}, kDirectory},
        {"second person bad", {directory("users/1"), directory("users/x")}, kDirectory},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { (void)people::memberNames(c.selection); }), c.failure);
    }
}

TEST(GooglePeopleValidation, SearchPrefix) {
    EXPECT_EQ(people::searchPrefix("  a  "), std::nullopt);
    EXPECT_EQ(people::searchPrefix(""), std::nullopt);
    EXPECT_EQ(people::searchPrefix(" an \n"), QString("an"));
    EXPECT_EQ(people::searchPrefix(QString::fromUtf8("e\u0301")), std::nullopt) << "one character of two code points";
    EXPECT_EQ(people::searchPrefix(QString(200, 'x')), QString(200, 'x'));
    EXPECT_EQ(people::searchPrefix("  " + QString(200, 'x') + "  "), QString(200, 'x'));
    EXPECT_EQ(failureOf([] { (void)people::searchPrefix(QString(201, 'x')); }), kPrefix);
    EXPECT_EQ(failureOf([] { (void)people::searchPrefix("an\tna"); }), kPrefix);
    EXPECT_EQ(failureOf([] { (void)people::searchPrefix(QString::fromUtf8("an\u200Bna")); }), kPrefix) << "a format character";
}
