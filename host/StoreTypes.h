#ifndef E8HOST_STORETYPES_H
#define E8HOST_STORETYPES_H

#include <stdexcept>
#include <string>

namespace e8host {

// What an identifier or scalar holds; the numbers are the client's value
// types.
enum class ValueKind { Double = 0, Int = 1, Element = 2, String = 3 };

// The host's identifier type codes, as getData and getArgument answer them,
// and the kind filters getData takes.
enum RemoteType {
    kLabelRootSetType = 9,
    kLabelSubSetType = 10,
    kIntegerSubSetType = 11,
    kIntScalarType = 18,
    kDoubleScalarType = 19,
    kElementScalarType = 20,
    kStringScalarType = 21,
    kIntMultiDimType = 34,
    kDoubleMultiDimType = 35,
    kElementMultiDimType = 36,
    kStringMultiDimType = 37,
    kAnyKind = 1,
    kSetsKind = 8,
    kScalarsKind = 16,
    kMultiDimKind = 32
};

// Tags of DUVE::Value, the values of scalars and of find.
enum ValueTag { kDoubleTag = 1, kIntTag = 2, kElementTag = 3, kStringTag = 5 };

// Element numbers as the host gives them: a label's number is its index in
// its root set's label table (0 is the empty element, an index without a
// label a hole), an integer's number is its value + kIntegerOffset.
// Negative numbers are the client's temporary numbers, never stored here.
namespace ElementNumbers {
const int kEmpty = 0;
const int kIntegerOffset = 0x3FFFFFFE;
const int kFirstInteger = 2;
const int kLastInteger = 0x7FFFFFF9;
// A free (unrestricted) position of a filter.
const int kFree = static_cast<int>(0xBAC4E102u);

inline int ofInteger(int value)
{
    return static_cast<int>(static_cast<unsigned>(value) + static_cast<unsigned>(kIntegerOffset));
}
inline bool isInteger(int number)
{
    return number >= kFirstInteger && number <= kLastInteger;
}
} // namespace ElementNumbers

// A call the store refuses, answered to the client as a status with flags 1
// and this one message (the client puts the object's name in front of the
// text). Codes are the client's message codes: 4 for a request that cannot
// make sense (an unknown name, a wrong kind, a read-only identifier), 5 for
// data the store cannot take, 9 for what only a faulty client sends.
class Refusal : public std::runtime_error {
public:
    Refusal(int code, const std::string& text) : std::runtime_error(text), m_code(code) {}
    int code() const { return m_code; }

    static constexpr int kInvalidUse = 4;
    static constexpr int kRuntime = 5;
    static constexpr int kInternal = 9;

private:
    int m_code;
};

} // namespace e8host

#endif
