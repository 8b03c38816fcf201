#ifndef VARNU_VECTORASSERTIONS_H
#define VARNU_VECTORASSERTIONS_H

#include <cppunit/TestAssert.h>

#include <sstream>
#include <string>
#include <vector>

// Vectors compare element-wise in CppUnit's equality assertions and print as
// "[a, b]".
namespace CppUnit {
template <class T>
struct assertion_traits<std::vector<T> > {
    static bool equal(const std::vector<T>& a, const std::vector<T>& b) { return a == b; }
    static std::string toString(const std::vector<T>& v)
    {
        std::ostringstream out;
        out << "[";
        for (size_t i = 0; i < v.size(); ++i)
            out << (i ? ", " : "") << v[i];
        out << "]";
        return out.str();
    }
};
} // namespace CppUnit

#endif
