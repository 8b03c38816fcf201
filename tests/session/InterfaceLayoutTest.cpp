// The binary layout of the public interfaces: applications compiled
// against one release call through the virtual table of another, so the slot
// of every operation is fixed. Checked through pointers to virtual members,
// which on this platform (Itanium C++ ABI) hold one plus the operation's byte
// offset in the virtual table.
#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The virtual-table slot a pointer to a virtual member refers to.
template <class Member>
long slotOf(Member member)
{
    // Only a type of exactly two ptrdiff_t words may pass, because the copy below takes as many
    // bytes as words holds; a pointer to a data member, one word long in this ABI, is rejected at
    // compile time.
    static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t), "an Itanium pointer to member function");
    std::ptrdiff_t words[2];
    // The language has no cast from a pointer to member to integers, so its bytes are copied out:
    // words[0] receives the function part, words[1] the adjustment of this.
    std::memcpy(words, &member, sizeof words);
    // For a non-virtual member the first word is the function's own address, which is even, so a
    // clear low bit means the operation has no slot. The assertion throws while the caller's table
    // is still being built, so such a test ends before it compares a single slot.
    CPPUNIT_ASSERT_MESSAGE("not a virtual member", (words[0] & 1) == 1);
    // A nonzero second word would place the slot in the table of a subobject further inside the
    // object, and its number could not be compared with the others.
    CPPUNIT_ASSERT_EQUAL(std::ptrdiff_t(0), words[1]); // no this-adjustment: the interface has no base
    // Removing the one leaves a byte offset, and each slot is one pointer wide: with 8-byte
    // pointers a first word of 17 gives (17 - 1) / 8 = 2, the first slot after the destructor's
    // two.
    return static_cast<long>((words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

} // namespace

// Each test pairs operations with the slots that slotOf reads from their member pointers. No
// interface object is created and no operation is called, so the headers alone decide the result.
// Renaming an operation, or changing the signature of one picked by a cast, stops the compilation;
// moving one compiles and fails here.
class InterfaceLayoutTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(InterfaceLayoutTest);
    CPPUNIT_TEST(testSessionSlots);
    CPPUNIT_TEST(testElementTupleIteratorAndFilterSlots);
    CPPUNIT_TEST(testScalarSlots);
    CPPUNIT_TEST_SUITE_END();

public:
    // The destructor comes first (its two variants take slots 0 and 1), the
    // operations follow in their declared order.
    void testSessionSlots()
    {
        using varnu::ISession;
        // The expected slots are written out, so a line keeps its meaning wherever it stands. Both
        // updateData overloads need a cast, since the bare name does not say which one is meant;
        // were they to change places, the first would report 11 instead of 10. An operation
        // declared after getConfig moves none of these and would get slot 14.
        const struct {
            const char* what;
            long slot;
            long expected;
        } cases[] = {
            {"close", slotOf(&ISession::close), 2},
            {"closeAllData", slotOf(&ISession::closeAllData), 3},
            {"setCallBack", slotOf(&ISession::setCallBack), 4},
            {"openData", slotOf(&ISession::openData), 5},
            {"openSet", slotOf(&ISession::openSet), 6},
            {"openScalar", slotOf(&ISession::openScalar), 7},
            {"openMultiDim", slotOf(&ISession::openMultiDim), 8},
            {"openProcedure", slotOf(&ISession::openProcedure), 9},
            {"updateData(int)", slotOf(static_cast<void (ISession::*)(int)>(&ISession::updateData)), 10},
            {"updateData(changed, int)",
             slotOf(static_cast<void (ISession::*)(std::vector<varnu::IData*>&, int)>(&ISession::updateData)), 11},
            {"clearBuffers", slotOf(&ISession::clearBuffers), 12},
            {"getConfig", slotOf(&ISession::getConfig), 13},
        };
        // The first mismatch throws and ends the test, so the operation named is the earliest one
        // that moved. With a new operation declared in front of openSet, for example, the report
        // names openSet with 6 expected and 7 found.
        for (const auto& c : cases)
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.expected, c.slot);
    }

    // Each interface: the destructor first (slots 0 and 1), then its
    // operations in their declared order, from slot 2 on.
    void testElementTupleIteratorAndFilterSlots()
    {
        using varnu::IElement;
        using varnu::IFilter;
        using varnu::IIterator;
        using varnu::ISetIterator;
        using varnu::ITuple;
        // The position of a line is its expectation here: the lines of one interface must stay
        // together and in slot order, and a line left out makes the next one fail. The text before
        // "::" is read by the loop below to tell the interfaces apart, so it has to be spelled the
        // same throughout a group.
        const std::vector<std::pair<const char*, long> > slots = {
            {"IElement::setLabel", slotOf(&IElement::setLabel)},
            {"IElement::setIntLabel", slotOf(&IElement::setIntLabel)},
            {"IElement::setOrdinal", slotOf(&IElement::setOrdinal)},
            {"IElement::getLabel()", slotOf(static_cast<const char* (IElement::*)() const>(&IElement::getLabel))},
            {"IElement::getIntLabel()", slotOf(static_cast<int (IElement::*)() const>(&IElement::getIntLabel))},
            {"IElement::getOrdinal()", slotOf(static_cast<int (IElement::*)() const>(&IElement::getOrdinal))},
            {"IElement::getLabel(string&)",
             slotOf(static_cast<void (IElement::*)(std::string&) const>(&IElement::getLabel))},
            {"IElement::getIntLabel(int&)", slotOf(static_cast<void (IElement::*)(int&) const>(&IElement::getIntLabel))},
            {"IElement::getOrdinal(int&)", slotOf(static_cast<void (IElement::*)(int&) const>(&IElement::getOrdinal))},
            {"IElement::setEmpty", slotOf(&IElement::setEmpty)},
            {"IElement::isEmpty", slotOf(&IElement::isEmpty)},
            {"IElement::check_setLabel", slotOf(&IElement::check_setLabel)},
            {"IElement::check_setIntLabel", slotOf(&IElement::check_setIntLabel)},
            {"IElement::check_setOrdinal", slotOf(&IElement::check_setOrdinal)},
            {"IElement::nocheck_setLabel", slotOf(&IElement::nocheck_setLabel)},
            {"IElement::nocheck_setIntLabel", slotOf(&IElement::nocheck_setIntLabel)},
            {"IElement::add(label)", slotOf(static_cast<void (IElement::*)(const char*)>(&IElement::add))},
            {"IElement::add(int)", slotOf(static_cast<void (IElement::*)(int)>(&IElement::add))},
            {"IElement::copy", slotOf(&IElement::copy)},
            {"IElement::clone", slotOf(&IElement::clone)},
            {"IElement::close", slotOf(&IElement::close)},
            {"IElement::printLabel", slotOf(&IElement::printLabel)},
            {"IElement::operator const char*", slotOf(&IElement::operator const char*)},
            {"IElement::asString", slotOf(&IElement::asString)},
            {"IElement::asInt", slotOf(&IElement::asInt)},
            {"ITuple::getElement const",
             slotOf(static_cast<const varnu::IElement* (ITuple::*)(int) const>(&ITuple::getElement))},
            {"ITuple::getElement", slotOf(static_cast<varnu::IElement* (ITuple::*)(int)>(&ITuple::getElement))},
            {"ITuple::getDimension", slotOf(&ITuple::getDimension)},
            {"ITuple::isValid", slotOf(&ITuple::isValid)},
            {"ITuple::clone", slotOf(&ITuple::clone)},
            {"ITuple::close", slotOf(&ITuple::close)},
            {"ITuple::copy", slotOf(&ITuple::copy)},
            {"ITuple::setTuple", slotOf(&ITuple::setTuple)},
            {"ITuple::printLabels", slotOf(&ITuple::printLabels)},
            {"ISetIterator::close", slotOf(&ISetIterator::close)},
            {"ISetIterator::elementCompatible", slotOf(&ISetIterator::elementCompatible)},
            {"ISetIterator::reset", slotOf(&ISetIterator::reset)},
            {"ISetIterator::next", slotOf(&ISetIterator::next)},
            {"ISetIterator::createElement", slotOf(&ISetIterator::createElement)},
            {"ISetIterator::getElement", slotOf(&ISetIterator::getElement)},
            {"ISetIterator::element", slotOf(&ISetIterator::element)},
            {"IIterator::close", slotOf(&IIterator::close)},
            {"IIterator::tupleValid", slotOf(&IIterator::tupleValid)},
            {"IIterator::reset", slotOf(&IIterator::reset)},
            {"IIterator::next", slotOf(&IIterator::next)},
            {"IIterator::getDimension", slotOf(&IIterator::getDimension)},
            {"IIterator::createTuple", slotOf(&IIterator::createTuple)},
            {"IIterator::getTuple", slotOf(&IIterator::getTuple)},
            {"IIterator::tuple", slotOf(&IIterator::tuple)},
            {"IIterator::asDouble", slotOf(&IIterator::asDouble)},
            {"IIterator::asInt", slotOf(&IIterator::asInt)},
            {"IIterator::asElement", slotOf(&IIterator::asElement)},
            {"IIterator::asString", slotOf(&IIterator::asString)},
            {"IIterator::asCString", slotOf(&IIterator::asCString)},
            {"IIterator::createElementValue", slotOf(&IIterator::createElementValue)},
            {"IIterator::getValue(double&)", slotOf(static_cast<void (IIterator::*)(double&)>(&IIterator::getValue))},
            {"IIterator::getValue(int&)", slotOf(static_cast<void (IIterator::*)(int&)>(&IIterator::getValue))},
            {"IIterator::getValue(IElement*)",
             slotOf(static_cast<void (IIterator::*)(varnu::IElement*)>(&IIterator::getValue))},
            {"IIterator::getValue(string&)",
             slotOf(static_cast<void (IIterator::*)(std::string&)>(&IIterator::getValue))},
            {"IFilter::close", slotOf(&IFilter::close)},
            {"IFilter::restrict(set)",
             slotOf(static_cast<void (IFilter::*)(int, const varnu::ISetData*)>(&IFilter::restrict))},
            {"IFilter::restrict(element)",
             slotOf(static_cast<void (IFilter::*)(int, const varnu::IElement*)>(&IFilter::restrict))},
            {"IFilter::restrict(label)", slotOf(static_cast<void (IFilter::*)(int, const char*)>(&IFilter::restrict))},
            {"IFilter::restrict(int)", slotOf(static_cast<void (IFilter::*)(int, int)>(&IFilter::restrict))},
            {"IFilter::print", slotOf(&IFilter::print)},
        };
        // The expected slot counts up within each interface.
        std::string interface;
        // The 0 is never compared: the first entry's owner differs from the still empty name, so
        // the count is set to 2 before the first check. The type is long because the assertion
        // takes both values as one type and slotOf returns long.
        long expected = 0;
        // The owner is cut from the entry's name, "ITuple::clone" giving "ITuple", and a change of
        // owner restarts the count. IElement::asInt, the 25th line, is therefore expected in slot
        // 26, and ITuple::getElement const after it in slot 2 again.
        for (const auto& s : slots) {
            const std::string name(s.first);
            const std::string owner = name.substr(0, name.find("::"));
            if (owner != interface) {
                interface = owner;
                expected = 2;
            }
            // The count advances once per line, after its old value has been handed to the
            // assertion.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(name, expected++, s.second);
        }
    }

    // IScalarData shares its table with its bases (IVarnuObject and IData
    // hold nothing but a table): the destructor, getName and close, the
    // five IData operations, then its own in their declared order.
    void testScalarSlots()
    {
        using varnu::IScalarData;
        using varnu::IElement;
        // Only the operations IScalarData adds are listed, 13 of them for slots 9 to 21, again
        // with the order of the lines as the expectation. The inherited ones are covered
        // indirectly: one more operation in a base would push setValue(double) from 9 to 10 and
        // fail the first check.
        const std::vector<std::pair<const char*, long> > slots = {
            {"setValue(double)", slotOf(static_cast<void (IScalarData::*)(double)>(&IScalarData::setValue))},
            {"setValue(int)", slotOf(static_cast<void (IScalarData::*)(int)>(&IScalarData::setValue))},
            {"setValue(element)",
             slotOf(static_cast<void (IScalarData::*)(const IElement*)>(&IScalarData::setValue))},
            {"setValue(text)", slotOf(static_cast<void (IScalarData::*)(const char*)>(&IScalarData::setValue))},
            {"getValue(double&)", slotOf(static_cast<void (IScalarData::*)(double&)>(&IScalarData::getValue))},
            {"getValue(int&)", slotOf(static_cast<void (IScalarData::*)(int&)>(&IScalarData::getValue))},
            {"getValue(element)", slotOf(static_cast<void (IScalarData::*)(IElement*)>(&IScalarData::getValue))},
            {"getValue(string&)",
             slotOf(static_cast<void (IScalarData::*)(std::string&)>(&IScalarData::getValue))},
            {"createElementValue", slotOf(&IScalarData::createElementValue)},
            {"asInt", slotOf(&IScalarData::asInt)},
            {"asDouble", slotOf(&IScalarData::asDouble)},
            {"asString", slotOf(&IScalarData::asString)},
            {"asElement", slotOf(&IScalarData::asElement)},
        };
        // Slots 0 to 8 belong to the bases: two for the destructor, two for getName and close,
        // five for the IData operations, 2 + 2 + 5 = 9.
        long expected = 9;
        for (const auto& s : slots)
            CPPUNIT_ASSERT_EQUAL_MESSAGE(s.first, expected++, s.second);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(InterfaceLayoutTest);
