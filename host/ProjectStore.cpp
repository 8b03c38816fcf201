/*
 * Keeps one project's sets, element spaces, scalars and sparse identifiers in memory and answers
 * reads and writes on them. The constructor builds the items from a description; afterwards they
 * stay in place, so Item pointers can serve as handles. Operations on values and elements take
 * m_lock once and call helpers that expect it held, since the mutex is not recursive. Identifiers
 * are reached through a Selection, made by select, which maps the free positions a caller sees to
 * full tuples. Modifications end in changed or spaceChanged, which fill the subscribed feeds that
 * takeChanges empties.
 */
#include "ProjectStore.h"

#include "Common/CharSetConverter.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace e8host {

namespace {

using Lock = std::lock_guard<std::mutex>;

// Double is the default branch, here and in tagOf, so a kind added to ValueKind without a case of
// its own would be treated as a double.
int typeOfScalar(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Int:
        return kIntScalarType;
    case ValueKind::Element:
        return kElementScalarType;
    case ValueKind::String:
        return kStringScalarType;
    default:
        return kDoubleScalarType;
    }
}

// Shifts the scalar type into the multi-dimensional types. This works only while both groups of
// constants list the value kinds in the same order and spacing.
int typeOfIdentifier(ValueKind kind)
{
    return typeOfScalar(kind) - kIntScalarType + kIntMultiDimType;
}

int tagOf(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Int:
        return kIntTag;
    case ValueKind::Element:
        return kElementTag;
    case ValueKind::String:
        return kStringTag;
    default:
        return kDoubleTag;
    }
}

// The three kind constants are bit masks that match a group of types; a filter of another value
// must equal the type exactly. kScalarsKind lets integer and string scalars through,
// kIntScalarType just the former.
bool passesKindFilter(int type, int filter)
{
    if (filter == kAnyKind)
        return true;
    if (filter == kSetsKind || filter == kScalarsKind || filter == kMultiDimKind)
        return (type & filter) != 0;
    return type == filter;
}

// Whether values of the C++ type T may be written to an identifier of this kind. int serves
// integers and element numbers alike, so the range of an element value needs a check of its own,
// in checkValues.
template <class T>
bool fitsKind(ValueKind kind);
template <>
bool fitsKind<double>(ValueKind kind)
{
    return kind == ValueKind::Double;
}
template <>
bool fitsKind<int>(ValueKind kind)
{
    return kind == ValueKind::Int || kind == ValueKind::Element;
}
template <>
bool fitsKind<std::string>(ValueKind kind)
{
    return kind == ValueKind::String;
}

std::string temporaryNumber(int number)
{
    return "flushed temporary element number " + std::to_string(number) + ": it was never realised";
}

// Appends the value alone, to the vector that matches the kind. The caller adds the tuple, because
// it may leave out fixed positions or take the value back.
void appendValue(const Entries& entries, size_t i, ProjectStore::Block& block)
{
    switch (entries.kind()) {
    case ValueKind::Double:
        block.doubles.push_back(entries.doubleAt(i));
        break;
    case ValueKind::String:
        block.strings.push_back(entries.stringAt(i));
        break;
    default:
        block.ints.push_back(entries.intAt(i));
    }
}

// Sets the tag and just the field that goes with it; find passes a record already filled with
// defaults, so the other fields are defined too.
void copyValue(const Entries& entries, size_t i, DUVE::Valuerecord& value)
{
    value.type = tagOf(entries.kind());
    switch (entries.kind()) {
    case ValueKind::Double:
        value.dval = entries.doubleAt(i);
        break;
    case ValueKind::String:
        value.sval = entries.stringAt(i);
        break;
    default:
        value.ival = entries.intAt(i);
    }
}

} // namespace

// --- Selection ---------------------------------------------------------------

int ProjectStore::Selection::freeCount() const
{
    // The dimension a client sees: with fixed as {free, 7, free} it is 2.
    return static_cast<int>(std::count(fixed.begin(), fixed.end(), ElementNumbers::kFree));
}

// Merges the caller's numbers into the fixed ones from left to right: with fixed {free, 7, free},
// the tuple {3, 9} becomes {3, 7, 9}. freeTuple must hold freeCount() numbers and full must have
// room for every position; neither is checked here.
void ProjectStore::Selection::expand(const int* freeTuple, int* full) const
{
    int k = 0;
    for (size_t p = 0; p < fixed.size(); ++p)
        full[p] = fixed[p] == ElementNumbers::kFree ? freeTuple[k++] : fixed[p];
}

// True when nothing is fixed and nothing restricted. Free and full tuples are then the same, so
// callers skip the test per entry and use tuples as they come.
bool ProjectStore::Selection::whole() const
{
    for (size_t p = 0; p < fixed.size(); ++p) {
        if (fixed[p] != ElementNumbers::kFree || restrictedTo[p])
            return false;
    }
    return true;
}

size_t ProjectStore::Block::size() const
{
    // An identifier has one kind, so at most one of the vectors is filled and the largest size is
    // the number of entries.
    return std::max(doubles.size(), std::max(ints.size(), strings.size()));
}

void ProjectStore::Block::clear()
{
    tuples.clear();
    doubles.clear();
    ints.clear();
    strings.clear();
}

// --- building ----------------------------------------------------------------

ProjectStore::ProjectStore(const ProjectDescription& description) : m_name(description.name), m_procedures(description.procedures)
{
    // The order of the sections matters: requireSet finds what has been added so far, so a
    // subset's parent must come before it, and the sets come before the scalars and identifiers
    // that refer to them. No lock is taken, as no other thread can reach the store yet.
    m_integers.name = "Integers";
    m_integers.readOnly = true;

    for (const ProjectDescription::LabelRootSet& root : description.rootSets) {
        std::unique_ptr<LabelSpace> space(new LabelSpace());
        space->name = root.name;
        space->labels = root.labels;
        // Index 0 exists even for a root set without labels, so that 0 can stand for the empty
        // element and the flag vector is never empty.
        if (space->labels.empty())
            space->labels.push_back("");
        space->labels[0].clear();
        space->member.assign(space->labels.size(), 0);
        for (size_t n = 1; n < space->labels.size(); ++n) {
            if (space->labels[n].empty())
                continue;
            // Labels are keyed by nameOf, so two labels that are equal under it fail the build
            // even if they are spelled differently.
            if (!space->numbers.emplace(nameOf(space->labels[n]), static_cast<int>(n)).second)
                throw std::invalid_argument(root.name + ": the label '" + space->labels[n] + "' twice");
            space->member[n] = 1;
        }
        Item* item = addItem(root.name, kLabelRootSetType);
        // The raw pointer is taken before the unique_ptr moves into m_spaces. The move leaves the
        // LabelSpace at its address, so the pointer stays valid for this item and for the subsets
        // that copy it.
        item->space = space.get();
        space->rootSet = item;
        m_spaces[nameOf(root.name)] = std::move(space);
    }
    for (const ProjectDescription::SubSet& sub : description.subSets) {
        const Item* parent = requireSet(sub.parent);
        Item* item = addItem(sub.name, isIntegerSet(parent) ? kIntegerSubSetType : kLabelSubSetType);
        item->parent = parent;
        item->space = parent->space;
        for (size_t i = 0; i < sub.elements.size(); ++i) {
            // Strictly ascending also means no duplicates: {3, 5, 5} fails at the third element.
            // Later code relies on it, as contains searches binarily, insertElements merges sorted
            // lists and indexElements takes the smallest and largest number from the two ends.
            if (!contains(parent, sub.elements[i]) || (i > 0 && sub.elements[i] <= sub.elements[i - 1]))
                throw std::invalid_argument(sub.name + ": elements must be ascending elements of " + sub.parent);
        }
        item->elements = sub.elements;
        indexElements(item);
    }
    for (const ProjectDescription::Scalar& scalar : description.scalars) {
        Item* item = addItem(scalar.name, typeOfScalar(scalar.kind));
        item->kind = scalar.kind;
        item->readOnly = scalar.readOnly;
        if (scalar.kind == ValueKind::Element)
            item->range = requireSet(scalar.range);
        item->value = defaultValue(item);
        item->value.dval = scalar.doubleValue;
        item->value.ival = scalar.intValue;
        item->value.sval = scalar.text;
    }
    for (const ProjectDescription::Identifier& identifier : description.identifiers) {
        // Tuples are later indexed by the position in domains without another check, so the two
        // dimensions have to agree here.
        if (!identifier.entries || identifier.entries->dimension() != static_cast<int>(identifier.domains.size()))
            throw std::invalid_argument(identifier.name + ": one domain set per position");
        Item* item = addItem(identifier.name, typeOfIdentifier(identifier.entries->kind()));
        item->kind = identifier.entries->kind();
        item->readOnly = identifier.readOnly;
        for (const std::string& domain : identifier.domains)
            item->domains.push_back(requireSet(domain));
        if (item->kind == ValueKind::Element)
            item->range = requireSet(identifier.range);
        // A copy of its own: the description's entries are shared and const, and what is written
        // to this store must not show up when the project is built again.
        item->entries.reset(new Entries(*identifier.entries));
        // A default value is no entry, in the description as in a write.
        item->entries->removeDefaults();
    }
    for (const ProjectDescription::Procedure& procedure : m_procedures) {
        // Resolving the names now turns a wrong one into a failed build instead of a failed run.
        // sumSource and sumTarget matter just for a Sum without arguments.
        std::vector<std::string> names = procedure.arguments;
        if (procedure.work == ProjectDescription::Work::Sum && names.empty()) {
            names.push_back(procedure.sumSource);
            names.push_back(procedure.sumTarget);
        }
        for (const std::string& name : names) {
            if (!lookupLocked(name))
                throw std::invalid_argument(procedure.name + ": no identifier '" + name + "'");
        }
    }
}

ProjectStore::~ProjectStore() {}

// Names equal under nameOf clash, and the name of the built-in integers is reserved although it is
// not in m_byName. Items are allocated one by one, so the returned pointer survives later growth
// of m_items.
ProjectStore::Item* ProjectStore::addItem(const std::string& name, int type)
{
    if (m_byName.count(nameOf(name)) || nameOf(name) == nameOf(m_integers.name))
        throw std::invalid_argument("the name '" + name + "' twice");
    m_items.emplace_back(new Item());
    Item* item = m_items.back().get();
    item->name = name;
    item->type = type;
    m_byName[nameOf(name)] = item;
    return item;
}

// Gives null for an unknown name and also for the built-in integer set, which callers have to
// match themselves.
ProjectStore::Item* ProjectStore::lookupLocked(const std::string& name) const
{
    auto it = m_byName.find(nameOf(name));
    return it == m_byName.end() ? nullptr : it->second;
}

const ProjectStore::Item* ProjectStore::requireSet(const std::string& name) const
{
    if (nameOf(name) == nameOf(m_integers.name))
        return &m_integers;
    const Item* item = lookupLocked(name);
    if (!item || !item->isSet())
        throw std::invalid_argument("no set '" + name + "'");
    return item;
}

// Words a number for a refusal: the label in a label set, the value in an integer set, and the
// bare number when it stands for nothing there. It can therefore be called with numbers that have
// just failed a check.
std::string ProjectStore::shownElement(const Item* set, int number) const
{
    if (number == ElementNumbers::kEmpty)
        return "the empty element";
    if (isIntegerSet(set)) {
        if (ElementNumbers::isInteger(number))
            return "the integer " + std::to_string(number - ElementNumbers::kIntegerOffset);
    } else if (set->space && number > 0 && static_cast<size_t>(number) < set->space->labels.size() &&
               !set->space->labels[static_cast<size_t>(number)].empty()) {
        // The first 64 bytes of a long label, cut at a character's start.
        const std::string& label = set->space->labels[static_cast<size_t>(number)];
        const size_t shown = 64;
        if (label.size() <= shown)
            return "'" + label + "'";
        // The byte at cut is the first one left out. A three-byte character that starts at byte 63
        // has a continuation byte at 64, so cut steps back to 63 and the character is dropped
        // whole.
        size_t cut = shown;
        while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80)
            --cut;
        return "'" + label.substr(0, cut) + "... (" + std::to_string(label.size()) + " bytes)'";
    }
    return "element number " + std::to_string(number);
}

bool ProjectStore::isIntegerSet(const Item* set) const
{
    return set == &m_integers || set->type == kIntegerSubSetType;
}

// Rebuilds a subset's table for direct lookup. contains, containsAll and rangeOf rely on the
// table, so this must follow every change of elements; while the table is empty, membership is
// searched in elements instead.
void ProjectStore::indexElements(Item* set)
{
    set->memberFlags.clear();
    set->memberBase = 0;
    const std::vector<int>& elements = set->elements;
    if (elements.empty())
        return;
    // A flag a number is worth it while the numbers are not much sparser
    // than one in eight.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(elements.back()) - elements.front()) + 1;
    // Elements {10, 12, 5000} span 4991 numbers against a limit of 8 * 3 + 4096 = 4120, so they
    // get no table; with 4000 as the last element the span is 3991 and they do.
    if (span > 8 * static_cast<uint64_t>(elements.size()) + 4096)
        return;
    set->memberBase = elements.front();
    set->memberFlags.assign(static_cast<size_t>(span), 0);
    for (int n : elements)
        set->memberFlags[static_cast<uint32_t>(n) - static_cast<uint32_t>(set->memberBase)] = 1;
}

bool ProjectStore::contains(const Item* set, int number) const
{
    long hint = -1;
    return contains(set, number, hint);
}

// Tries the cheapest test the set offers: the integer range, the root set's flags, the subset's
// table, and last a search in the sorted elements. Only that search uses hint, the index of the
// last hit or -1 before the first, so a caller needs a separate hint for each set it checks.
bool ProjectStore::contains(const Item* set, int number, long& hint) const
{
    if (set == &m_integers)
        return ElementNumbers::isInteger(number);
    if (set->type == kLabelRootSetType)
        return number > 0 && static_cast<size_t>(number) < set->space->member.size() && set->space->member[number];
    if (!set->memberFlags.empty()) {
        // Unsigned: a number below the base wraps far above the flags.
        const uint32_t offset = static_cast<uint32_t>(number) - static_cast<uint32_t>(set->memberBase);
        return offset < set->memberFlags.size() && set->memberFlags[offset];
    }
    const std::vector<int>& elements = set->elements;
    const long size = static_cast<long>(elements.size());
    if (hint >= 0 && hint < size && elements[static_cast<size_t>(hint)] == number)
        return true;
    // Covers ascending input: after a hit at index 4, the number at index 5 is found without a
    // search. With the starting hint of -1 this looks at the first element.
    if (hint + 1 >= 0 && hint + 1 < size && elements[static_cast<size_t>(hint + 1)] == number) {
        ++hint;
        return true;
    }
    const auto found = std::lower_bound(elements.begin(), elements.end(), number);
    if (found == elements.end() || *found != number)
        return false;
    hint = found - elements.begin();
    return true;
}

// Describes the set as a run of consecutive numbers, if it is one. False just means the quick
// range test cannot be used: a label root set gets false even when its members happen to be
// consecutive.
bool ProjectStore::rangeOf(const Item* set, uint32_t& first, uint32_t& count) const
{
    if (set == &m_integers) {
        first = static_cast<uint32_t>(ElementNumbers::kFirstInteger);
        count = static_cast<uint32_t>(ElementNumbers::kLastInteger - ElementNumbers::kFirstInteger) + 1;
        return true;
    }
    // Flags are built from the first element to the last: as many flags as
    // elements is a range.
    if (set->type == kLabelRootSetType || set->memberFlags.empty() || set->memberFlags.size() != set->elements.size())
        return false;
    // {5, 6, 7} arrives here, with three flags for three elements; {5, 7} has three flags for two
    // elements and was turned away above.
    first = static_cast<uint32_t>(set->memberBase);
    count = static_cast<uint32_t>(set->memberFlags.size());
    return true;
}

namespace {

// Whether every position q of the count tuples of k numbers lies in
// [first[q], first[q] + size[q]): unsigned, so a number below first wraps
// far above size. No branch per number, so the compiler vectorises it; K is
// k where it is known at compile time (the common dimensions), 0 otherwise.
template <size_t K>
bool inRangesOf(const int* tuples, size_t count, size_t k, const uint32_t* first, const uint32_t* size)
{
    const size_t width = K ? K : k;
    uint32_t outside = 0;
    for (size_t i = 0; i < count; ++i) {
        // With first 5 and size 3, the number 7 gives 2 and is inside, 8 gives 3 and is outside,
        // and 4 wraps to 4294967295 and is outside too.
        for (size_t q = 0; q < width; ++q)
            outside |= static_cast<uint32_t>(static_cast<uint32_t>(tuples[i * width + q]) - first[q] >= size[q]);
    }
    return outside == 0;
}

// Picks a version with a constant inner loop for one to three positions. When a view has fixed
// every position, k is 0: the general version then looks at no numbers and answers true.
bool inRanges(const int* tuples, size_t count, size_t k, const uint32_t* first, const uint32_t* size)
{
    switch (k) {
    case 1:
        return inRangesOf<1>(tuples, count, k, first, size);
    case 2:
        return inRangesOf<2>(tuples, count, k, first, size);
    case 3:
        return inRangesOf<3>(tuples, count, k, first, size);
    default:
        return inRangesOf<0>(tuples, count, k, first, size);
    }
}

} // namespace

// Bulk form of contains for one position of packed tuples. It reads numbers[0], numbers[stride]
// and so on, so position 1 of triples is passed as the data plus 1 with stride 3. It tells whether
// all are members, not which one fails.
bool ProjectStore::containsAll(const Item* set, const int* numbers, size_t count, size_t stride) const
{
    uint32_t first = 0;
    uint32_t size = 0;
    if (rangeOf(set, first, size)) {
        uint32_t outside = 0;
        for (size_t i = 0; i < count; ++i)
            outside |= static_cast<uint32_t>(static_cast<uint32_t>(numbers[i * stride]) - first >= size);
        return outside == 0;
    }
    // The members as flags by number from base.
    const char* flags = nullptr;
    size_t flagCount = 0;
    uint32_t base = 0;
    if (set->type == kLabelRootSetType) {
        // Number 0, the empty element, is never a member.
        flags = set->space->member.data();
        flagCount = set->space->member.size();
    } else if (!set->memberFlags.empty()) {
        base = static_cast<uint32_t>(set->memberBase);
        flags = set->memberFlags.data();
        flagCount = set->memberFlags.size();
    } else {
        long hint = -1;
        for (size_t i = 0; i < count; ++i) {
            if (!contains(set, numbers[i * stride], hint))
                return false;
        }
        return true;
    }
    if (flagCount == 0)
        return count == 0;
    bool all = true;
    for (size_t i = 0; i < count; ++i) {
        const size_t offset = static_cast<uint32_t>(numbers[i * stride]) - base;
        // Both sides of & are evaluated, so the index is clamped to the last flag: an offset
        // beyond the table reads a valid flag, and the comparison still makes the result false.
        all &= (offset < flagCount) & (flags[std::min(offset, flagCount - 1)] != 0);
    }
    return all;
}

const ProjectStore::Item* ProjectStore::rootOf(const Item* set)
{
    while (set->parent)
        set = set->parent;
    return set;
}

// A set lies within itself, so removeCascading handles the set that loses elements and its subsets
// alike.
bool ProjectStore::within(const Item* set, const Item* ancestor) const
{
    for (; set; set = set->parent) {
        if (set == ancestor)
            return true;
    }
    return false;
}

// --- names and changes ---------------------------------------------------------

ProjectStore::Item* ProjectStore::lookup(const std::string& name, int kindFilter)
{
    // The names are read without m_lock: they are entered while the store is built and just read
    // afterwards. The returned pointer is valid as long as the store, so whoever keeps it must
    // hold the store as well.
    Item* item = lookupLocked(name);
    if (!item && procedure(name))
        throw Refusal(Refusal::kInvalidUse, "'" + procedure(name)->name + "' is a procedure, not an identifier");
    if (!item)
        throw Refusal(Refusal::kInvalidUse, "identifier not found");
    if (!passesKindFilter(item->type, kindFilter))
        throw Refusal(Refusal::kInvalidUse, "identifier not of requested type");
    return item;
}

bool ProjectStore::hasElementSpace(const std::string& name) const
{
    // Root sets alone are entered in m_spaces. labelTable and realiseLabels fetch the space with
    // at, which throws for an unknown name, so a name from outside has to be tested here first.
    return m_spaces.count(nameOf(name)) != 0;
}

const ProjectDescription::Procedure* ProjectStore::procedure(const std::string& name) const
{
    for (const ProjectDescription::Procedure& procedure : m_procedures) {
        if (nameOf(procedure.name) == nameOf(name))
            return &procedure;
    }
    return nullptr;
}

// The store keeps the bare pointer. The subscriber owns the feed and must unsubscribe before the
// feed goes, as HostSession does in leaveProject.
void ProjectStore::subscribe(ChangeFeed* feed)
{
    Lock lock(m_lock);
    m_feeds.push_back(feed);
}

// Feeds are filled under the same lock, so once this returns no writer touches this one any more
// and its owner may reset or destroy it.
void ProjectStore::unsubscribe(ChangeFeed* feed)
{
    Lock lock(m_lock);
    m_feeds.erase(std::remove(m_feeds.begin(), m_feeds.end(), feed), m_feeds.end());
}

// The version is read now, not when the change was noted: an identifier written three times since
// the last call appears once, with the version after the third write. Reading and clearing share
// one lock, so a change that comes later is kept for the next call.
void ProjectStore::takeChanges(ChangeFeed* feed, std::vector<DUVE::DataChange>& data, std::vector<std::string>& spaces)
{
    Lock lock(m_lock);
    for (const Item* item : feed->data) {
        DUVE::DataChange change;
        change.DataName = item->name;
        change.DataVersion = item->version;
        data.push_back(change);
    }
    spaces.insert(spaces.end(), feed->spaces.begin(), feed->spaces.end());
    feed->data.clear();
    feed->spaces.clear();
}

int ProjectStore::dataVersion(const Item* item)
{
    Lock lock(m_lock);
    return item->version;
}

// Needs m_lock held. The version rises even when a feed already lists the item, because
// readBlockAt compares versions to notice that data has moved on between two blocks.
void ProjectStore::changed(const Item* item)
{
    const_cast<Item*>(item)->version++;
    for (ChangeFeed* feed : m_feeds) {
        if (std::find(feed->data.begin(), feed->data.end(), item) == feed->data.end())
            feed->data.push_back(item);
    }
}

// Needs m_lock held. An element space is noted by name alone, without a version, and once per feed
// until that feed is taken.
void ProjectStore::spaceChanged(const std::string& space)
{
    for (ChangeFeed* feed : m_feeds) {
        if (std::find(feed->spaces.begin(), feed->spaces.end(), space) == feed->spaces.end())
            feed->spaces.push_back(space);
    }
}

// --- sets --------------------------------------------------------------------

int ProjectStore::cardinality(const Item* item)
{
    // A scalar has no elements to count and answers -1. For a root set the flags are counted, not
    // the labels, because a label can have a number without being a member.
    Lock lock(m_lock);
    if (item->isScalar())
        return -1;
    if (item->isIdentifier())
        return static_cast<int>(item->entries->size());
    if (item->type == kLabelRootSetType)
        return static_cast<int>(std::count(item->space->member.begin(), item->space->member.end(), 1));
    return static_cast<int>(item->elements.size());
}

std::vector<int> ProjectStore::setElements(const Item* set)
{
    Lock lock(m_lock);
    return members(set);
}

// Expects m_lock held, unlike setElements. The numbers come out ascending for either kind of set,
// which insertElements needs when it passes some of them on to removeCascading.
std::vector<int> ProjectStore::members(const Item* set) const
{
    if (set->type != kLabelRootSetType)
        return set->elements;
    std::vector<int> members;
    for (size_t n = 0; n < set->space->member.size(); ++n) {
        if (set->space->member[n])
            members.push_back(static_cast<int>(n));
    }
    return members;
}

// Every number is checked before anything changes, so a refusal leaves the set as it was. A number
// needs a label, or must be an integer, but need not belong to a set yet. The set itself is
// reported as changed even if nothing was new, an ancestor only if it gained an element.
void ProjectStore::insertElements(Item* set, const std::vector<int>& elements, bool clearFirst)
{
    Lock lock(m_lock);
    if (set->readOnly)
        throw Refusal(Refusal::kInvalidUse, "the set is read-only");
    for (int n : elements) {
        if (n < 0)
            throw Refusal(Refusal::kInternal, temporaryNumber(n));
        const bool known = set->space ? n > 0 && static_cast<size_t>(n) < set->space->labels.size() &&
                                            !set->space->labels[n].empty()
                                      : ElementNumbers::isInteger(n);
        if (!known)
            throw Refusal(Refusal::kRuntime, "element number " + std::to_string(n) + " has no element: " +
                                                 (set->space ? "no label was realised for it" : "not an integer"));
    }
    std::vector<int> incoming(elements);
    std::sort(incoming.begin(), incoming.end());
    incoming.erase(std::unique(incoming.begin(), incoming.end()), incoming.end());
    if (clearFirst) {
        std::vector<int> leaving;
        // Only elements that do not come back are removed. Replacing {1, 2, 3} by {2, 3, 4} takes
        // out 1 alone, so data stored for 2 and 3 survives; emptying the set first would cascade
        // into that data.
        for (int n : members(set)) {
            if (!std::binary_search(incoming.begin(), incoming.end(), n))
                leaving.push_back(n);
        }
        if (!leaving.empty())
            removeCascading(set, leaving);
    }
    // An element of a set is an element of every set it lies in.
    for (const Item* target = set; target && target != &m_integers; target = target->parent) {
        Item* into = const_cast<Item*>(target);
        if (into->type == kLabelRootSetType) {
            bool added = false;
            for (int n : incoming) {
                added = added || !into->space->member[n];
                into->space->member[n] = 1;
            }
            if (!added && into != set)
                continue;
            // labelTable returns the membership together with the labels, so new members change
            // the element space even though no label was added.
            if (added)
                spaceChanged(into->space->name);
        } else {
            std::vector<int> merged;
            std::set_union(into->elements.begin(), into->elements.end(), incoming.begin(), incoming.end(),
                           std::back_inserter(merged));
            // A union is never smaller than either part, so an equal size means this ancestor
            // already had all the numbers.
            if (merged.size() == into->elements.size() && into != set)
                continue;
            into->elements.swap(merged);
            indexElements(into);
        }
        changed(into);
    }
}

// Numbers the set does not hold are passed over without an error. Negative ones are refused, and
// removeCascading depends on that when it uses numbers as indexes; the sorting is for its binary
// search.
void ProjectStore::deleteElements(Item* set, const std::vector<int>& elements)
{
    Lock lock(m_lock);
    if (set->readOnly)
        throw Refusal(Refusal::kInvalidUse, "the set is read-only");
    for (int n : elements) {
        if (n < 0)
            throw Refusal(Refusal::kInternal, temporaryNumber(n));
    }
    std::vector<int> numbers(elements);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    removeCascading(set, numbers);
}

// Takes numbers out of the set and out of what depends on it; needs m_lock held and numbers
// sorted. Deleting 5 from a subset removes it from the sets inside that subset too, and drops
// entries using 5 from identifiers over these sets. The root set keeps 5, and so do identifiers
// over the root.
void ProjectStore::removeCascading(const Item* set, const std::vector<int>& numbers)
{
    auto gone = [&numbers](int n) { return std::binary_search(numbers.begin(), numbers.end(), n); };
    for (const std::unique_ptr<Item>& item : m_items) {
        if (item->isSet() && within(item.get(), set)) {
            bool removed = false;
            if (item->type == kLabelRootSetType) {
                for (int n : numbers) {
                    if (static_cast<size_t>(n) < item->space->member.size() && item->space->member[n]) {
                        item->space->member[n] = 0;
                        removed = true;
                    }
                }
                if (removed)
                    spaceChanged(item->space->name);
            } else {
                const size_t before = item->elements.size();
                item->elements.erase(std::remove_if(item->elements.begin(), item->elements.end(), gone),
                                     item->elements.end());
                removed = item->elements.size() != before;
                if (removed)
                    indexElements(item.get());
            }
            if (removed)
                changed(item.get());
        } else if (item->isIdentifier()) {
            // Collects the positions whose domain is the set or lies in it. The same number at a
            // position over a wider set, or over another root, does not cost an entry.
            std::vector<int> positions;
            for (size_t p = 0; p < item->domains.size(); ++p) {
                if (within(item->domains[p], set))
                    positions.push_back(static_cast<int>(p));
            }
            size_t removed = 0;
            if (!positions.empty()) {
                removed = item->entries->removeUnless([&](const int* tuple) {
                    for (int p : positions) {
                        if (gone(tuple[p]))
                            return false;
                    }
                    return true;
                });
            }
            // An element value whose element left the range: the entry goes,
            // as a write of the empty element would take it.
            if (item->kind == ValueKind::Element && within(item->range, set))
                removed += item->entries->removeValues(gone);
            if (removed)
                changed(item.get());
        } else if (item->type == kElementScalarType && item->value.ival != 0 && within(item->range, set) &&
                   gone(item->value.ival)) {
            // The element is no longer in the range, so the scalar falls back to the empty
            // element, as an entry of an element identifier would be dropped.
            item->value = defaultValue(item.get());
            changed(item.get());
        }
    }
}

// Copies labels and membership under one lock, so both lists have the same length and state. Holes
// and labels that are not members are included, which keeps the index equal to the element number.
void ProjectStore::labelTable(const std::string& spaceName, std::vector<std::string>& labels,
                              std::vector<bool>& members)
{
    Lock lock(m_lock);
    const LabelSpace& space = *m_spaces.at(nameOf(spaceName));
    labels = space.labels;
    members.assign(space.member.begin(), space.member.end());
}

// Returns one number per label, in request order. A new element belongs to no set until
// insertElements adds it, so no change is reported here. All labels are checked before the first
// is stored, so a refused request leaves no number behind.
std::vector<int> ProjectStore::realiseLabels(const std::string& spaceName, const std::vector<std::string>& labels)
{
    Lock lock(m_lock);
    LabelSpace& space = *m_spaces.at(nameOf(spaceName));
    for (const std::string& label : labels) {
        if (label.empty())
            throw Refusal(Refusal::kRuntime, "an element needs a label that is not empty");
        if (label.find('\0') != std::string::npos)
            throw Refusal(Refusal::kRuntime, "a label cannot hold a NUL character");
    }
    // A label is kept for the project's life and sent to every client that
    // reads the element space: one that is too long or not text is refused
    // whole, and the message does not echo its bytes.
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::string& label = labels[i];
        if (label.size() > kMaxLabelBytes)
            throw Refusal(Refusal::kRuntime, "a label is at most " + std::to_string(kMaxLabelBytes) +
                                                 " bytes long: label " + std::to_string(i) + " of the request has " +
                                                 std::to_string(label.size()));
        const size_t bad = Common::CharSetConverter::firstNonUtf8(label.data(), label.size());
        if (bad != std::string::npos)
            throw Refusal(Refusal::kRuntime, "a label must be UTF-8 text: label " + std::to_string(i) +
                                                 " of the request is not (at byte " + std::to_string(bad) + ")");
    }
    std::vector<int> numbers;
    for (const std::string& label : labels) {
        // A label equal under nameOf to a stored one gets that number, and the spelling stored
        // first remains. A label given twice in one request is found on its second turn, because
        // the first has been entered by then.
        auto known = space.numbers.find(nameOf(label));
        if (known != space.numbers.end()) {
            numbers.push_back(known->second);
            continue;
        }
        // The next number is the size of the table: with indexes 0 to 3 in use, the new label gets
        // 4. labels and member must grow together, since insertElements checks a number against
        // the one and indexes the other.
        const int n = static_cast<int>(space.labels.size());
        space.labels.push_back(label);
        space.member.push_back(0);
        space.numbers[nameOf(label)] = n;
        numbers.push_back(n);
    }
    return numbers;
}

// --- scalars -----------------------------------------------------------------

DUVE::Valuerecord ProjectStore::defaultValue(const Item* item)
{
    // Zero, the empty text or the empty element, depending on the kind. Both numeric fields are
    // set whatever the kind, so no record leaves with an undefined one.
    DUVE::Valuerecord value;
    value.type = tagOf(item->kind);
    value.dval = 0.0;
    value.ival = 0;
    return value;
}

void ProjectStore::scalarValue(const Item* scalar, DUVE::Valuerecord& defaultRecord, DUVE::Valuerecord& value)
{
    Lock lock(m_lock);
    defaultRecord = defaultValue(scalar);
    value = scalar->value;
}

// The empty element passes without asking the range, since it is a member of no set. Testing for a
// negative number before the range gives it a refusal of its own.
void ProjectStore::checkValue(const Item* item, ValueKind kind, int number) const
{
    if (kind != ValueKind::Element || number == ElementNumbers::kEmpty)
        return;
    if (number < 0)
        throw Refusal(Refusal::kInternal, temporaryNumber(number));
    if (!contains(item->range, number))
        throw Refusal(Refusal::kRuntime,
                      shownElement(item->range, number) + " is not an element of the range " + item->range->name);
}

// The tag must match the scalar's kind and nothing is converted, so an integer record for a double
// scalar is refused. A write counts as a change even when the value stays the same.
void ProjectStore::setScalar(Item* scalar, const DUVE::Valuerecord& value)
{
    Lock lock(m_lock);
    if (scalar->readOnly)
        throw Refusal(Refusal::kInvalidUse, "the scalar is read-only");
    if (value.type != tagOf(scalar->kind))
        throw Refusal(Refusal::kRuntime, "a value of tag " + std::to_string(value.type) + " for a scalar of tag " +
                                             std::to_string(tagOf(scalar->kind)));
    checkValue(scalar, scalar->kind, value.ival);
    // Starting from the default means just the field of the scalar's kind is taken over; whatever
    // the client left in the other fields is not stored.
    DUVE::Valuerecord stored = defaultValue(scalar);
    switch (scalar->kind) {
    case ValueKind::Double:
        stored.dval = value.dval;
        break;
    case ValueKind::String:
        stored.sval = value.sval;
        break;
    default:
        stored.ival = value.ival;
    }
    scalar->value = stored;
    changed(scalar);
}

void ProjectStore::emptyScalar(Item* scalar)
{
    Lock lock(m_lock);
    if (scalar->readOnly)
        throw Refusal(Refusal::kInvalidUse, "the scalar is read-only");
    scalar->value = defaultValue(scalar);
    changed(scalar);
}

int ProjectStore::intScalar(const Item* scalar)
{
    Lock lock(m_lock);
    if (scalar->type != kIntScalarType)
        throw Refusal(Refusal::kInvalidUse, "'" + scalar->name + "' is not an integer scalar");
    return scalar->value.ival;
}

// Reads the entries and stores the result under one lock, so no write can fall between. A tuple
// without an entry has the default 0.0 and adds nothing, so summing the entries is enough.
double ProjectStore::sumInto(const Item* source, Item* target)
{
    Lock lock(m_lock);
    if (source->type != kDoubleMultiDimType)
        throw Refusal(Refusal::kInvalidUse, "'" + source->name + "' is not a double identifier");
    if (target->type != kDoubleScalarType)
        throw Refusal(Refusal::kInvalidUse, "'" + target->name + "' is not a double scalar");
    double sum = 0.0;
    for (size_t i = 0; i < source->entries->size(); ++i)
        sum += source->entries->doubleAt(i);
    target->value.dval = sum;
    changed(target);
    return sum;
}

// --- identifiers ---------------------------------------------------------------

ProjectStore::Selection ProjectStore::select(const Item* identifier, const DUVE::Filter* filter,
                                             const Selection* inside)
{
    // Starts from the whole identifier, or from the selection of an outer view, in which case the
    // identifier argument is not used. The filter has one place for each position still free, not
    // for each position of the identifier.
    Lock lock(m_lock);
    Selection selection;
    if (inside) {
        selection = *inside;
    } else {
        selection.identifier = identifier;
        selection.fixed.assign(identifier->domains.size(), ElementNumbers::kFree);
        selection.restrictedTo.assign(identifier->domains.size(), nullptr);
    }
    if (!filter)
        return selection;
    const size_t free = static_cast<size_t>(selection.freeCount());
    if (filter->elements.size() != free || filter->domains.size() != free)
        throw Refusal(Refusal::kInvalidUse, "a filter of " + std::to_string(filter->elements.size()) +
                                                " positions for data of " + std::to_string(free));
    // k counts filter places, p the identifier's positions. With an outer selection {free, 7,
    // free} and filter elements {4, free}, position 0 takes place 0 and becomes 4, position 1 is
    // skipped, and position 2 takes place 1 and stays free.
    size_t k = 0;
    for (size_t p = 0; p < selection.fixed.size(); ++p) {
        if (selection.fixed[p] != ElementNumbers::kFree)
            continue;
        const int number = filter->elements[k];
        const std::string& domain = filter->domains[k];
        ++k;
        if (number != ElementNumbers::kFree) {
            if (number < 0)
                throw Refusal(Refusal::kInternal, temporaryNumber(number));
            selection.fixed[p] = number;
        } else if (!domain.empty()) {
            const Item* set = lookupLocked(domain);
            if (nameOf(domain) == nameOf(m_integers.name))
                set = &m_integers;
            if (!set || (!set->isSet() && set != &m_integers))
                throw Refusal(Refusal::kInvalidUse, "no set '" + domain + "' to filter by");
            // Any set of the domain's root may restrict the position (its
            // numbers mean the same elements), no set of another root.
            const Item* root = rootOf(selection.identifier->domains[p]);
            if (rootOf(set) != root)
                throw Refusal(Refusal::kInvalidUse, "the set '" + set->name + "' cannot restrict position " +
                                                        std::to_string(p) + ": it is not a set of " + root->name);
            selection.restrictedTo[p] = set;
        }
    }
    return selection;
}


// Describes the data as the client sees it: fixed positions are left out and a restricting set is
// named in place of the domain. With one of three positions fixed, the dimension is 2 and each
// list has two names.
DUVE::DataInfo ProjectStore::dataInfo(const Selection& selection)
{
    Lock lock(m_lock);
    DUVE::DataInfo info;
    info.Dimension = selection.freeCount();
    info.ReadOnly = selection.identifier->readOnly;
    for (size_t p = 0; p < selection.fixed.size(); ++p) {
        if (selection.fixed[p] != ElementNumbers::kFree)
            continue;
        const Item* domain = selection.restrictedTo[p] ? selection.restrictedTo[p] : selection.identifier->domains[p];
        info.DomainSets.push_back(domain->name);
        info.RootSets.push_back(rootOf(domain)->name);
    }
    return info;
}

// Tests a full tuple against the fixed numbers and the restricting sets. The identifier's own
// domains are not tested here; for writes checkWrite does that.
bool ProjectStore::selects(const Selection& selection, const int* full) const
{
    for (size_t p = 0; p < selection.fixed.size(); ++p) {
        if (selection.fixed[p] != ElementNumbers::kFree) {
            if (full[p] != selection.fixed[p])
                return false;
        } else if (selection.restrictedTo[p] && !contains(selection.restrictedTo[p], full[p])) {
            return false;
        }
    }
    return true;
}

int ProjectStore::cardinality(const Selection& selection)
{
    // Delegates before taking the lock, because the other overload locks the same non-recursive
    // mutex. Any other selection visits every entry, so its cost grows with the identifier, not
    // with the view.
    if (selection.whole())
        return cardinality(selection.identifier);
    Lock lock(m_lock);
    const Entries& entries = *selection.identifier->entries;
    int count = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        count += selects(selection, entries.tuple(i)) ? 1 : 0;
    return count;
}

bool ProjectStore::find(const Selection& selection, const std::vector<int>& freeTuple, DUVE::Valuerecord& value)
{
    Lock lock(m_lock);
    // Filled in first, so a false return still leaves a usable record: a tuple without an entry
    // has the default value. A tuple outside the view is answered the same way, even if the
    // identifier has an entry there.
    value = defaultValue(selection.identifier);
    if (freeTuple.size() != static_cast<size_t>(selection.freeCount()))
        throw Refusal(Refusal::kInternal, "a tuple of " + std::to_string(freeTuple.size()) + " numbers for data of " +
                                              std::to_string(selection.freeCount()) + " positions");
    std::vector<int> full(selection.fixed.size());
    selection.expand(freeTuple.data(), full.data());
    size_t index = 0;
    if (!selects(selection, full.data()) || !selection.identifier->entries->find(full.data(), index))
        return false;
    copyValue(*selection.identifier->entries, index, value);
    return true;
}

// Throws for faults of the whole request and marks single bad tuples. If outside is still empty on
// return, every tuple is good; otherwise it has one flag per value and first describes the
// earliest bad one. Nothing is stored here, so a refusal has nothing to undo.
template <class T>
void ProjectStore::checkWrite(const Selection& selection, const std::vector<int>& tuples,
                              const std::vector<T>& values, std::vector<char>& outside, std::string& first) const
{
    const Item* identifier = selection.identifier;
    if (identifier->readOnly)
        throw Refusal(Refusal::kInvalidUse, "the identifier is read-only");
    if (!fitsKind<T>(identifier->kind))
        throw Refusal(Refusal::kInvalidUse, "values of another kind than the identifier's");
    const size_t k = static_cast<size_t>(selection.freeCount());
    // Also right for a view with every position fixed: k is 0, and a single value comes with no
    // numbers.
    if (tuples.size() != values.size() * k)
        throw Refusal(Refusal::kInternal, std::to_string(tuples.size()) + " element numbers for " +
                                              std::to_string(values.size()) + " values of " + std::to_string(k) +
                                              " positions");
    // Per free position its set, and its domain where a restricting set
    // stands in for it: a view may restrict a position to any set of the
    // domain's root, also one larger than the domain, and what it writes
    // must lie in both.
    std::vector<const Item*> sets;
    std::vector<const Item*> domains;
    bool restricted = false;
    // A fixed position has the same number in every entry, so one that is not in the domain
    // refuses the whole write rather than single entries.
    for (size_t p = 0; p < selection.fixed.size(); ++p) {
        if (selection.fixed[p] == ElementNumbers::kFree) {
            sets.push_back(selection.restrictedTo[p] ? selection.restrictedTo[p] : identifier->domains[p]);
            domains.push_back(identifier->domains[p]);
            restricted = restricted || selection.restrictedTo[p];
        } else if (!contains(identifier->domains[p], selection.fixed[p])) {
            throw Refusal(Refusal::kRuntime, shownElement(identifier->domains[p], selection.fixed[p]) +
                                                 " is not in the domain set " + identifier->domains[p]->name);
        }
    }
    // A flush without entries has no numbers to check, and its tuples may
    // have no storage at all: no pointer into them may be made.
    if (values.empty())
        return;
    // In bulk first: in one pass when every set is a range of numbers, else
    // position by position. Only a flush that holds a number outside its set
    // is searched entry by entry.
    auto inside = [&](const std::vector<const Item*>& checked) {
        std::vector<uint32_t> low(k);
        std::vector<uint32_t> size(k);
        bool ranges = true;
        for (size_t q = 0; q < k && ranges; ++q)
            ranges = rangeOf(checked[q], low[q], size[q]);
        if (ranges)
            return inRanges(tuples.data(), values.size(), k, low.data(), size.data());
        // One set that is not a range is enough to come here. Each position is checked down its
        // own column of the tuples, and containsAll still uses the range test for those that allow
        // it.
        for (size_t q = 0; q < k; ++q) {
            if (!containsAll(checked[q], tuples.data() + q, values.size(), k))
                return false;
        }
        return true;
    };
    // Without a restricting set both lists hold the same items, so the second test would repeat
    // the first.
    if (inside(sets) && (!restricted || inside(domains)))
        return;
    // A temporary number refuses the whole flush (only a faulty client sends
    // one); an entry with a number outside its set is marked, the first such
    // named. Per free position where in its set the last number was found:
    // the numbers of a whole-array write or a buffer written in order mostly
    // repeat the last one or follow it.
    outside.assign(values.size(), 0);
    std::vector<long> setHints(k, -1);
    std::vector<long> domainHints(k, -1);
    for (size_t i = 0; i < values.size(); ++i) {
        for (size_t q = 0; q < k; ++q) {
            const int n = tuples[i * k + q];
            // Tested before the skip below, so an entry already marked is still searched to its
            // end: a negative number behind a bad one must refuse the flush, not just the entry.
            if (n < 0)
                throw Refusal(Refusal::kInternal, temporaryNumber(n));
            if (outside[i])
                continue;
            const Item* missing = nullptr;
            if (!contains(sets[q], n, setHints[q]))
                missing = sets[q];
            else if (restricted && sets[q] != domains[q] && !contains(domains[q], n, domainHints[q]))
                missing = domains[q];
            if (!missing)
                continue;
            outside[i] = 1;
            // Filled once, so the text names the earliest bad entry and the leftmost bad position
            // in it.
            if (first.empty())
                first = shownElement(missing, n) + " at position " + std::to_string(q) + " is not in the set " +
                        missing->name;
        }
    }
}

// Adds to the flags checkWrite may have set. outside arrives empty when no tuple was bad; it is
// allocated at the first bad value and stays empty if there is none.
void ProjectStore::checkValues(const Item* identifier, const std::vector<int>& values, std::vector<char>& outside,
                               std::string& first) const
{
    if (identifier->kind != ValueKind::Element)
        return;
    // A temporary number refuses the whole flush, as in a tuple.
    for (int value : values) {
        if (value < 0)
            throw Refusal(Refusal::kInternal, temporaryNumber(value));
    }
    // A value outside the range refuses its entry only: a client's buffer
    // may hold an element its copy of the range still held, and the writes
    // around it are still good.
    size_t firstOutside = values.size();
    // The entry that first describes so far, or values.size() if there is none. If the tuple check
    // marked entry 5 and the value of entry 2 is bad, 2 < 5 replaces the text, so it names the
    // earliest refused entry whichever check found it.
    if (!outside.empty())
        firstOutside = static_cast<size_t>(std::find(outside.begin(), outside.end(), 1) - outside.begin());
    long hint = -1;
    for (size_t i = 0; i < values.size(); ++i) {
        const int value = values[i];
        if (value == ElementNumbers::kEmpty || contains(identifier->range, value, hint))
            continue;
        if (outside.empty())
            outside.assign(values.size(), 0);
        if (outside[i])
            continue;
        outside[i] = 1;
        if (i < firstOutside) {
            first = shownElement(identifier->range, value) + " is not an element of the range " +
                    identifier->range->name;
            firstOutside = i;
        }
    }
}

std::string ProjectStore::Refused::text() const
{
    return std::to_string(count) + " of " + std::to_string(of) + " entries refused; the first: " + first;
}

namespace {

// The entries of tuples (k numbers each) and values not marked in outside.
template <class T>
void keepInside(const std::vector<char>& outside, size_t k, std::vector<int>& tuples, std::vector<T>& values)
{
    // Closes the gaps in place. With flags {0, 1, 0} and k 2, entry 2 moves to place 1, its
    // numbers from indexes 4 and 5 to 2 and 3, and four numbers and two values remain. kept never
    // passes i, so nothing unread is overwritten.
    size_t kept = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (outside[i])
            continue;
        // Before the first gap, source and target are the same entry, and moving a string onto
        // itself could lose its text.
        if (kept != i) {
            std::copy(tuples.begin() + static_cast<std::ptrdiff_t>(i * k),
                      tuples.begin() + static_cast<std::ptrdiff_t>((i + 1) * k),
                      tuples.begin() + static_cast<std::ptrdiff_t>(kept * k));
            values[kept] = std::move(values[i]);
        }
        ++kept;
    }
    tuples.resize(kept * k);
    values.resize(kept);
}

} // namespace

// Checks, drops the refused entries and stores the rest under one lock, so the sets cannot change
// between check and write. Single refusals come back in the result, while faults of the whole
// request throw. If nothing is left to store, the version does not rise.
template <class T>
ProjectStore::Refused ProjectStore::write(const Selection& selection, const std::vector<int>& tuples,
                                          const std::vector<T>& values)
{
    Lock lock(m_lock);
    std::vector<char> outside;
    Refused refused;
    checkWrite(selection, tuples, values, outside, refused.first);
    checkValues(selection.identifier, values, outside, refused.first);
    // The entries outside their domain or range are refused, the others
    // taken: a client's buffer may hold a tuple it could not check, and the
    // writes around it are still good.
    std::vector<int> keptTuples;
    std::vector<T> keptValues;
    if (!outside.empty()) {
        refused.of = values.size();
        refused.count = static_cast<size_t>(std::count(outside.begin(), outside.end(), 1));
        // The arguments are const, so dropping entries needs copies; a write without refusals
        // works on the caller's vectors directly.
        keptTuples = tuples;
        keptValues = values;
        keepInside(outside, static_cast<size_t>(selection.freeCount()), keptTuples, keptValues);
    }
    const std::vector<int>& taken = outside.empty() ? tuples : keptTuples;
    const std::vector<T>& takenValues = outside.empty() ? values : keptValues;
    if (takenValues.empty())
        return refused;
    Item* identifier = const_cast<Item*>(selection.identifier);
    // A value written as the default removes its tuple's entry, whichever
    // road wrote it (flush, whole array, view, scalar view): the data's
    // entries are its non-default values.
    if (selection.whole()) {
        identifier->entries->write(taken, takenValues);
        identifier->entries->removeDefaults(taken, takenValues);
    } else {
        const size_t k = static_cast<size_t>(selection.freeCount());
        const size_t d = selection.fixed.size();
        // Entries are stored under full tuples. With k 2 and d 3, ten values come with 20 numbers
        // and are written with 30; with k 0, expand yields the fixed tuple itself.
        std::vector<int> full(takenValues.size() * d);
        for (size_t i = 0; i < takenValues.size(); ++i)
            selection.expand(taken.data() + i * k, full.data() + i * d);
        identifier->entries->write(full, takenValues);
        identifier->entries->removeDefaults(full, takenValues);
    }
    changed(identifier);
    return refused;
}

void ProjectStore::empty(const Selection& selection)
{
    Lock lock(m_lock);
    Item* identifier = const_cast<Item*>(selection.identifier);
    if (identifier->readOnly)
        throw Refusal(Refusal::kInvalidUse, "the identifier is read-only");
    size_t removed = 0;
    if (selection.whole()) {
        removed = identifier->entries->size();
        identifier->entries->clear();
    } else {
        // removeUnless keeps what its test accepts, hence the negation: entries outside the
        // selection stay. If nothing was removed, version and feeds are left alone.
        removed = identifier->entries->removeUnless([&](const int* tuple) { return !selects(selection, tuple); });
    }
    if (removed)
        changed(identifier);
}

void ProjectStore::readBlock(const Selection& selection, const int* from, bool after, size_t max, Block& block)
{
    block.clear();
    Lock lock(m_lock);
    // The 0 stands for no limit on bytes. There is no version check either, so two calls in a row
    // may see different data.
    readBlock_locked(selection, from, after, max, 0, block);
}

bool ProjectStore::readBlockAt(const Selection& selection, int version, const int* from, bool after, size_t max,
                               size_t maxBytes, Block& block)
{
    block.clear();
    Lock lock(m_lock);
    // Comparison and read share one lock, so a true return means the block belongs entirely to the
    // version the caller asked for. On false the block is empty.
    if (selection.identifier->version != version)
        return false;
    readBlock_locked(selection, from, after, max, maxBytes, block);
    return true;
}

// Counts 4 bytes per free number plus the value: with two free positions a double takes 8 + 8 =
// 16, a text of 10 bytes 8 + 4 + 10 = 22. block and i are read for texts only.
size_t ProjectStore::entryBytes(const Block& block, size_t i, int freeCount, ValueKind kind)
{
    const size_t tuple = 4 * static_cast<size_t>(freeCount);
    switch (kind) {
    case ValueKind::Double:
        return tuple + 8;
    case ValueKind::String:
        return tuple + 4 + block.strings[i].size();
    default:
        return tuple + 4;
    }
}

// Appends up to max entries in tuple order; needs m_lock held and an empty block. from holds the
// free positions, and null means the start. It need not exist as an entry, as reading then goes on
// at the next larger tuple; after skips from itself, so a caller can continue behind the last
// tuple it got.
void ProjectStore::readBlock_locked(const Selection& selection, const int* from, bool after, size_t max,
                                    size_t maxBytes, Block& block)
{
    const Entries& entries = *selection.identifier->entries;
    const int d = entries.dimension();
    const int k = selection.freeCount();
    const ValueKind kind = entries.kind();
    size_t i = 0;
    if (from) {
        std::vector<int> full(d);
        selection.expand(from, full.data());
        i = entries.lowerBound(full.data());
        if (after && i < entries.size() && Entries::compare(entries.tuple(i), full.data(), d) == 0)
            ++i;
    }
    // Entries of one size (numbers) are bounded by count; texts one by one.
    if (maxBytes > 0 && kind != ValueKind::String) {
        Block probe;
        // The byte limit becomes a count: 1000 bytes at 16 an entry allow 62. At least 1 is kept,
        // or a limit below the size of one entry would give an empty block and a reader could not
        // advance. Setting maxBytes to 0 then switches off the test in fits.
        max = std::min(max, std::max<size_t>(1, maxBytes / entryBytes(probe, 0, k, kind)));
        maxBytes = 0;
    }
    size_t bytes = 0;
    // Whether one more entry, whose value is the last of the block, still
    // fits; the first always does. Drops it when not.
    const auto fits = [&](size_t n) {
        if (maxBytes == 0)
            return true;
        bytes += entryBytes(block, n, k, kind);
        if (n == 0 || bytes <= maxBytes)
            return true;
        // Only texts get this far with a limit, so the value to take back is in strings; its tuple
        // has not been added yet.
        block.strings.pop_back();
        return false;
    };
    if (selection.whole()) {
        // Nothing is filtered, so the block is the slice from i up to end. Doubles are copied in
        // one go; the others go one by one, because a text may end the slice early.
        size_t end = std::min(entries.size(), i + max);
        switch (kind) {
        case ValueKind::Double:
            block.doubles.assign(entries.doubles() + i, entries.doubles() + end);
            break;
        default:
            for (size_t j = i; j < end; ++j) {
                appendValue(entries, j, block);
                if (!fits(j - i)) {
                    end = j;
                    break;
                }
            }
        }
        // Copied last, when end is final, so that tuples and values agree in number.
        block.tuples.assign(entries.tuple(i), entries.tuple(i) + (end - i) * d);
        return;
    }
    // n counts the entries taken and i those visited: a view passes over entries it does not
    // return, and runs to the identifier's end if fewer than max match.
    for (size_t n = 0; i < entries.size() && n < max; ++i) {
        const int* tuple = entries.tuple(i);
        if (!selects(selection, tuple))
            continue;
        appendValue(entries, i, block);
        if (!fits(n))
            break;
        // Only the free numbers go out, in the form find and write take for the same selection, so
        // a returned tuple can also serve as the next from.
        for (int p = 0; p < d; ++p) {
            if (selection.fixed[p] == ElementNumbers::kFree)
                block.tuples.push_back(tuple[p]);
        }
        ++n;
    }
}

// The body of write is in this source file, so the value types used elsewhere are instantiated
// here. Another type would need its own instantiation and its own fitsKind.
template ProjectStore::Refused ProjectStore::write<double>(const Selection&, const std::vector<int>&,
                                                          const std::vector<double>&);
template ProjectStore::Refused ProjectStore::write<int>(const Selection&, const std::vector<int>&,
                                                       const std::vector<int>&);
template ProjectStore::Refused ProjectStore::write<std::string>(const Selection&, const std::vector<int>&,
                                                               const std::vector<std::string>&);

} // namespace e8host
