// A call on an array in strips of its rows, each strip a call of its own, as
// the command calls a method on a file in strips (calls::StripRule): the
// array's rows go into a strip picture, the method runs on it, and its result
// goes into the result array, each while the strip is still in the
// processor's caches. The memory the call passes through is then the array
// read once and the result written once, as for the method's kernel alone,
// and the host's pictures are a few hundred kilobytes however large the
// array is.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arrays.h"
#include "call.h"
#include "calls/signature.h"

namespace tinct::python {

// The rows of each strip of a call on the main picture, or 0 when it goes
// whole: methods whose rows do not stand alone, calls with progress (which
// reports the method's own calls), masks of the main picture of another
// size, and arrays of a strip or two.
int32_t StripRows(const calls::Signature &signature, const CallInput &in);

// The pictures of the main picture and its masks have their shapes here but
// are nil in `pictures`: each strip makes its own.
bool CutInStrips(const calls::Signature &signature, size_t param);

// The call in strips of `rows` rows; `pictures` holds the call's other
// pictures, whole. Nothing when a strip's result is nil or not a strip of
// the result: the call whole says why.
std::optional<Pixels> CallInStrips(host::Host &host, const calls::Signature &signature,
                                   const CallInput &in, const std::vector<host::Picture> &pictures,
                                   int32_t rows);

}  // namespace tinct::python
