#ifndef E8HOST_PROJECTSTORE_H
#define E8HOST_PROJECTSTORE_H

#include "Entries.h"
#include "ProjectDescription.h"
#include "StoreTypes.h"

#include "duveRec.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace e8host {

// The data of one open project, shared by every session of this host that
// opens the project: its sets and element spaces, scalars and identifiers,
// and what changed since each session last asked.
//
// Locking: one lock guards everything (the project's lock); every public
// operation takes it and none calls out of the store while holding it, so
// a caller may hold no lock of its own that the store could wait for. Two
// projects never share a lock. The store is held by shared_ptr: sessions,
// the objects they hand out and running procedures.
//
// Failures: an operation the store refuses throws Refusal before changing
// anything. A flush is checked whole first; of a flush otherwise good, the
// entries whose tuples lie outside their domain are refused (and reported)
// while the others are applied.
class ProjectStore {
public:
    using Name = std::basic_string<char, DUVE::ci_char_traits>;
    // The whole of text as a name, a NUL in it included: a name cut at a NUL
    // would find another item than the one asked for.
    static Name nameOf(const std::string& text) { return Name(text.data(), text.size()); }

    // A set, scalar or identifier. Its identity fields never change after
    // the store is built; the fields marked "guarded" are read and written
    // under the project's lock only.
    struct LabelSpace;

    struct Item {
        std::string name;
        int type = 0; // RemoteType
        bool readOnly = false;
        // Sets: the parent set (empty for a label root set), and for label
        // sets the element space of the root.
        LabelSpace* space = nullptr;
        const Item* parent = nullptr;
        // Scalars and identifiers.
        ValueKind kind = ValueKind::Double;
        const Item* range = nullptr; // element values: the range set
        std::vector<const Item*> domains; // identifiers: one set per position
        // guarded: the data version, raised by every change
        int version = 1;
        // guarded: subsets' element numbers, ascending
        std::vector<int> elements;
        // guarded: subsets' elements as flags by number from memberBase,
        // for membership in constant time; empty where the numbers lie too
        // far apart for one flag each (then elements is searched). Rebuilt
        // by indexElements whenever elements changes.
        std::vector<char> memberFlags;
        int memberBase = 0;
        // guarded: a scalar's value
        DUVE::Valuerecord value;
        // guarded: an identifier's entries
        std::unique_ptr<Entries> entries;

        bool isSet() const { return type >= kLabelRootSetType && type <= kIntegerSubSetType; }
        bool isScalar() const { return type >= kIntScalarType && type <= kStringScalarType; }
        bool isIdentifier() const { return type >= kIntMultiDimType && type <= kStringMultiDimType; }
    };

    // A label root set's element space. guarded: all but the name.
    struct LabelSpace {
        std::string name;
        Item* rootSet = nullptr;
        // labels[n]: the label of element number n, kept when the element
        // leaves the root set, so that its number is never given to another
        // label; member[n]: n is an element of the root set.
        std::vector<std::string> labels;
        std::vector<char> member;
        std::map<Name, int> numbers; // every label -> its number
    };

    // Part of an identifier, as a view or a filtered iterator sees it: per
    // position a fixed element number or ElementNumbers::kFree, and for a
    // free position the set it is restricted to (null: its domain only).
    // An identifier itself is the selection with every position free.
    struct Selection {
        const Item* identifier = nullptr;
        std::vector<int> fixed;
        std::vector<const Item*> restrictedTo;

        int freeCount() const;
        // The full tuple of a tuple of free positions.
        void expand(const int* freeTuple, int* full) const;
        // Every position free and unrestricted: the identifier itself.
        bool whole() const;
    };

    // Values of an iterator block, of the identifier's kind.
    struct Block {
        std::vector<int> tuples; // free positions only
        std::vector<double> doubles;
        std::vector<int> ints;
        std::vector<std::string> strings;
        size_t size() const;
        // Empty, the storage kept.
        void clear();
    };

    // Changes not yet reported to one session: the names of identifiers,
    // sets and scalars changed (reported with their version at the time of
    // the question) and of element spaces whose labels changed, each once,
    // in the order of their first change. guarded.
    struct ChangeFeed {
        std::vector<const Item*> data;
        std::vector<std::string> spaces;
    };

    // Throws std::invalid_argument for a description that contradicts
    // itself (an unknown set, a subset element not in its parent, ...).
    explicit ProjectStore(const ProjectDescription& description);
    ~ProjectStore();
    ProjectStore(const ProjectStore&) = delete;
    ProjectStore& operator=(const ProjectStore&) = delete;

    const std::string& name() const { return m_name; }

    // --- names -------------------------------------------------------------
    // The item of that name (any case) passing the kind filter (kAnyKind,
    // kSetsKind, kScalarsKind, kMultiDimKind, or one exact type code).
    // Refusal 4 "identifier not found" / "identifier not of requested type",
    // or "'<name>' is a procedure, not an identifier".
    Item* lookup(const std::string& name, int kindFilter);
    // Whether a label root set of that name exists (its element space).
    bool hasElementSpace(const std::string& name) const;
    const ProjectDescription::Procedure* procedure(const std::string& name) const;

    // --- changes -------------------------------------------------------------
    // Each session registers its feed while its project is open.
    void subscribe(ChangeFeed* feed);
    void unsubscribe(ChangeFeed* feed);
    void takeChanges(ChangeFeed* feed, std::vector<DUVE::DataChange>& data, std::vector<std::string>& spaces);
    int dataVersion(const Item* item);

    // --- sets --------------------------------------------------------------
    int cardinality(const Item* item);
    std::vector<int> setElements(const Item* set);
    // Inserts element numbers into a set and the sets it lies in
    // (clearFirst: the set's contents become exactly these). Refusal 9 for
    // a temporary (negative) number, 5 for a number without element (no
    // label realised for it, not an integer), 4 for a read-only set.
    void insertElements(Item* set, const std::vector<int>& elements, bool clearFirst);
    // Removes element numbers from a set, and with them from its subsets and
    // the entries of identifiers over them. Unknown numbers are passed over.
    void deleteElements(Item* set, const std::vector<int>& elements);
    // The label table of an element space: every label the space numbered
    // at its number (a label that left the root set keeps its number and
    // text), empty texts for numbers never given; members: which numbers
    // are elements of the root set now. Read under one hold of the lock.
    void labelTable(const std::string& space, std::vector<std::string>& labels, std::vector<bool>& members);
    // Numbers for labels new to a client: a label the space knows (any case)
    // keeps its number, others get the next free numbers. The labels do not
    // become elements until a set insert names their numbers. Refusal 5,
    // and no label realised, for an empty label, one holding a NUL
    // character, one longer than kMaxLabelBytes or one that is not UTF-8.
    std::vector<int> realiseLabels(const std::string& space, const std::vector<std::string>& labels);
    // The longest label realiseLabels takes, in bytes.
    static const size_t kMaxLabelBytes = 1024;

    // --- scalars -----------------------------------------------------------
    void scalarValue(const Item* scalar, DUVE::Valuerecord& defaultValue, DUVE::Valuerecord& value);
    // Refusal 4 read-only, 5 a value of the wrong kind or outside the range.
    void setScalar(Item* scalar, const DUVE::Valuerecord& value);
    void emptyScalar(Item* scalar);

    // --- identifiers and their selections ----------------------------------
    // Refusal 4 for a filter that does not fit the identifier: another
    // number of positions, or a position restricted to a set that is not a
    // set of its domain's root.
    Selection select(const Item* identifier, const DUVE::Filter* filter, const Selection* within);
    DUVE::DataInfo dataInfo(const Selection& selection);
    int cardinality(const Selection& selection);
    // freeTuple: the free positions' numbers. False (value: the default)
    // when the tuple has no entry.
    bool find(const Selection& selection, const std::vector<int>& freeTuple, DUVE::Valuerecord& value);
    // The entries of a flush that write refused: count of `of`, the first
    // of them named (in payload order); count 0 when it took them all.
    struct Refused {
        size_t count = 0;
        size_t of = 0;
        std::string first;
        // "<count> of <of> entries refused; the first: <first>"
        std::string text() const;
    };
    // Applies a flush: tuples hold values.size() x freeCount numbers. The
    // entries whose numbers lie outside their sets (the domain, and a set
    // that restricts the position), and those whose element value lies
    // outside the range, are refused and the others applied; what was
    // refused is returned. A value written as the kind's default (0.0, 0,
    // "", element 0) removes the tuple's entry: only other values are
    // entries, counted and streamed. Refusal, and nothing applied, for what
    // makes the whole flush wrong: 4 read-only or a flush of another value
    // kind, 9 temporary numbers or a payload whose lengths do not fit, 5 a
    // fixed position outside its domain.
    template <class T>
    Refused write(const Selection& selection, const std::vector<int>& tuples, const std::vector<T>& values);
    void empty(const Selection& selection);
    // At most max entries from the first selected tuple at or after `from`
    // (free positions; null: from the start), skipping `from` itself when
    // `after` is set, into block (its earlier content replaced, its storage
    // reused: a caller that keeps the block allocates nothing in the steady
    // state).
    void readBlock(const Selection& selection, const int* from, bool after, size_t max, Block& block);
    // readBlock for an iterator that began at data version `version` of the
    // identifier and whose blocks must fit maxBytes on the wire (its tuples'
    // numbers, 4 bytes each, and its values: 8 a double, 4 an integer or
    // element, a text's 4-byte length and its bytes; 0: no bound): false,
    // and nothing read, when the identifier's version is another one now;
    // otherwise the block ends before the entry that would take it past
    // maxBytes, and holds at least one entry when there is one (which alone
    // may take more). Version and entries are read under one hold of the
    // project's lock, so a block is of that version whole.
    bool readBlockAt(const Selection& selection, int version, const int* from, bool after, size_t max,
                     size_t maxBytes, Block& block);
    // The wire bytes readBlockAt counts for entry i of a block of free
    // positions of block's identifier kind.
    static size_t entryBytes(const Block& block, size_t i, int freeCount, ValueKind kind);
    // The default value record of an item's kind.
    static DUVE::Valuerecord defaultValue(const Item* item);

    // --- procedures --------------------------------------------------------
    // The sum of a double identifier's values, written into a double scalar.
    // Refusal 4 for items of other kinds.
    double sumInto(const Item* source, Item* target);
    int intScalar(const Item* scalar);

private:
    Item* addItem(const std::string& name, int type);
    const Item* requireSet(const std::string& name) const;
    bool contains(const Item* set, int number) const;
    // How a message names element number of set's root, as the client wrote
    // it: "'<label>'" (a long label shortened), "the integer <value>", "the
    // empty element", or "element number <number>" for a number without an
    // element. The project's lock held.
    std::string shownElement(const Item* set, int number) const;
    // contains, for numbers that mostly come in ascending order (the tuples
    // of a whole-array write, a position's numbers in a block): hint is the
    // index in a subset's elements where the last number was found (start
    // it at -1), tried and its successor before a search of a subset
    // without flags.
    bool contains(const Item* set, int number, long& hint) const;
    // Whether all count numbers at numbers, numbers + stride, ... are
    // elements of set (none temporary): the bulk form of contains, without
    // branches where the set has flags or is a range.
    bool containsAll(const Item* set, const int* numbers, size_t count, size_t stride) const;
    // Whether set is every number of [first, first + count): the integer
    // root set, a subset without holes.
    bool rangeOf(const Item* set, uint32_t& first, uint32_t& count) const;
    // Rebuilds a subset's memberFlags from its elements.
    static void indexElements(Item* set);
    bool isIntegerSet(const Item* set) const;
    void changed(const Item* item);
    void spaceChanged(const std::string& space);
    void checkValue(const Item* item, ValueKind kind, int number) const;
    // Throws for what refuses the whole flush. outside is left empty when
    // every entry lies in its sets; otherwise it holds a flag per entry (1:
    // outside) and first says why the first of them was refused.
    template <class T>
    void checkWrite(const Selection& selection, const std::vector<int>& tuples, const std::vector<T>& values,
                    std::vector<char>& outside, std::string& first) const;
    bool selects(const Selection& selection, const int* full) const;
    // readBlock with the project's lock held.
    void readBlock_locked(const Selection& selection, const int* from, bool after, size_t max, size_t maxBytes,
                          Block& block);
    std::vector<int> members(const Item* set) const;
    // Element values: 0 or elements of the range set. A temporary number
    // throws; an entry whose value lies outside the range is marked in
    // outside (sized on the first), and named in first when it comes before
    // every entry marked so far (payload order).
    void checkValues(const Item* identifier, const std::vector<int>& values, std::vector<char>& outside,
                     std::string& first) const;
    template <class T>
    void checkValues(const Item*, const std::vector<T>&, std::vector<char>&, std::string&) const
    {
    }
    // Removes the numbers (ascending) from the set, its subsets and the
    // entries over them, and empties every element value (an element
    // identifier's entry, an element scalar) that held one of them in a
    // range set they left: a value outside its range is no answer. Every
    // item that lost something counts as changed.
    void removeCascading(const Item* set, const std::vector<int>& numbers);
    bool within(const Item* set, const Item* ancestor) const;
    // The root set a set lies in ("Integers" for integer sets).
    static const Item* rootOf(const Item* set);
    Item* lookupLocked(const std::string& name) const;

    const std::string m_name;
    mutable std::mutex m_lock;
    // The items and element spaces; built by the constructor, then fixed
    // (their guarded fields aside).
    std::vector<std::unique_ptr<Item> > m_items;
    std::map<Name, Item*> m_byName;
    std::map<Name, std::unique_ptr<LabelSpace> > m_spaces;
    Item m_integers; // "Integers", the integer root set
    std::vector<ProjectDescription::Procedure> m_procedures;
    // guarded by m_lock
    std::vector<ChangeFeed*> m_feeds;
};

} // namespace e8host

#endif
