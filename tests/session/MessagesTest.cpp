#include "session/DefaultCallBack.h"
#include "session/InternalException.h"
#include "session/WireText.h"
#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace {

enum class Raised { Nothing, Exception, InvalidUse, Runtime, Communication };

struct DefaultCase {
    const char* label;
    std::vector<varnu::VarnuMessage> messages;
    Raised raised;
    int code;
    const char* text;
};

varnu::VarnuMessage msg(int code, const char* text)
{
    return varnu::VarnuMessage{static_cast<varnu::VarnuMessageCode>(code), text};
}

Raised classOf(const varnu::Exception& e)
{
    const std::type_info& type = typeid(e);
    if (type == typeid(varnu::InvalidUseException))
        return Raised::InvalidUse;
    if (type == typeid(varnu::RuntimeException))
        return Raised::Runtime;
    if (type == typeid(varnu::CommunicationException))
        return Raised::Communication;
    return Raised::Exception;
}

} // namespace

class MessagesTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(MessagesTest);
    CPPUNIT_TEST(testDefaultCallBackTable);
    CPPUNIT_TEST(testExceptionClasses);
    CPPUNIT_TEST(testAddMessagesKeepsOrder);
    CPPUNIT_TEST(testShownText);
    CPPUNIT_TEST_SUITE_END();

public:
    // The first message with a code other than 1 and 2 decides; the rest are
    // not looked at.
    void testDefaultCallBackTable()
    {
        const std::vector<DefaultCase> cases = {
            {"empty", {}, Raised::Nothing, 0, ""},
            {"codes 1 and 2 only", {msg(1, "info"), msg(2, "more info")}, Raised::Nothing, 0, ""},
            {"2 then 5", {msg(2, "skip"), msg(5, "second")}, Raised::Runtime, 5, "second"},
            {"9 then 4", {msg(9, "first"), msg(4, "dropped")}, Raised::Exception, 9, "first"},
            {"1 then 3", {msg(1, "skip"), msg(3, "aborted")}, Raised::Exception, 3, "aborted"},
            {"4", {msg(4, "bad use")}, Raised::InvalidUse, 4, "bad use"},
            {"7", {msg(7, "too late")}, Raised::Communication, 7, "too late"},
            {"host code 666", {msg(666, "host says")}, Raised::Exception, 666, "host says"},
            {"negative code", {msg(-1, "odd")}, Raised::Exception, -1, "odd"},
        };
        for (const DefaultCase& c : cases) {
            std::vector<varnu::VarnuMessage> messages = c.messages;
            duzo4rar::DefaultCallBack callBack;
            try {
                callBack.onMessages(messages);
                CPPUNIT_ASSERT_MESSAGE(c.label, c.raised == Raised::Nothing);
            } catch (const std::runtime_error& caught) {
                // Every class of the family is caught as std::runtime_error too.
                const varnu::Exception* e = dynamic_cast<const varnu::Exception*>(&caught);
                CPPUNIT_ASSERT_MESSAGE(c.label, e != nullptr);
                CPPUNIT_ASSERT_MESSAGE(c.label, classOf(*e) == c.raised);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.label, c.code, static_cast<int>(e->which()));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.label, std::string(c.text), std::string(e->what()));
            }
        }
    }

    void testExceptionClasses()
    {
        try {
            throw varnu::InvalidUseException("argument out of bounds");
        } catch (const varnu::Exception& e) {
            CPPUNIT_ASSERT_EQUAL(4, static_cast<int>(e.which()));
            CPPUNIT_ASSERT_EQUAL(std::string("argument out of bounds"), std::string(e.what()));
        }
        CPPUNIT_ASSERT_EQUAL(5, static_cast<int>(varnu::RuntimeException("x").which()));
        CPPUNIT_ASSERT_EQUAL(7, static_cast<int>(varnu::CommunicationException("x").which()));
        CPPUNIT_ASSERT_EQUAL(std::string(""), std::string(varnu::Exception(varnu::InternalError, nullptr).what()));
    }

    void testAddMessagesKeepsOrder()
    {
        duzo4rar::InternalException e(varnu::RuntimeError, "one");
        std::vector<varnu::VarnuMessage> none;
        e.addMessages(none);
        CPPUNIT_ASSERT_EQUAL(size_t(1), e.getMessages().size());
        std::vector<varnu::VarnuMessage> more = {msg(7, "two"), msg(9, "three")};
        e.addMessages(more);
        std::vector<varnu::VarnuMessage> last = {msg(4, "four")};
        e.addMessages(last);
        CPPUNIT_ASSERT_EQUAL(size_t(2), more.size());
        const char* texts[] = {"one", "two", "three", "four"};
        const int codes[] = {5, 7, 9, 4};
        CPPUNIT_ASSERT_EQUAL(size_t(4), e.getMessages().size());
        for (size_t i = 0; i < 4; ++i) {
            CPPUNIT_ASSERT_EQUAL(codes[i], static_cast<int>(e.getMessages()[i].code));
            CPPUNIT_ASSERT_EQUAL(std::string(texts[i]), e.getMessages()[i].text);
        }
    }

    // A text a message quotes (a refused label, a text the encoding cannot
    // carry) shows as the session's encoding carries it, and never puts a
    // control byte into the message: printable ASCII and every character of
    // the encoding show as they are, at both ends of their ranges; control
    // characters (C0, DEL, C1, NUL included) and every byte that starts no
    // character of the encoding, as \xHH. A long text is cut at 64 bytes,
    // never inside a character. Without an encoding, printable ASCII alone.
    void testShownText()
    {
        const std::string sixtyFour(64, 'x');
        const std::string sixtyThree(63, 'x');
        const struct {
            const char* what;
            const char* encoding;
            std::string text;
            std::string shown;
        } cases[] = {
            {"printable ASCII", "", " az~\\'", " az~\\'"},
            {"below the space", "", std::string("a\x1F\tb\n", 5), "a\\x1F\\x09b\\x0A"},
            {"DEL", "", "a\x7F" "b", "a\\x7Fb"},
            {"NUL", "", std::string("a\0b", 3), "a\\x00b"},
            {"the high half, no encoding", "", "\x80\xC3\xA9\xFF", "\\x80\\xC3\\xA9\\xFF"},
            {"64 bytes", "", sixtyFour, sixtyFour},
            {"65 bytes", "", sixtyFour + "\x7F", sixtyFour + "... (65 bytes)"},
            // UTF-8: its characters of two to four bytes as they are.
            {"UTF-8 letters", "UTF-8", "\xC3\x89" "douard \xE2\x82\xAC \xF0\x9F\x98\x80",
             "\xC3\x89" "douard \xE2\x82\xAC \xF0\x9F\x98\x80"},
            {"UTF-8 controls", "utf8", std::string("a\n\xC2\x85\xC2\xA0", 6), "a\\x0A\\xC2\\x85\xC2\xA0"},
            {"UTF-8 stray and cut bytes", "UTF-8", "\x80z\xC3", "\\x80z\\xC3"},
            {"UTF-8 overlong form", "UTF-8", "\xC0\xAF", "\\xC0\\xAF"},
            {"UTF-8 surrogate", "UTF-8", "a\xED\xA0\x80z", "a\\xED\\xA0\\x80z"},
            {"UTF-8 past U+10FFFF", "UTF-8", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
            {"UTF-8 cut before a character", "UTF-8", sixtyThree + "\xC3\xA9", sixtyThree + "... (65 bytes)"},
            {"UTF-8 64 bytes", "UTF-8", sixtyThree + "\xC3" "a", sixtyThree + "\\xC3... (65 bytes)"},
            // An 8-bit encoding: every byte it defines as it is, its C1
            // controls escaped.
            {"ISO-8859-1", "ISO-8859-1", "\xC9" "douard \xFF", "\xC9" "douard \xFF"},
            {"ISO-8859-1 control", "ISO-8859-1", "a\x85z", "a\\x85z"},
            {"ASCII", "ASCII", "caf\xC3\xA9", "caf\\xC3\\xA9"},
            // A multi-byte encoding other than UTF-8.
            {"EUC-JP", "EUC-JP", "\xA4\xA2\xA4\xA4", "\xA4\xA2\xA4\xA4"},
            {"EUC-JP cut character", "EUC-JP", "\xA4\xA2\xA4", "\xA4\xA2\\xA4"},
            {"an encoding iconv does not know", "NO-SUCH-ENCODING", "\xC3\xA9", "\\xC3\\xA9"},
        };
        for (const auto& c : cases)
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.shown, duzo4rar::shownText(c.text, c.encoding));
        // The form without a session shows printable ASCII alone.
        CPPUNIT_ASSERT_EQUAL(std::string("\\xC3\\xA9"), duzo4rar::shownText(std::string("\xC3\xA9")));
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(MessagesTest);
