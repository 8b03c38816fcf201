#ifndef DUZO4RAR_LABELELEMENTSPACETESTACCESS_H
#define DUZO4RAR_LABELELEMENTSPACETESTACCESS_H

#include "sets/LabelElementSpace.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace duzo4rar {

// The one way into a LabelElementSpace's temporary lists that our own tests
// read: the lists as they stand, the lookup among them through the index,
// and the same lookups answered by a scan of the lists, which the tests hold
// the index to. Every call reads the space directly, takes no lock and must
// run while no answer of the host changes the lists (the application's
// thread, outside a flush).
class LabelElementSpaceTestAccess {
public:
    // The temporary labels in use with their numbers, in list order.
    static std::vector<std::pair<std::string, ElNr> > temporaries(const LabelElementSpace& s)
    {
        std::vector<std::pair<std::string, ElNr> > all;
        for (int i = 0; i < s.m_temporaryCount; ++i)
            all.emplace_back(s.m_temporaryLabels[static_cast<std::size_t>(i)],
                             s.m_temporaryNumbers[static_cast<std::size_t>(i)]);
        return all;
    }

    // The temporary number of label, through the index; NoElementNr.
    static ElNr indexed(const LabelElementSpace& s, const char* label) { return s.findTemporary(label); }

    // The same by a scan of the labels in use: the first equal ignoring case.
    static ElNr scanned(const LabelElementSpace& s, const char* label)
    {
        for (int i = 0; i < s.m_temporaryCount; ++i) {
            if (CIEqual(s.m_temporaryLabels[static_cast<std::size_t>(i)].c_str(), label))
                return s.m_temporaryNumbers[static_cast<std::size_t>(i)];
        }
        return NoElementNr;
    }

    // The label of the temporary number n by a scan; null when no label in
    // use has it.
    static const std::string* scannedLabel(const LabelElementSpace& s, ElNr n)
    {
        for (int i = 0; i < s.m_temporaryCount; ++i) {
            if (s.m_temporaryNumbers[static_cast<std::size_t>(i)] == n)
                return &s.m_temporaryLabels[static_cast<std::size_t>(i)];
        }
        return nullptr;
    }
};

} // namespace duzo4rar

#endif
