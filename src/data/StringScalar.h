#ifndef DUZO4RAR_STRINGSCALAR_H
#define DUZO4RAR_STRINGSCALAR_H

#include "data/BaseScalar.h"

namespace duzo4rar {

// The scalar of host type code 21: a text, taken as a C string (never null:
// code 4) and given as a std::string. A write always goes out as a text
// value (tag 5), whatever tag the host's last answer carried: only the
// tagged member travels. Ownership, threads and failures as BaseScalar.
class StringScalar : public BaseScalar {
public:
    StringScalar(DUVE::IData* remote, Session* session, const char* name);

    varnu::ValueType getValueType() override;
    // Writes the default text; fails alone (code 5), sending nothing, where
    // the default is a text the session's encoding could not carry.
    void empty() override;
    void setValue(const char* text) override;
    void getValue(std::string& text) override;
    const std::string& asString() override;

    using BaseScalar::getValue;
    using BaseScalar::setValue;
};

} // namespace duzo4rar

#endif
