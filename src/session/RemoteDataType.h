#ifndef DUZO4RAR_REMOTEDATATYPE_H
#define DUZO4RAR_REMOTEDATATYPE_H

namespace duzo4rar {

// The host's identifier type codes. getData sends one of the kind filters
// (RemoteAny, RemoteSets, RemoteScalars, RemoteMultiDim) and receives the
// type code of the identifier found. A kind filter accepts every type code
// that has its bit set: 8 the sets, 16 the scalars, 32 the multi-dimensional
// identifiers.
enum RemoteDataType {
    RemoteAny = 1,

    RemoteSets = 8,
    RemoteLabelRootSet = 9,
    RemoteLabelSubSet = 10,
    RemoteIntegerSubSet = 11,

    RemoteScalars = 16,
    RemoteIntScalar = 18,
    RemoteDoubleScalar = 19,
    RemoteElementScalar = 20,
    RemoteStringScalar = 21,

    RemoteMultiDim = 32,
    RemoteIntMultiDim = 34,
    RemoteDoubleMultiDim = 35,
    RemoteElementMultiDim = 36,
    RemoteStringMultiDim = 37
};

} // namespace duzo4rar

#endif
