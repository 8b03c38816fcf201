#ifndef DUZO4RAR_ASSERTEQUALS_H
#define DUZO4RAR_ASSERTEQUALS_H

// The self-tests' equality assertion: expected and actual value may have
// different types (an int against an unsigned long count, a std::string
// against a literal, an interface pointer against its implementing class,
// two time spans). Two templates, both CppUnit::assertEquals:
//   the general form over the two value types, and
//   the literal form, whose expected value is a character array.
// A mismatch fails through CppUnit::Asserter::failNotEqual ("equality
// assertion failed", the expected and the actual text, the message as a
// further detail when it is not empty), so a runner reports it like any
// CppUnit equality failure. Equal values return at once; no text is built.
//
// How a pair compares and prints is chosen by its two declared types:
//   integers and enumerations  by value after the usual arithmetic
//                              conversions (an enumeration as its int);
//                              printed in decimal, enumerations as int
//   bool with bool             by truth value; printed 1 or 0
//   double with double         built-in ==, no tolerance (NaN never equal);
//                              printed with "%.*g" at 15 digits
//   pointers to related classes
//                              the same object (the more derived pointer
//                              converted, through virtual bases too); each
//                              printed as its own, unconverted address
//   text (std::string, const char*, character arrays)
//                              by characters: a pointer or array up to its
//                              first NUL (an array never past its end), a
//                              std::string in full; printed likewise
//   Common::TimeDelta          by microseconds; printed in whole
//                              milliseconds
// Any other pair does not compile. Character pointers must not be null.
//
// Use the macros below: CppUnit's own CPPUNIT_ASSERT_EQUAL reaches its
// single-type template whenever both types are the same, and would then
// compare two const char* by address. The macros name the templates'
// arguments explicitly, so that single-type template never takes part.

#include "Common/Time.h"

#include <cppunit/AdditionalMessage.h>
#include <cppunit/Asserter.h>
#include <cppunit/SourceLine.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

namespace Common {

// Whole milliseconds of the span, as a long. Found by argument-dependent
// lookup wherever a TimeDelta is streamed.
inline std::ostream& operator<<(std::ostream& out, const TimeDelta& span)
{
    return out << static_cast<long>(span.InMilliseconds());
}

} // namespace Common

namespace duzo4rar {
namespace equality {

// --- kinds of value --------------------------------------------------------

template <class T>
struct IsText : std::false_type {};
template <>
struct IsText<std::string> : std::true_type {};
template <>
struct IsText<const char*> : std::true_type {};
template <>
struct IsText<char*> : std::true_type {};
template <std::size_t N>
struct IsText<char[N]> : std::true_type {};
template <std::size_t N>
struct IsText<const char[N]> : std::true_type {};

template <class T>
struct IsNumber
    : std::integral_constant<bool, (std::is_integral<T>::value && !std::is_same<T, bool>::value) ||
                                       std::is_enum<T>::value> {};

template <class T>
struct ClassOf {
    typedef typename std::remove_cv<typename std::remove_pointer<T>::type>::type type;
};

template <class A, class B>
struct IsRelatedPointers
    : std::integral_constant<bool, std::is_pointer<A>::value && std::is_pointer<B>::value &&
                                       std::is_class<typename ClassOf<A>::type>::value &&
                                       std::is_class<typename ClassOf<B>::type>::value &&
                                       (std::is_base_of<typename ClassOf<A>::type, typename ClassOf<B>::type>::value ||
                                        std::is_base_of<typename ClassOf<B>::type, typename ClassOf<A>::type>::value)> {
};

struct NumberKind {};
struct BoolKind {};
struct DoubleKind {};
struct PointerKind {};
struct TextKind {};
struct TimeDeltaKind {};
struct NoKind {};

template <class A, class B>
struct KindOf {
    typedef typename std::conditional<
        IsNumber<A>::value && IsNumber<B>::value, NumberKind,
        typename std::conditional<
            std::is_same<A, bool>::value && std::is_same<B, bool>::value, BoolKind,
            typename std::conditional<
                std::is_same<A, double>::value && std::is_same<B, double>::value, DoubleKind,
                typename std::conditional<
                    IsRelatedPointers<A, B>::value, PointerKind,
                    typename std::conditional<
                        IsText<A>::value && IsText<B>::value, TextKind,
                        typename std::conditional<std::is_same<A, Common::TimeDelta>::value &&
                                                      std::is_same<B, Common::TimeDelta>::value,
                                                  TimeDeltaKind, NoKind>::type>::type>::type>::type>::type>::type
        type;
};

// --- numbers -----------------------------------------------------------------

template <class T>
typename std::enable_if<std::is_enum<T>::value, int>::type asNumber(const T& value)
{
    return static_cast<int>(value);
}

template <class T>
typename std::enable_if<!std::is_enum<T>::value, T>::type asNumber(const T& value)
{
    return value;
}

// --- text ----------------------------------------------------------------------

// Chosen by the declared type, so that an array is never read as a pointer.
template <class T>
struct TextOf;

template <>
struct TextOf<std::string> {
    static const std::string& get(const std::string& value) { return value; }
};

template <>
struct TextOf<const char*> {
    static std::string get(const char* value) { return std::string(value); }
};

template <>
struct TextOf<char*> : TextOf<const char*> {};

// An array that holds no NUL is read to its end, never beyond.
template <std::size_t N>
struct TextOf<char[N]> {
    static std::string get(const char (&value)[N])
    {
        const void* nul = std::memchr(value, '\0', N);
        return std::string(value, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - value) : N);
    }
};

template <std::size_t N>
struct TextOf<const char[N]> : TextOf<char[N]> {};

template <class T>
auto asText(const T& value) -> decltype(TextOf<T>::get(value))
{
    return TextOf<T>::get(value);
}

// --- comparison and printing per kind ----------------------------------------

template <class A, class B>
bool equal(const A& a, const B& b, NumberKind)
{
    typedef typename std::common_type<decltype(asNumber(a)), decltype(asNumber(b))>::type Common;
    return static_cast<Common>(asNumber(a)) == static_cast<Common>(asNumber(b));
}

inline bool equal(bool a, bool b, BoolKind)
{
    return a == b;
}

inline bool equal(double a, double b, DoubleKind)
{
    return a == b;
}

template <class A, class B>
bool equal(const A& a, const B& b, PointerKind)
{
    return a == b;
}

template <class A, class B>
bool equal(const A& a, const B& b, TextKind)
{
    return asText(a) == asText(b);
}

inline bool equal(const Common::TimeDelta& a, const Common::TimeDelta& b, TimeDeltaKind)
{
    return a.InMicroseconds() == b.InMicroseconds();
}

template <class T>
std::string text(const T& value, NumberKind)
{
    std::ostringstream out;
    out << asNumber(value);
    return out.str();
}

inline std::string text(bool value, BoolKind)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

inline std::string text(double value, DoubleKind)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", 15, value);
    return buffer;
}

template <class T>
std::string text(const T& value, PointerKind)
{
    std::ostringstream out;
    out << static_cast<const void*>(value);
    return out.str();
}

template <class T>
std::string text(const T& value, TextKind)
{
    return asText(value);
}

inline std::string text(const Common::TimeDelta& value, TimeDeltaKind)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

template <class A, class B>
void check(const A& expected, const B& actual, const CppUnit::SourceLine& sourceLine, const std::string& message)
{
    typedef typename KindOf<A, B>::type Kind;
    static_assert(!std::is_same<Kind, NoKind>::value, "no equality assertion for this pair of types");
    // Qualified: an unqualified call would also find std::equal for
    // arguments of namespace std (two std::string) and be ambiguous.
    if (equality::equal(expected, actual, Kind()))
        return;
    CppUnit::Asserter::failNotEqual(text(expected, Kind()), text(actual, Kind()), sourceLine,
                                    CppUnit::AdditionalMessage(message), "equality assertion failed");
}

} // namespace equality
} // namespace duzo4rar

namespace CppUnit {

// General form: expected of type T, actual of type T0 (a character array
// binds as an array).
template <class T, class T0>
void assertEquals(const T& expected, const T0& actual, SourceLine sourceLine, const std::string& message)
{
    duzo4rar::equality::check(expected, actual, sourceLine, message);
}

// Literal form: the expected value is a character array of N.
template <unsigned long N, class T0>
void assertEquals(const char (&expected)[N], const T0& actual, SourceLine sourceLine, const std::string& message)
{
    duzo4rar::equality::check(expected, actual, sourceLine, message);
}

} // namespace CppUnit

namespace duzo4rar {
namespace equality {

// Routes a call to one of the two templates above with explicit template
// arguments, which CppUnit's single-type template cannot take.
template <class T, class T0>
void route(const T& expected, const T0& actual, const CppUnit::SourceLine& sourceLine, const std::string& message)
{
    CppUnit::assertEquals<T, T0>(expected, actual, sourceLine, message);
}

template <unsigned long N, class T0>
void route(const char (&expected)[N], const T0& actual, const CppUnit::SourceLine& sourceLine,
           const std::string& message)
{
    CppUnit::assertEquals<N, T0>(expected, actual, sourceLine, message);
}

} // namespace equality
} // namespace duzo4rar

// The suite's equality assertions, expected value first.
#define VARNU_ASSERT_EQUAL(expected, actual) \
    (::duzo4rar::equality::route((expected), (actual), CPPUNIT_SOURCELINE(), std::string()))
#define VARNU_ASSERT_EQUAL_MESSAGE(message, expected, actual) \
    (::duzo4rar::equality::route((expected), (actual), CPPUNIT_SOURCELINE(), std::string(message)))

#endif
