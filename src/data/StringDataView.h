#ifndef DUZO4RAR_STRINGDATAVIEW_H
#define DUZO4RAR_STRINGDATAVIEW_H

#include "data/MultiDimView.h"

#include "Value.h"

namespace duzo4rar {

// The view of an identifier of value type string: reads answer the host's
// text, writes buffer copies of the texts (Buffer<std::string>, 8 bytes a
// value whatever the length). Every other kind is refused with the cast
// error (its word: "string"). See MultiDimView for the roads and the
// contract.
//
// getString answers a pointer into the view's own answer record: valid
// until the view's next read or its end. A null text to setValue or insert
// fails with code 4 and buffers nothing; so does, with code 5, a text longer
// than one flush can carry: the transport's frame limit (maxFrameSize of the
// communication configuration) less 1024 bytes and 4 bytes per position,
// counted as the text goes on the wire (UTF-8).

class StringDataView : public MultiDimView {
public:
    StringDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter,
                   const Common::SmartPtr<DataCallBack>& callBack);
    ~StringDataView() override;

    using MultiDimView::getString;
    using MultiDimView::insert;
    using MultiDimView::setValue;
    using MultiDimView::setValues;
    using MultiDimView::setValuesCMO;

    varnu::ValueType getValueType() override;
    // A StringIterator.
    MultiDimIterator* newIter(Filter* filter, int freePositions) override;
    int valueSize() const override;
    // Whole-array writes (MultiDimView::writeWholeArray) of copies of the
    // texts; a null C string is refused (code 4).
    void setValues(const char* const* values, int count) override;
    void setValues(const std::string* values, int count) override;
    void setValuesCMO(const char* const* values, int count) override;
    void setValuesCMO(const std::string* values, int count) override;
    // The read road; null on a handled failure. An answer without a value
    // (tag 0) reads as the empty text.
    const char* getString(const varnu::ITuple* tuple) override;
    const char* getString(const varnu::Tuple& tuple) override;
    // The buffered write road with a copy of value.
    void setValue(const varnu::ITuple* tuple, const char* value) override;
    void setValue(const varnu::Tuple& tuple, const char* value) override;
    // Missing integers and labels of tuple are added to their domain sets
    // (whatever addIfMissing says), then a copy of value is buffered.
    void insert(const varnu::Tuple& tuple, const char* value, bool addIfMissing) override;

private:
    // Code 4 for a null text, code 5 for one longer than a flush can carry.
    void requireText(const char* value) const;
    // The read road into m_lastValue, emptied first; its text.
    const char* readText(const varnu::ITuple* tuple);

    DUVE::Value m_lastValue;
};

} // namespace duzo4rar

#endif
