#ifndef VARNU_TESTS_UNREADABLECALL_H
#define VARNU_TESTS_UNREADABLECALL_H

#include "TULK/Exceptions.h"
#include "TULK/Packet.h"

#include <string>
#include <vector>

namespace TestSupport {

// The arguments of a one-way call as the transport reads them when a text
// among them cannot be converted into the session's encoding: the leading
// integer fields read as given, every other field throws the transport's
// conversion failure. Served objects get it through notifyPacket.
class UnreadableCall : public TULK::IPacketExtractor {
public:
    UnreadableCall(std::vector<int> numbers, std::string reason) : m_numbers(std::move(numbers)), m_reason(std::move(reason))
    {
    }

    void begin(TULK::FieldNames) override {}
    void end() override {}
    void extract(const int& fieldId, int& value) override
    {
        if (fieldId >= 0 && fieldId < static_cast<int>(m_numbers.size()))
            value = m_numbers[static_cast<size_t>(fieldId)];
        else
            fail();
    }
    void extract(const int&, bool&) override { fail(); }
    void extract(const int&, double&) override { fail(); }
    void extract(const int&, std::string&) override { fail(); }
    void extract(const int&, TULK::IRecord&) override { fail(); }
    void extract(const int&, std::vector<int>&) override { fail(); }
    void extract(const int&, std::vector<bool>&) override { fail(); }
    void extract(const int&, std::vector<double>&) override { fail(); }
    void extract(const int&, std::vector<std::string>&) override { fail(); }
    void beginArray(const int&, uint64_t&) override { fail(); }
    void extractElement(TULK::IRecord&) override { fail(); }
    const TULK::IPacketContext& getContext() const override { throw TULK::RuntimeException("no context"); }
    void extractInPlace(const int&, TULK::PackedList<int>&) override { fail(); }
    void extractInPlace(const int&, TULK::PackedList<double>&) override { fail(); }

private:
    [[noreturn]] void fail() const { throw TULK::RuntimeException(m_reason); }

    std::vector<int> m_numbers;
    std::string m_reason;
};

} // namespace TestSupport

#endif
