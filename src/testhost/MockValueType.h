#ifndef DUZO4RAR_MOCKVALUETYPE_H
#define DUZO4RAR_MOCKVALUETYPE_H

namespace duzo4rar {

// How the test host's iterator and view mocks deliver the values of a data
// mock: which member of each DUVE::Value they read and which block call-back
// they make. Sets deliver no values.
enum MockValueType {
    MockDouble = 0,
    MockInt = 1,
    MockElement = 2,
    MockString = 3,
    MockSet = 4
};

} // namespace duzo4rar

#endif
