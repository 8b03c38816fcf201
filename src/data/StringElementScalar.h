#ifndef DUZO4RAR_STRINGELEMENTSCALAR_H
#define DUZO4RAR_STRINGELEMENTSCALAR_H

#include "data/ElementScalar.h"

namespace duzo4rar {

// The element scalar over a label range: besides elements it takes and
// gives labels (a null or empty label is the empty element). Its value kind
// reads "string element" in cast errors. Ownership, threads and failures as
// ElementScalar.
class StringElementScalar : public ElementScalar {
public:
    StringElementScalar(DUVE::IData* remote, Session* session, const char* name, BaseSet* range);

    // The element of the label: code 5 when the root set or the range lacks
    // it.
    void setValue(const char* label) override;
    void getValue(std::string& label) override;
    // The label, valid until the range's label table changes.
    const std::string& asString() override;
    const char* valuetype() override;

    using ElementScalar::getValue;
    using ElementScalar::setValue;
};

} // namespace duzo4rar

#endif
