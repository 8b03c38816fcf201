#ifndef E2E_FLUSHRULESTEP_H
#define E2E_FLUSHRULESTEP_H

#include <string>
#include <vector>

namespace E2e {

// One step of a generated run (FlushRuleE2eTest): a public operation of the
// library with every argument it takes, so that a run can be replayed step
// by step and shortened by leaving steps out. Labels and values are texts:
// an integer set's elements in decimal, a double as the model writes it, an
// element value as its label. A plain value; describe() gives the step as a
// reader follows it ("P.setValue(('one', 'uno', 'en'), 3.5)").
struct FlushRuleStep {
    enum Kind {
        // Buffered writes of one value: by tuple, by insert (which adds the
        // tuple's missing labels to its sets), through a view whose filter
        // fixes P's first position.
        SetValue,
        Insert,
        ViewWrite,
        // A whole array over an identifier's domain (flag: column-major).
        WholeArray,
        // count writes of doubles into target over tuples drawn from
        // number, to fill the write budget.
        Burst,
        // Set writes.
        SetAdd,
        SetRemove,
        SetLabels, // flag: setLabels, else appendLabels
        SetEmpty,
        // Writes sent at once: a scalar (flag: an element scalar takes an
        // element object), a scalar view of any identifier at key (flag: a
        // fresh session then reads the identifier back).
        ScalarWrite,
        ScalarViewWrite,
        // A value iterator over target, walked whole and held against the
        // model.
        ValueIterate,
        // A run of the procedure "Solve", which sums P into "total".
        ProcedureRun,
        // A view of target fixed at position 0 to label: setValue(key,
        // value) with the other positions, flush(), close.
        ViewFlush,
        // empty() of target (label ""), of its view fixed at position 0 to
        // label, or (flag) of its scalar view at key.
        DataEmpty,
        // Another session adds label to otherSet, and (target not "") writes
        // value at key of target, and flushes.
        OtherAdd,
        // Right after a report point: reads through the writing session
        // (values by tuple, set contents in order, cardinalities) held
        // against a fresh session's read-back.
        ReadThrough,
        // A buffered write through label, then another session removes
        // label from otherSet and flushes: the host refuses the write.
        RefusalSetup,
        // Another session removes label from otherSet.
        OtherRemove,
        // Report points (flag: a fresh session reads the host back after
        // it): updateData (number: its seconds, 0 for none), with the
        // changed list, closeAllData, a set's close (label not "": the set
        // removes label first, so that the close surely flushes; then a
        // fresh session reads the host back), clearBuffers, and the
        // session's close, which the host's read-back always follows
        // (flag: the next session's call-back throws).
        UpdateData,
        UpdateDataChanged,
        CloseAllData,
        SetClose,
        ClearBuffers,
        CloseSession,
        // The writing session's connection fails (every send from then on
        // fails), then the session's close, which reports the loss and
        // every refusal kept, once; what was not sent is lost, and a fresh
        // session reads the host back (flag: the next session's call-back
        // throws).
        TransportLoss
    };

    Kind kind = UpdateData;
    std::string target; // the set, identifier or scalar written
    std::vector<std::string> key; // a tuple, one text per position
    std::vector<std::string> list; // setLabels and appendLabels
    std::string value;
    std::string label; // a set's element; the label a view or a removal names
    std::string otherSet; // where the other session removes label
    int number = 0; // seconds; the first value of an array or a burst
    int count = 0; // the writes of a burst
    bool flag = false;

    std::string describe() const;
    // A label as a reader sees it: long ones shortened, bytes beyond ASCII
    // as \xNN.
    static std::string shownLabel(const std::string& label);
    // A message's text, its bytes beyond ASCII as \xNN, cut at 400 bytes.
    static std::string shownText(const std::string& text);
};

} // namespace E2e

#endif
