/*
 * Reads typed fields by id from a packet's body, checking lengths against the enclosing bytes
 * before decoding. begin opens a scope over the body or a nested record, find locates a field in
 * the innermost scope, the extract methods decode its payload, and end closes the scope. Nested
 * records read themselves through the same reader, which readNested prepares for their begin. An
 * absent field leaves the caller's value untouched; malformed bytes raise RuntimeException, and
 * misuse of the reader raises InvalidUseException.
 */
#include "PacketReader.h"

#include "WireFormat.h"

#include "TULK/Exceptions.h"

#include <iterator>

namespace TULK {
namespace impl {

namespace {

// Reads packed little-endian values of T from bytes of any alignment, so a
// vector can be filled straight from a packet without zero-filling it first.
template <class T>
class PackedIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;

    explicit PackedIterator(const uint8_t* p) : m_p(p) {}
    // Returns a value, not a reference: the bytes may be unaligned, so there is no T in memory to
    // refer to, and memcpy is the valid way to read them.
    T operator*() const
    {
        T v;
        std::memcpy(&v, m_p, sizeof v);
        return v;
    }
    PackedIterator& operator++()
    {
        m_p += sizeof(T);
        return *this;
    }
    PackedIterator operator++(int)
    {
        PackedIterator old = *this;
        m_p += sizeof(T);
        return old;
    }
    PackedIterator& operator--()
    {
        m_p -= sizeof(T);
        return *this;
    }
    PackedIterator& operator+=(difference_type n)
    {
        // sizeof is unsigned; without the cast a negative n would be converted to a huge unsigned
        // number before the multiplication.
        m_p += n * static_cast<difference_type>(sizeof(T));
        return *this;
    }
    PackedIterator operator+(difference_type n) const { return PackedIterator(*this) += n; }
    T operator[](difference_type n) const { return *(*this + n); }
    bool operator<(const PackedIterator& o) const { return m_p < o.m_p; }
    // The distance is in elements, not bytes: two double positions 24 bytes apart are 3 apart.
    // With the random-access category this lets the vector learn its size before it copies.
    difference_type operator-(const PackedIterator& o) const
    {
        return (m_p - o.m_p) / static_cast<difference_type>(sizeof(T));
    }
    bool operator==(const PackedIterator& o) const { return m_p == o.m_p; }
    bool operator!=(const PackedIterator& o) const { return m_p != o.m_p; }

private:
    const uint8_t* m_p;
};

// count is in elements, and the caller must have checked that p has count * sizeof(T) bytes behind
// it. Old contents are replaced; a count of 0 empties the vector.
template <class T>
void assignPacked(std::vector<T>& values, const uint8_t* p, size_t count)
{
    // Element by element straight into the vector's new memory: a block
    // copy would need resize first, whose zero-fill costs as much again.
    values.assign(PackedIterator<T>(p), PackedIterator<T>(p + count * sizeof(T)));
}

} // namespace

// The body is not copied, so it must outlive the reader. The core may be null; only getCore
// objects to that.
PacketReader::PacketReader(const uint8_t* body, size_t size, const TextCodec& codec, IConnection* connection, ICore* core)
    : m_data(body), m_size(size), m_codec(codec), m_connection(connection), m_core(core), m_depth(0),
      m_nestedPending(false), m_nestedBegin(0), m_nestedEnd(0), m_malformed(false)
{
}

PacketReader::~PacketReader() = default;

// The flag and text are set before the throw, so the failure stays recorded in the reader even if
// a record's own code catches the exception.
void PacketReader::malformed(const std::string& what)
{
    m_malformed = true;
    m_problem = "malformed packet: " + what;
    throw RuntimeException(m_problem);
}

// While a nested record is announced but has not called begin, the top of the stack is still its
// parent; reading then would take the parent's fields for the record's, so it is refused.
PacketReader::Scope& PacketReader::current()
{
    if (m_depth == 0 || m_nestedPending)
        throw InvalidUseException("packet field read outside begin/end");
    return m_stack[m_depth - 1];
}

void PacketReader::begin(FieldNames names)
{
    if (!names)
        throw InvalidUseException("packet scope begun without a field-name list");
    size_t b;
    size_t e;
    // A pending nested range comes first and is used up here, so one announcement opens one scope.
    // Without one, only the outermost scope may be opened, and it spans the whole body.
    if (m_nestedPending) {
        m_nestedPending = false;
        b = m_nestedBegin;
        e = m_nestedEnd;
    } else if (m_depth == 0) {
        b = 0;
        e = m_size;
    } else {
        throw InvalidUseException("packet scope begun outside a record field");
    }
    // The stack's size is the nesting limit; going past it would write beyond the last scope.
    if (m_depth >= m_stack.size())
        malformed("records nested too deep");
    m_stack[m_depth++] = Scope{b, e, b, false, 0, 0, 0};
}

// Fields left unread are no error, so a record can skip fields it does not know.
void PacketReader::end()
{
    if (m_depth == 0 || m_nestedPending)
        throw InvalidUseException("packet scope ended without begin");
    --m_depth;
}

// Sets payload and length only when it returns true. With fields 1, 2, 3 read in the order 1, 3,
// 2, the cursor stands at the end after 3; the first pass finds nothing, and the second starts at
// the beginning, steps over 1 and finds 2. The cursor rests on a field boundary throughout, which
// is what lets a scan resume from it.
bool PacketReader::find(int fieldId, uint8_t expectedType, size_t& payload, uint32_t& length)
{
    Scope& s = current();
    // Cast to unsigned for the comparison below, -1 would match the id 4294967295.
    if (fieldId < 0)
        return false;
    // Fields are normally read in the order they were written: scan on from
    // the cursor, then wrap round once.
    for (int pass = 0; pass < 2; ++pass) {
        size_t pos = pass == 0 ? s.cursor : s.begin;
        size_t stop = pass == 0 ? s.end : s.cursor;
        while (pos < stop) {
            // Also keeps the subtraction in the length check below from wrapping.
            if (s.end - pos < wire::kFieldHeader)
                malformed("truncated field header");
            // A header is the type at offset 0, the id at 1 and the payload's length at 5.
            uint8_t type = m_data[pos];
            uint32_t id = wire::getU32(m_data + pos + 1);
            uint32_t len = wire::getU32(m_data + pos + 5);
            size_t start = pos + wire::kFieldHeader;
            // Compared with the bytes left rather than by adding first, so that a huge length
            // cannot overflow the sum.
            if (len > s.end - start)
                malformed("field " + std::to_string(id) + " exceeds its scope");
            size_t next = start + len;
            if (id == static_cast<uint32_t>(fieldId)) {
                // The right id with another type is an error, not an absent field: the two sides
                // disagree about the record.
                if (type != expectedType)
                    malformed("field " + std::to_string(id) + " is a " + wire::fieldTypeName(type) + ", expected a " +
                              wire::fieldTypeName(expectedType));
                s.cursor = next;
                payload = start;
                length = len;
                return true;
            }
            pos = next;
        }
    }
    return false;
}

void PacketReader::extract(const int& fieldId, int& value)
{
    size_t p;
    uint32_t n;
    if (!find(fieldId, wire::kInt, p, n))
        return;
    if (n != 4)
        malformed("int of wrong length");
    value = wire::getI32(m_data + p);
}

void PacketReader::extract(const int& fieldId, bool& value)
{
    size_t p;
    uint32_t n;
    if (!find(fieldId, wire::kBool, p, n))
        return;
    // Only the bytes 0 and 1 are accepted; the length is tested first, so that an empty payload is
    // not read.
    if (n != 1 || m_data[p] > 1)
        malformed("invalid bool");
    value = m_data[p] != 0;
}

void PacketReader::extract(const int& fieldId, double& value)
{
    size_t p;
    uint32_t n;
    if (!find(fieldId, wire::kDouble, p, n))
        return;
    if (n != 8)
        malformed("double of wrong length");
    std::memcpy(&value, m_data + p, 8);
}

void PacketReader::extract(const int& fieldId, std::string& value)
{
    size_t p;
    uint32_t n;
    if (!find(fieldId, wire::kString, p, n))
        return;
    m_codec.fromWire(reinterpret_cast<const char*>(m_data + p), n, value, m_converter);
}

// Announces the byte range, then lets the record call begin and end itself; its begin picks the
// range up.
void PacketReader::readNested(IRecord& record, size_t begin, size_t end)
{
    size_t depth = m_depth;
    m_nestedPending = true;
    m_nestedBegin = begin;
    m_nestedEnd = end;
    try {
        record.extractSelf(*this);
    } catch (...) {
        m_nestedPending = false;
        throw;
    }
    // Still pending means that the record never called begin; another depth means that its begin
    // and end calls do not balance. Either would make the parent's next reads work on the wrong
    // scope.
    if (m_nestedPending || m_depth != depth) {
        m_nestedPending = false;
        throw InvalidUseException("record did not read exactly one begin/end scope");
    }
}

void PacketReader::extract(const int& fieldId, IRecord& record)
{
    size_t p;
    uint32_t n;
    if (!find(fieldId, wire::kRecord, p, n))
        return;
    readNested(record, p, p + n);
}

void PacketReader::extract(const int& fieldId, std::vector<int>& values)
{
    size_t p;
    uint32_t n;
    if (!find(fieldId, wire::kIntList, p, n))
        return;
    // A list carries no count; it follows from the length: 12 bytes are 3 ints, 10 bytes are an
    // error.
    if (n % 4 != 0)
        malformed("int list of wrong length");
    assignPacked(values, m_data + p, n / 4);
}

void PacketReader::extract(const int& fieldId, std::vector<bool>& values)
{
    size_t p;
    uint32_t n;
    if (!find(fieldId, wire::kBoolList, p, n))
        return;
    // Each bool takes one byte, so the length is the count. A bad byte throws with the earlier
    // elements already overwritten.
    values.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t b = m_data[p + i];
        if (b > 1)
            malformed("invalid bool in list");
        values[i] = b != 0;
    }
}

void PacketReader::extract(const int& fieldId, std::vector<double>& values)
{
    size_t p;
    uint32_t n;
    if (!find(fieldId, wire::kDoubleList, p, n))
        return;
    if (n % 8 != 0)
        malformed("double list of wrong length");
    assignPacked(values, m_data + p, n / 8);
}

void PacketReader::extract(const int& fieldId, std::vector<std::string>& values)
{
    readStrings(fieldId, values, nullptr);
}

// Indexes of strings the codec cannot convert are appended to notCarried, which is not cleared
// first. Those strings keep their slots in values, so the indexes fit both lists.
void PacketReader::extractEach(const int& fieldId, std::vector<std::string>& values, std::vector<size_t>& notCarried)
{
    readStrings(fieldId, values, &notCarried);
}

void PacketReader::readStrings(int fieldId, std::vector<std::string>& values, std::vector<size_t>* notCarried)
{
    size_t p;
    uint32_t n;
    if (!find(fieldId, wire::kStringList, p, n))
        return;
    if (n < 4)
        malformed("string list without a count");
    uint32_t count = wire::getU32(m_data + p);
    size_t pos = p + 4;
    size_t end = p + n;
    // Each string needs at least its 4-byte length, so a 24-byte payload can hold 5 at most.
    // Checking this before the resize keeps a false count from allocating memory out of proportion
    // to the packet.
    if (count > (end - pos) / 4)
        malformed("string list count " + std::to_string(count) + " exceeds its bytes");
    values.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Needed despite the count check, since earlier strings may have used up the bytes that
        // later lengths need.
        if (end - pos < 4)
            malformed("string list truncated");
        uint32_t len = wire::getU32(m_data + pos);
        pos += 4;
        if (len > end - pos)
            malformed("string exceeds its list");
        const char* text = reinterpret_cast<const char*>(m_data + pos);
        if (!notCarried)
            m_codec.fromWire(text, len, values[i], m_converter);
        else if (!m_codec.tryFromWire(text, len, values[i], m_converter))
            notCarried->push_back(i);
        pos += len;
    }
}

// Passes the payload's address and element count on instead of copying elements here: 24 bytes of
// doubles give a count of 3.
template <class T>
void PacketReader::readInPlace(int fieldId, uint8_t type, PackedList<T>& values)
{
    size_t p;
    uint32_t n;
    if (!find(fieldId, type, p, n))
        return;
    if (n % sizeof(T) != 0)
        malformed(std::string(wire::fieldTypeName(type)) + " of wrong length");
    values = PackedList<T>::at(m_data + p, n / sizeof(T));
}

void PacketReader::extractInPlace(const int& fieldId, PackedList<int>& values)
{
    readInPlace(fieldId, wire::kIntList, values);
}

void PacketReader::extractInPlace(const int& fieldId, PackedList<double>& values)
{
    readInPlace(fieldId, wire::kDoubleList, values);
}

// Opens an array whose elements extractElement then reads one by one. An absent field leaves count
// as it was, so the caller must set it beforehand.
void PacketReader::beginArray(const int& fieldId, uint64_t& count)
{
    Scope& s = current();
    if (s.inArray && s.arrayRemaining > 0)
        throw InvalidUseException("record array begun while another is short of elements");
    // Cleared before the search, so that after an absent field extractElement throws instead of
    // going on with an earlier array.
    s.inArray = false;
    size_t p;
    uint32_t n;
    if (!find(fieldId, wire::kRecordArray, p, n))
        return;
    if (n < 4)
        malformed("record array without a count");
    uint32_t elements = wire::getU32(m_data + p);
    // Each element has a 4-byte length of its own: with n = 24, 20 bytes follow the count and at
    // most 5 elements fit.
    if (elements > (n - 4) / 4)
        malformed("record array count " + std::to_string(elements) + " exceeds its bytes");
    Scope& t = m_stack[m_depth - 1];
    // The array keeps its own position beside the cursor, which find has already moved past the
    // whole field; other fields of the scope can therefore be read between elements.
    t.inArray = true;
    t.arrayPos = p + 4;
    t.arrayEnd = p + n;
    t.arrayRemaining = elements;
    count = elements;
}

void PacketReader::extractElement(IRecord& record)
{
    Scope& s = current();
    if (!s.inArray || s.arrayRemaining == 0)
        throw InvalidUseException("record array element read beyond the array");
    if (s.arrayEnd - s.arrayPos < 4)
        malformed("record array truncated");
    uint32_t len = wire::getU32(m_data + s.arrayPos);
    size_t start = s.arrayPos + 4;
    if (len > s.arrayEnd - start)
        malformed("record exceeds its array");
    // Advanced by the stated length before the record is read, so the next element is found even
    // if this record leaves fields unread.
    s.arrayPos = start + len;
    --s.arrayRemaining;
    // The stack may grow while the record reads itself; s is not used after.
    readNested(record, start, start + len);
}

const IPacketContext& PacketReader::getContext() const
{
    return *this;
}

// Returned as it was given to the constructor, null included, unlike getCore, which throws when
// there is none.
IConnection* PacketReader::getConnection() const
{
    return m_connection;
}

ICore* PacketReader::getCore() const
{
    if (!m_core)
        throw InvalidUseException("object references cannot be read from this packet");
    return m_core;
}

} // namespace impl
} // namespace TULK
