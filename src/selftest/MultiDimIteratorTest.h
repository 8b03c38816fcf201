#ifndef DUZO4RAR_MULTIDIMITERATORTEST_H
#define DUZO4RAR_MULTIDIMITERATORTEST_H

#include "testhost/MockIterator.h"
#include "testhost/UnitBaseTest.h"

#include "Common/SmartPtr.h"
#include "Varnu.h"

namespace duzo4rar {

class MultiDimIterator;

// The self-test fixture of the block-fed value iterator (MultiDimIterator)
// over the three-dimensional double identifier "P" of the standard test
// world (90 tuples, the tuple at index i holding i + 1): stepping through
// the ring of block slots, searches inside and beyond the ring, reset,
// tuples, the value kinds, answers of an older request cycle, the ring's
// sizing; then the failures in the three error modes (host errors injected
// into the iterator's mock, an out-of-date iterator, reads without a
// position or of the wrong type) and an iterator reset after a write that a
// later change report leaves running.
//
// The base fixture's set-up and (throwing) error mode unless a test installs
// a user call-back; the gate stays open and the iterator mocks answer on the
// test's thread. Life and threads as UnitBaseTest.
class MultiDimIteratorTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(MultiDimIteratorTest);
    VARNU_SELFTEST(testOutDatedCallBack);
    VARNU_SELFTEST(testReadOnly);
    VARNU_SELFTEST(testAfterLast);
    VARNU_SELFTEST(testDataTypes);
    VARNU_SELFTEST(testSimpleNext);
    VARNU_SELFTEST(testSearchNextMixed);
    VARNU_SELFTEST(testManyBlocksNextAndGetValue);
    VARNU_SELFTEST(testSearchConv);
    VARNU_SELFTEST(testReset);
    VARNU_SELFTEST(testGetTuple);
    VARNU_SELFTEST(testTuple);
    VARNU_SELFTEST(testBrackets);
    VARNU_SELFTEST(testConvenientErrors);
    VARNU_SELFTEST(testBlocks);
    VARNU_SELFTEST(testGettingBlocksErrorThrow);
    VARNU_SELFTEST(testResetErrorThrow);
    VARNU_SELFTEST(testNextErrorThrow);
    VARNU_SELFTEST(testGetTupleErrorThrow);
    VARNU_SELFTEST(testGetValueErrorThrow);
    VARNU_SELFTEST(testGetWrongValueThrow);
    VARNU_SELFTEST(testWrongAsThrow);
    VARNU_SELFTEST(testGettingBlocksErrorIgnore);
    VARNU_SELFTEST(testResetErrorIgnore);
    VARNU_SELFTEST(testNextErrorIgnore);
    VARNU_SELFTEST(testGetTupleErrorIgnore);
    VARNU_SELFTEST(testGetValueErrorIgnore);
    VARNU_SELFTEST(testGetWrongValueIgnore);
    VARNU_SELFTEST(testGettingBlocksErrorClose);
    VARNU_SELFTEST(testResetErrorClose);
    VARNU_SELFTEST(testNextErrorClose);
    VARNU_SELFTEST(testSearchErrorClose);
    VARNU_SELFTEST(testGetTupleErrorClose);
    VARNU_SELFTEST(testGetValueErrorClose);
    VARNU_SELFTEST(testGetWrongValueClose);
    VARNU_SELFTEST(testWrongAsClose);
    VARNU_SELFTEST(testIteratorNOTood);
    CPPUNIT_TEST_SUITE_END();

public:
    // The base fixture's tear-down (the session closed, unless the closing
    // call-back did so), then the mock iterator released: it outlives the
    // session's close. The destructor releases it too, before the base part
    // goes (member order).
    void tearDown() override;

    // initDomainSets3D, the double identifier "P" (getMockData3D, writable,
    // with the gate) opened into m_MultiDim, and an iterator of 4 tuples
    // ahead on it (blocks of 4, a ring of 2 slots); null when that is no
    // MultiDimIterator. m_MockIterator holds its host side. The iterator is
    // the test's to close; the session's close deletes it otherwise.
    MultiDimIterator* setUp3D();
    // The ring's current block, the position in it, the blocks requested
    // and the request cycle, in this order, each assertion named after its
    // field ("current block", ...).
    void checkIterStatus(MultiDimIterator* it, int currentBlock, int currentPosition, int requestedBlocks,
                         int requestCycleNr);

    // Iteration and search.
    void testOutDatedCallBack();
    void testReadOnly();
    void testAfterLast();
    void testDataTypes();
    void testSimpleNext();
    void testSearchNextMixed();
    void testManyBlocksNextAndGetValue();
    void testSearchConv();
    void testReset();
    void testGetTuple();
    void testTuple();
    void testBrackets();
    void testConvenientErrors();
    void testBlocks();

    // Failures, default call-back.
    void testGettingBlocksErrorThrow();
    void testResetErrorThrow();
    void testNextErrorThrow();
    void testGetTupleErrorThrow();
    void testGetValueErrorThrow();
    void testGetWrongValueThrow();
    void testWrongAsThrow();
    // Failures, collecting call-back.
    void testGettingBlocksErrorIgnore();
    void testResetErrorIgnore();
    void testNextErrorIgnore();
    void testGetTupleErrorIgnore();
    void testGetValueErrorIgnore();
    void testGetWrongValueIgnore();
    // Failures, session-closing call-back.
    void testGettingBlocksErrorClose();
    void testResetErrorClose();
    void testNextErrorClose();
    void testSearchErrorClose();
    void testGetTupleErrorClose();
    void testGetValueErrorClose();
    void testGetWrongValueClose();
    void testWrongAsClose();

    void testIteratorNOTood();

    // Not registered: their expectations assume a ring that keeps more
    // blocks than this one does, and do not hold.
    void testNextSearchManyBlocks();
    void testSearch();

    // "P", opened by setUp3D; the session's close gives its reference back.
    varnu::IMultiDimData* m_MultiDim = nullptr;
    // The host side of the iterator setUp3D made.
    Common::SmartPtr<MockBaseIterator> m_MockIterator;
};

} // namespace duzo4rar

#endif
