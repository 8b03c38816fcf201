/*
 * Passes each read of a call through to a borrowed extractor and, on the way, notes the plain int
 * fields in a map. After the dispatch has stopped, even through an exception, number() answers
 * from that map without touching the extractor again.
 */
#include "session/OneWayArguments.h"

namespace duzo4rar {

OneWayArguments::OneWayArguments(TULK::IPacketExtractor& reader) : m_reader(reader), m_numbers() {}

OneWayArguments::~OneWayArguments() {}

bool OneWayArguments::number(int fieldId, int& value) const
{
    // A lookup with find keeps a field that was not read apart from one read as 0; on false, value
    // stays as the caller set it.
    std::map<int, int>::const_iterator it = m_numbers.find(fieldId);
    if (it == m_numbers.end())
        return false;
    value = it->second;
    return true;
}

void OneWayArguments::begin(TULK::FieldNames names)
{
    m_reader.begin(names);
}

void OneWayArguments::end()
{
    // The noted integers outlive the end of the scope, so number() still answers afterwards.
    m_reader.end();
}

void OneWayArguments::extract(const int& fieldId, int& value)
{
    // The read comes first: if it throws, nothing is noted. With field 1 read as 7 and field 2
    // throwing, number(1, v) gives 7 and number(2, v) returns false.
    m_reader.extract(fieldId, value);
    // As the operation would have received it (an absent field leaves the
    // skeleton's initial value).
    m_numbers[fieldId] = value;
}

void OneWayArguments::extract(const int& fieldId, bool& value)
{
    m_reader.extract(fieldId, value);
}

void OneWayArguments::extract(const int& fieldId, double& value)
{
    m_reader.extract(fieldId, value);
}

void OneWayArguments::extract(const int& fieldId, std::string& value)
{
    m_reader.extract(fieldId, value);
}

void OneWayArguments::extract(const int& fieldId, TULK::IRecord& record)
{
    // The record is filled by the inner reader, so its own field 1 cannot overwrite the call's
    // field 1 in the map.
    m_reader.extract(fieldId, record);
}

void OneWayArguments::extract(const int& fieldId, std::vector<int>& values)
{
    m_reader.extract(fieldId, values);
}

void OneWayArguments::extract(const int& fieldId, std::vector<bool>& values)
{
    m_reader.extract(fieldId, values);
}

void OneWayArguments::extract(const int& fieldId, std::vector<double>& values)
{
    m_reader.extract(fieldId, values);
}

void OneWayArguments::extract(const int& fieldId, std::vector<std::string>& values)
{
    m_reader.extract(fieldId, values);
}

void OneWayArguments::beginArray(const int& fieldId, uint64_t& count)
{
    m_reader.beginArray(fieldId, count);
}

void OneWayArguments::extractElement(TULK::IRecord& record)
{
    m_reader.extractElement(record);
}

const TULK::IPacketContext& OneWayArguments::getContext() const
{
    return m_reader.getContext();
}

void OneWayArguments::extractInPlace(const int& fieldId, TULK::PackedList<int>& values)
{
    m_reader.extractInPlace(fieldId, values);
}

void OneWayArguments::extractInPlace(const int& fieldId, TULK::PackedList<double>& values)
{
    m_reader.extractInPlace(fieldId, values);
}

void OneWayArguments::extractEach(const int& fieldId, std::vector<std::string>& values,
                                  std::vector<size_t>& notCarried)
{
    m_reader.extractEach(fieldId, values, notCarried);
}

} // namespace duzo4rar
